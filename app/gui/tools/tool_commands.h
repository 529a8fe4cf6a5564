// The menu commands that open the drive tools, for the main window to call: what the opener
// asks and passes before the window, and what it says after.
#pragma once
#include <QWidget>
#include <span>

#include "vardo/app/drive_manager.h"

namespace vardo::app {
class Prompter;
struct QoBindings;
}  // namespace vardo::app

namespace vardo::gui {

// Drive menu, "クイック消去(&Q)..." (mode 1) and "フル消去(&F)..." (mode 2): asks first, then
// erases every selected drive (pane indices) that no operation holds. The dialog's result.
int32_t eraseSelectedDrives(const app::QoBindings& qo, std::span<app::DriveRecord> drives, std::span<const int> selected,
                            int32_t mode, app::Prompter& prompter, QWidget* parent);
// Drive menu, "バッテリステータス(&B)...": the first selected drive, nothing without one.
void showBatteryStatus(const app::QoBindings& qo, std::span<const app::DriveRecord> drives, std::span<const int> selected,
                       QWidget* parent);
// Tools menu, "ドライブチューニング(&D)...": refused while jobs run or wait.
void showDriveTuning(bool jobsBusy, app::Prompter& prompter, QWidget* parent);

inline constexpr const char* kMsgStopJobsFirst = "この操作の前に実行中のジョブを停止してください。";

}  // namespace vardo::gui
