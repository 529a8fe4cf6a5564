// Routes every command of the main window's menus, toolbars, panes and status bar to what
// carries it out, and keeps the commands' states, the job list, the status bar and the logo
// in step with the jobs and the selection.
#pragma once
#include <QObject>
#include <filesystem>
#include <functional>

#include "options/options_window.h"
#include "shell/later_windows.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/event_log.h"
#include "vardo/app/job_model.h"
#include "vardo/app/settings.h"

class QAction;

namespace vardo::gui {

class DriveCommands;
class JobCommands;
class LogWindow;
class MainWindow;

struct ShellScope {
    app::Settings& settings;
    app::DriveList& drives;
    app::JobTable& jobs;
    app::Prompter& prompter;
    std::filesystem::path programFolder;
    std::function<bool()> robotConnected = [] { return false; };
    std::function<bool()> robotHasPrinter = [] { return false; };
    // Tools, rescan of the bus (the program carries it out).
    std::function<void()> rescan;
    // The version report's lines.
    std::function<std::string()> versionReport;
};

class ShellCommands : public QObject {
    Q_OBJECT
public:
    ShellCommands(ShellScope scope, MainWindow& main, DriveCommands& drives, LogWindow* log);
    ~ShellCommands() override;
    void setJobCommands(JobCommands* jobs);
    LaterWindows& later() { return later_; }

    // UpdateJobCommands, UpdateDriveCommands and UpdateEditMenu, the job list, the status
    // bar's job counts and the logo.
    void refresh();
    void updateJobList();

    // The commands with logic of their own in the main window.
    void starter();
    void closeAll();
    void moveJob(int by);
    void toggleLog();
    void driveTuning();
    void showVersionReport();
    void showTip(bool fromMenu);
    void about();
    // "オプション" (F3): the options window, and on OK its effects on the open windows.
    void options();

private:
    void connectAll();
    void on(const char* name, std::function<void()> run);
    bool jobsRunOrWait() const;
    void openHelpPage(const char* file);
    ShellScope s_;
    MainWindow& main_;
    DriveCommands& drives_;
    LogWindow* log_;
    JobCommands* jobs_ = nullptr;
    LaterWindows later_;
    bool explorerTiled_ = false;
    OptionsRunState optionsState_;
};

}  // namespace vardo::gui
