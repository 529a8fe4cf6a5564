/*
 * Three openers that the main window calls for drive tools. Each checks its own precondition
 * first: erasing asks the user, the battery needs a selected drive that exists, and tuning needs
 * no busy jobs. Each then runs its dialog modally.
 */
#include "tools/tool_commands.h"

#include "tools/erase_dialog.h"
#include "tools/small_drive_windows.h"
#include "vardo/app/disc_explorer.h"
#include "vardo/app/prompter.h"

namespace vardo::gui {

int32_t eraseSelectedDrives(const app::QoBindings& qo, std::span<app::DriveRecord> drives, std::span<const int> selected,
                            int32_t mode, app::Prompter& prompter, QWidget* parent) {
    // Any answer other than Yes (No is the default) returns 0 without opening the erase dialog.
    if (prompter.ask(app::kMsgEraseAsk, app::Buttons::YesNo, app::MessageIcon::Question, app::Answer::No) != app::Answer::Yes)
        return 0;
    std::vector<int> recorders;
    // Indices outside the list and drives whose usage is nonzero are dropped. For example, with
    // three drives, selected {0, 5}, and drive 0 at usage 0, the list becomes {0}.
    for (int i : selected)
        if (i >= 0 && size_t(i) < drives.size() && drives[size_t(i)].usage == 0) recorders.push_back(i);
    const int32_t result = EraseDialog::run(qo, drives, recorders, mode, prompter, parent);
    // Only a result of 1 brings the done message; every result is returned to the caller.
    if (result == 1) prompter.tell(app::kMsgDone, app::MessageIcon::Information);
    return result;
}

void showBatteryStatus(const app::QoBindings& qo, std::span<const app::DriveRecord> drives, std::span<const int> selected,
                       QWidget* parent) {
    // Only the first selected index counts. An empty selection or an index out of range returns
    // silently.
    if (selected.empty() || selected[0] < 0 || size_t(selected[0]) >= drives.size()) return;
    BatteryWindow window(qo, drives[size_t(selected[0])], parent);
    window.exec();
}

void showDriveTuning(bool jobsBusy, app::Prompter& prompter, QWidget* parent) {
    if (jobsBusy) {
        // Busy jobs get a warning, and the tuning dialog does not open.
        prompter.tell(kMsgStopJobsFirst, app::MessageIcon::Warning);
        return;
    }
    DriveTuningDialog dialog(parent);
    dialog.exec();
}

}  // namespace vardo::gui
