// Job windows in an MDI area on a program of the test's own: its settings and log in the
// test's folder, and the engine brought up on the drive service when a test asks for it.
#pragma once
#include <QMdiArea>
#include <filesystem>
#include <string>

#include "gui_app.h"
#include "jobs/job_window.h"
#include "jobs/job_windows.h"
#include "test_support.h"
#include "vardo/app/program.h"
#include "vardo/app/settings.h"

namespace vardo::gui::test {

// The program's windows as far as jobs go: every job the program opens or closes reaches
// the job windows.
class JobsOnlyWindows final : public app::ProgramWindows {
public:
    gui::JobWindows* jobs = nullptr;
    void showSplash(std::string_view) override {}
    void closeSplash() override {}
    void pause(int) override {}
    void registerDocumentType(const app::DocumentType&) override {}
    void showRobotControls(bool) override {}
    void fillDrivePane(const app::DriveList&, bool, bool) override {}
    void clearDrivePane() override {}
    void showBusyText(std::string_view) override {}
    void closeMainWindow() override {}
    bool autoInsertNotification() override { return false; }
    void fillStatusBar(const app::StatusPanels&) override {}
    void showMainWindow() override {}
    void showJob(int slot) override { jobs->show(slot); }
    void act(const app::CommandLineAction&) override {}
    void showTips() override {}
    void showStarter() override {}
    bool busy() override { return false; }
    void beep(int, int) override {}
    void closeJobWindow(int slot) override { jobs->remove(slot); }
    void storeWindowState(app::Settings&) override {}
    void storePaneLayout(app::Settings&) override {}
};

struct Fixture {
    struct AppFirst {
        AppFirst() { gui::test::app(); }
    } appFirst;
    app::test::TempDir dir;
    // The engine's libraries, for a program that is started; empty for one that is not.
    std::filesystem::path programFolder;
    QMdiArea area;
    JobsOnlyWindows windows;
    app::test::ScriptedPrompter prompter;
    app::Program program{app::ProductConfiguration{}, paths(), windows, prompter};
    gui::JobWindows jobs{area, program, prompter};

    explicit Fixture(std::filesystem::path engineFolder = {}) : programFolder(std::move(engineFolder)) {
        windows.jobs = &jobs;
        program.settings().tempFolder = dir.path().string();
        area.resize(900, 700);
    }
    app::ProgramPaths paths() const {
        app::ProgramPaths p;
        p.settingsFile = dir.path() / "VardoCD.iii";
        p.logFile = dir.path() / "LogEvnts.dta";
        if (!programFolder.empty()) {
            p.programFile = programFolder / "VardoCD";
            p.programFolder = programFolder;
        }
        return p;
    }
    std::string title(int slot) const { return jobs.window(slot)->windowTitle().toStdString(); }
};

}  // namespace vardo::gui::test
