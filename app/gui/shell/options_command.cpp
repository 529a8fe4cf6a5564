// The options command of the main window: the options window over the settings, then what
// its OK changes in the windows already open.
#include "options/options_window.h"
#include "log/log_window.h"
#include "shell/job_commands.h"
#include "shell/main_window.h"
#include "shell/shell_commands.h"
#include "shell/status_panels.h"
#include "shell/view_options.h"
#include "vardo/app/program.h"

namespace vardo::gui {

void ShellCommands::options() {
    OptionsDrivesSource source;
    for (const auto& d : s_.drives.drives) {
        if (d.isRecorder()) source.speeds.push_back(d.writeSpeeds);
        source.underrunProtection.push_back(d.underrunProtection);
    }
    OptionsWindow window(s_.settings, optionsDrives(source), optionsState_, s_.prompter, &main_);
    if (window.exec() != QDialog::Accepted) return;

    const app::Settings& s = s_.settings;
    const std::string shield = app::statusPanels(0, false, s.autorunShield).autorunShield;
    main_.statusPanels()->setAutorunShield(QString::fromUtf8(shield.data(), qsizetype(shield.size())), false);
    applyViewOptions(s);
    if (log_) log_->setMaxEntries(s.logMaxEntries);
    // Open jobs follow: speed lists, the DVD folder check of data jobs, the capacity marks.
    if (jobs_) jobs_->settingsChanged();
    // With no job open the logo shows again, as the option now says.
    refresh();
}

}  // namespace vardo::gui
