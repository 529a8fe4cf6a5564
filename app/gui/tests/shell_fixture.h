// The real main window with its commands on a drive list, settings and job tables of the
// test's own, and job windows stood in for by a recorder of what they were asked.
#pragma once
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <memory>

#include "drives/drive_commands.h"
#include "drives/drive_pane.h"
#include "gui_app.h"
#include "shell/job_commands.h"
#include "shell/main_window.h"
#include "shell/menu_builder.h"
#include "shell/shell_commands.h"
#include "test_support.h"
#include "vardo/app/settings.h"
#include "vardo/app/startup.h"

namespace vardo::gui::test {

class FakeJobs : public JobCommands {
public:
    // Held by reference, so the table must outlive this object; the fixture declares `jobs` before
    // `fakeJobs`, so the fake is destroyed first.
    explicit FakeJobs(app::JobTable& t) : table(t) {}
    // Each command only appends a text to `calls`, and tests compare that list. `active` and
    // `activate` only read and write `activeSlot`. `toolbarState` and `editFacts` give the same
    // two fields whatever slot is asked, and `closeAll` reports true without closing anything.
    app::JobTable& table;
    int activeSlot = -1;
    app::JobToolbar toolbar = app::JobToolbar::Ready;
    JobEditFacts facts;
    std::vector<std::string> calls;

    void newJob(app::JobKind kind) override { calls.push_back("new " + std::to_string(int(kind))); }
    void open() override { calls.push_back("open"); }
    void openFile(const std::filesystem::path& f) override { calls.push_back("openFile " + f.string()); }
    void save() override { calls.push_back("save"); }
    void saveAs() override { calls.push_back("saveAs"); }
    void loadWorkspace(int n) override { calls.push_back("loadWorkspace " + std::to_string(n)); }
    void saveWorkspace(int n) override { calls.push_back("saveWorkspace " + std::to_string(n)); }
    void openRecent(int n) override { calls.push_back("openRecent " + std::to_string(n)); }
    bool closeAll() override {
        calls.push_back("closeAll");
        return true;
    }
    int active() const override { return activeSlot; }
    void activate(int slot) override { activeSlot = slot; }
    void go() override { calls.push_back("go"); }
    void pause() override { calls.push_back("pause"); }
    void stop() override { calls.push_back("stop"); }
    void edit(std::string_view command) override { calls.push_back(std::string(command)); }
    app::JobToolbar toolbarState(int) const override { return toolbar; }
    JobEditFacts editFacts(int) const override { return facts; }
    void drivesChosen(int slot, const app::SelectionResult&) override {
        calls.push_back("drivesChosen " + std::to_string(slot));
    }
};

// A drive of the pane.
inline app::DriveRecord drive(int host, int target, int32_t caps, const char* description, int32_t robotSlot = 0) {
    app::DriveRecord d;
    d.hostAdapter = host;
    d.target = target;
    d.capabilities = caps;
    d.description = description;
    d.revision = "1.00";
    // One mask picks both the type text and the icon, so they always agree: any of those bits
    // gives "CD-R/RW" with icon 3, none gives "CD-ROM" with icon 1.
    d.typeText = (caps & 0x606) ? "CD-R/RW" : "CD-ROM";
    d.icon = (caps & 0x606) ? 3 : 1;
    d.driveClass = 2000;
    d.robotSlot = robotSlot;
    // A robot name exists only for a nonzero robot slot and is built from the target, e.g. target
    // 5 gives "Robo 5".
    if (robotSlot) d.robotName = "Robo " + std::to_string(target);
    return d;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Called before any widget is made, since the main window below needs it.
        app();
        settings = app::defaultSettings();
        settings.largeIcons = app::kOff;
        settings.showLogo = app::kOff;
        window = std::make_unique<MainWindow>();
        // The drive commands get no robot, an engine getter that yields null and a context getter
        // that yields 0.
        driveCommands = std::make_unique<DriveCommands>(
            DriveScope{drives, settings, jobs, prompter, nullptr, [] { return nullptr; }, [] { return 0; }}, *window);
        // The robot getter reads the member on each call, so a test can flip `robot` after SetUp
        // and the next refresh sees it.
        ShellScope scope{settings, drives, jobs, prompter, {}, [this] { return robot; }, [] { return false; }, {}, {}};
        commands = new ShellCommands(scope, *window, *driveCommands, nullptr);
        // Built on the same job table, but not given to the commands until `useJobs`; until then
        // the commands run without it.
        fakeJobs = std::make_unique<FakeJobs>(jobs);
    }
    void TearDown() override {
        window.reset();
    }

    void fillDrives(std::vector<app::DriveRecord> list) {
        drives.drives = std::move(list);
        driveCommands->fill();
    }
    // A job of `kind` open in a slot of the tables, made the active one.
    int openJob(app::JobKind kind) {
        // Only the table and the fake's active slot change; no window or command is told of the
        // new job.
        const int slot = jobs.newJobSlot();
        jobs.record(slot).kind = int32_t(kind);
        fakeJobs->activeSlot = slot;
        return slot;
    }
    void useJobs() { commands->setJobCommands(fakeJobs.get()); }
    void select(std::initializer_list<int> list) {
        std::vector<int> v(list);
        window->drivePane()->selectDrives(v);
        // The refresh recomputes the actions' enabled and visible states from the new selection;
        // `enabled` and `visible` read stale states without it.
        commands->refresh();
    }
    QAction* action(const char* name) const {
        // Looked up in order: the menu builder's actions, then a submenu's own action by the
        // menu's name, then any action child of the window.
        if (QAction* a = findAction(window.get(), name)) return a;
        if (auto* m = window->findChild<QMenu*>(name)) return m->menuAction();
        return window->findChild<QAction*>(name);
    }
    bool enabled(const char* name) const {
        QAction* a = action(name);
        // A missing action fails the test here but still returns false, so the caller's own check
        // runs on.
        EXPECT_NE(a, nullptr) << name;
        return a && a->isEnabled();
    }
    bool visible(const char* name) const {
        QAction* a = action(name);
        EXPECT_NE(a, nullptr) << name;
        return a && a->isVisible();
    }

    app::Settings settings;
    app::DriveList drives;
    app::JobTable jobs;
    app::test::ScriptedPrompter prompter;
    bool robot = false;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<DriveCommands> driveCommands;
    ShellCommands* commands = nullptr;
    std::unique_ptr<FakeJobs> fakeJobs;
};

}  // namespace vardo::gui::test
