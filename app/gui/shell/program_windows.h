// The program's windows as the start and the shutdown use them: the splash, the main
// window's panes, job windows and the message window's owner.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "vardo/app/program.h"

namespace vardo::gui {

class DriveCommands;
class LogWindow;
class JobWindows;
class MainWindow;
class ShellCommands;
class SplashWindow;

class ProgramWindows final : public app::ProgramWindows {
public:
    explicit ProgramWindows(MainWindow& main);
    ~ProgramWindows() override;
    // The program whose jobs the job windows show.
    void setProgram(app::Program* program) { program_ = program; }
    // The main window's commands and the log window, once the program they work on exists.
    void attach(DriveCommands* drives, ShellCommands* commands, LogWindow* log);
    // The job windows that the program's jobs open in.
    void setJobWindows(JobWindows* jobs) { jobs_ = jobs; }
    // Where a label file of the command line opens (the label editor).
    void setLabelOpener(std::function<void(const std::filesystem::path&)> open) { openLabel_ = std::move(open); }
    const SplashWindow* splash() const { return splash_.get(); }

    void showSplash(std::string_view text) override;
    void closeSplash() override;
    void pause(int ms) override;
    void registerDocumentType(const app::DocumentType& type) override;
    void showRobotControls(bool connected) override;
    void fillDrivePane(const app::DriveList& drives, bool largeIcons, bool reversed) override;
    void clearDrivePane() override;
    void showBusyText(std::string_view text) override;
    void closeMainWindow() override;
    bool autoInsertNotification() override;
    void fillStatusBar(const app::StatusPanels& panels) override;
    void showMainWindow() override;
    void showJob(int slot) override;
    void act(const app::CommandLineAction& action) override;
    void showTips() override;
    void showStarter() override;
    bool busy() override;
    void beep(int hz, int ms) override;
    void closeJobWindow(int slot) override;
    void storeWindowState(app::Settings& settings) override;
    void storePaneLayout(app::Settings& settings) override;
    void showDriveStatus(int drive) override;

private:
    MainWindow& main_;
    std::unique_ptr<SplashWindow> splash_;
    app::Program* program_ = nullptr;
    DriveCommands* drives_ = nullptr;
    ShellCommands* commands_ = nullptr;
    LogWindow* log_ = nullptr;
    JobWindows* jobs_ = nullptr;
    std::function<void(const std::filesystem::path&)> openLabel_;
};

}  // namespace vardo::gui
