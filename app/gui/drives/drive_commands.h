// The drive pane's commands: the source drive and recorders of the active job (F8,
// Shift+F8), trays, the quick disc check, robot moves, the views and the order, and the
// role pictures and status texts that follow the jobs.
#pragma once
#include <QObject>
#include <functional>

#include "vardo/app/command_states.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/job_model.h"
#include "vardo/app/robot.h"
#include "vardo/app/settings.h"

namespace vardo::gui {

class DrivePane;
class JobCommands;
class MainWindow;

// What the drive commands work on; the engine and its context change with a rescan.
struct DriveScope {
    app::DriveList& drives;
    app::Settings& settings;
    app::JobTable& jobs;
    app::Prompter& prompter;
    app::RobotController* robot = nullptr;
    std::function<app::DriveEngine*()> engine = [] { return nullptr; };
    std::function<int32_t()> context = [] { return 0; };
};

class DriveCommands : public QObject {
    Q_OBJECT
public:
    DriveCommands(DriveScope scope, MainWindow& main);
    void setJobCommands(JobCommands* jobs) { jobs_ = jobs; }

    // FillDrivePane in the stored view and order, then the roles of the active job.
    void fill();
    void refreshRoles();
    // Shows each drive's statusText where it differs from what the pane shows.
    void showStatuses();
    app::CommandStates states() const;

    // F8 and Shift+F8: beep while the active job is queued or running.
    void toggleRecorders();
    void toggleReader();
    void tray(bool eject);
    void quickCheck();
    // "ロード" 100, "アンロード" 201, "拒否" 301 on the selected robot drives.
    void robotMove(int32_t code);
    void robotServices();
    void robotMovements();
    void setLargeIcons(bool large);
    void reverseOrder();

    void doubleClicked(bool shift);
    void popup(const QPoint& globalPos);

signals:
    // The selection or the roles changed: the command states want recomputing.
    void statesChanged();

private:
    int activeSlot() const;
    const app::JobRecord* activeJob() const;
    void chosen(int slot, const app::SelectionResult& result, bool reader);
    void setStatus(int drive, std::string_view text);
    DriveScope s_;
    MainWindow& main_;
    DrivePane& pane_;
    JobCommands* jobs_ = nullptr;
};

}  // namespace vardo::gui
