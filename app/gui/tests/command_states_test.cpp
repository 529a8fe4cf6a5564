// The job, drive and Edit command tables, on the real main window: menu items and their
// toolbar buttons, found by their control names.
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <set>
#include <QTreeWidget>

#include "shell_fixture.h"

namespace vardo::gui::test {
namespace {

using app::JobKind;
using app::JobToolbar;

// The shell fixture supplies the main window, the command table, the fake job side and the
// enabled, visible and action lookups used below.
class CommandStates : public ShellTest {};

TEST_F(CommandStates, WithoutJobWindowsTheirCommandsAreOff) {
    EXPECT_FALSE(enabled("mnuNewDataJob"));
    EXPECT_FALSE(enabled("mnuOpenJob"));
    EXPECT_FALSE(window->findChild<QMenu*>("mnuWindow")->isEnabled()) << "no job window open";
    ASSERT_TRUE(enabled("mnuExit"));
    // Counts Close events on the main window without consuming them (the filter returns false), so
    // the Exit command is seen as exactly one close request.
    struct CloseSpy : QObject {
        int closes = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Close) ++closes;
            return false;
        }
    } spy;
    window->installEventFilter(&spy);
    action("mnuExit")->trigger();
    EXPECT_EQ(spy.closes, 1);
}

TEST_F(CommandStates, WithoutAnActiveJobTheJobCommandsAreOff) {
    // The job side is in place but no job is open yet.
    useJobs();
    for (const char* name : {"mnuSaveJob", "btbSave", "mnuSaveJobAs", "mnuSaveWorkspace", "mnuJobUp", "mnuJobDown",
                             "mnuGo", "mnuPause", "mnuStop", "mnuEdit"})
        EXPECT_FALSE(enabled(name)) << name;
    EXPECT_FALSE(action("mnuPause")->isChecked());
    EXPECT_TRUE(enabled("mnuNewDataJob"));
    EXPECT_TRUE(enabled("btbDataJob")) << "the button follows its command";
    // The fixture's drive setup has no robot, so this command stays off while the other new-job
    // commands are on.
    EXPECT_FALSE(enabled("mnuNewStreamJob")) << "stream jobs need a robot";
}

TEST_F(CommandStates, JobCommandsFollowTheToolbarStateAndTheListPlace) {
    useJobs();
    // Three jobs in list order; in the table the first cannot move up, the last cannot move down,
    // and the middle one can do both.
    const int first = openJob(JobKind::Data), second = openJob(JobKind::Audio), third = openJob(JobKind::Copy);
    struct Case {
        int active;
        JobToolbar toolbar;
        bool up, down, go, pause, pauseChecked, stop;
    } cases[] = {
        {first, JobToolbar::Ready, false, true, true, false, false, false},
        {second, JobToolbar::Running, true, true, false, true, false, true},
        {third, JobToolbar::PausedOrQueued, true, false, false, true, true, true},
        {third, JobToolbar::Stopping, true, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        // refresh reads the active slot and toolbar state from the fake, so each case sets both
        // before it.
        fakeJobs->activeSlot = c.active;
        fakeJobs->toolbar = c.toolbar;
        commands->refresh();
        // Identifies the failing case in every expectation of this round.
        const auto where = ::testing::Message() << "slot " << c.active << " state " << int(c.toolbar);
        // Saving stays on in every state, running or not.
        EXPECT_TRUE(enabled("mnuSaveJob")) << where;
        EXPECT_TRUE(enabled("btbSave")) << where;
        EXPECT_TRUE(enabled("mnuSaveJobAs")) << where;
        EXPECT_EQ(enabled("mnuJobUp"), c.up) << where;
        EXPECT_EQ(enabled("mnuJobDown"), c.down) << where;
        EXPECT_EQ(enabled("mnuGo"), c.go) << where;
        EXPECT_EQ(enabled("mnuPause"), c.pause) << where;
        EXPECT_EQ(action("mnuPause")->isChecked(), c.pauseChecked) << where;
        EXPECT_EQ(enabled("mnuStop"), c.stop) << where;
    }
    // The list's keys and texts, in slot order.
    QTreeWidget* list = window->jobList();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // UserRole + 1 holds the row's key (01J for the first) and UserRole holds the job's slot.
    EXPECT_EQ(list->topLevelItem(0)->data(0, Qt::UserRole + 1).toString(), "01J");
    // Moving the last job up makes it the middle one: both moves are then possible.
    fakeJobs->activeSlot = third;
    commands->refresh();
    action("mnuJobUp")->trigger();
    // Row 1 now holds the third job's slot.
    EXPECT_EQ(list->topLevelItem(1)->data(0, Qt::UserRole).toInt(), third);
    EXPECT_TRUE(enabled("mnuJobUp"));
    EXPECT_TRUE(enabled("mnuJobDown"));
}

TEST_F(CommandStates, TheShortcutsRunTheJobCommands) {
    useJobs();
    openJob(JobKind::Data);
    commands->refresh();
    window->show();
    // Shortcuts only reach a window that is shown and exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // F6 runs go; pause needs the Running state, so the fake is switched before F7 (pause) and
    // Ctrl+F7 (stop).
    QTest::keyClick(window.get(), Qt::Key_F6);
    fakeJobs->toolbar = JobToolbar::Running;
    commands->refresh();
    QTest::keyClick(window.get(), Qt::Key_F7);
    QTest::keyClick(window.get(), Qt::Key_F7, Qt::ControlModifier);
    EXPECT_EQ(fakeJobs->calls, (std::vector<std::string>{"go", "pause", "stop"}));
}

// Drives: 0 a CD-RW recorder of robot slot 1 with a battery, 1 a manual reader, 2 a DVD-RW
// recorder of robot slot 2, 3 a CD-R recorder of robot slot 1.
std::vector<app::DriveRecord> benchDrives() {
    auto d0 = drive(0, 0, 0x7, "Rewriter", 1);
    // Only drive 0 has the battery flag, so the battery item can show only when it is chosen.
    d0.hasBattery = 1;
    return {d0, drive(0, 1, 0x1, "Reader"), drive(1, 0, 0x701, "DVD Rewriter", 2), drive(1, 1, 0x3, "Writer", 1)};
}

TEST_F(CommandStates, DriveCommandsFollowTheSelection) {
    useJobs();
    fillDrives(benchDrives());
    struct Case {
        std::vector<int> selected;
        bool copyJob;
        // Each flag is the expected state of one group of commands checked in the loop.
        bool tray, robotMoves, robotServices, erase, recorder, single, reader, battery;
    } cases[] = {
        {{}, false, false, false, false, false, false, false, false, false},
        {{1}, false, true, false, false, false, false, true, false, false},
        {{1}, true, true, false, false, false, false, true, true, false},
        {{0}, true, true, true, true, true, true, true, true, true},
        {{0, 3}, false, true, true, true, false, true, false, false, false},
        {{0, 2}, false, true, true, false, true, true, false, false, false},
        // A robot's drive and a manual one together: no robot command.
        {{0, 1}, false, true, false, false, false, true, false, false, false},
    };
    for (const auto& c : cases) {
        // A fresh table and no active slot, so each case starts with just the one job opened next.
        jobs = app::JobTable();
        fakeJobs->activeSlot = -1;
        openJob(c.copyJob ? JobKind::Copy : JobKind::Data);
        window->drivePane()->selectDrives(c.selected);
        commands->refresh();
        const auto where = ::testing::Message() << "selection of " << c.selected.size() << " from "
                                                << (c.selected.empty() ? -1 : c.selected[0]);
        for (const char* n : {"mnuEject", "btbEject", "mnuCloseTray", "btbCloseTray"}) EXPECT_EQ(enabled(n), c.tray) << n << where;
        for (const char* n : {"mnuRoboLoad", "mnuRoboUnload", "mnuRoboReject", "btbRoboLoad"})
            EXPECT_EQ(enabled(n), c.robotMoves) << n << where;
        for (const char* n : {"mnuRoboServices", "mnuRoboMovements", "btbRoboServices"})
            EXPECT_EQ(enabled(n), c.robotServices) << n << where;
        for (const char* n : {"mnuEraseQuick", "mnuEraseFull", "btbErase", "btbEraseQuick"})
            EXPECT_EQ(enabled(n), c.erase) << n << where;
        for (const char* n : {"mnuSelectRecorder", "btbSelRec"}) EXPECT_EQ(enabled(n), c.recorder) << n << where;
        // These need exactly one drive: every case with two drives expects them off.
        for (const char* n : {"mnuDiscExplorer", "mnuDriveGlobalImage", "mnuDriveTrackImage", "btbDiscInfo",
                              "mnuDriveExplorer", "mnuDriveProperties"})
            EXPECT_EQ(enabled(n), c.single) << n << where;
        for (const char* n : {"mnuSelectReader", "btbSelRead"}) EXPECT_EQ(enabled(n), c.reader) << n << where;
        // Visibility, not enablement: the battery item shows only for drive 0 alone under a copy
        // job in this table.
        EXPECT_EQ(visible("mnuBattery"), c.battery) << where;
        // In the details view the quick check shows whenever any drive is chosen.
        EXPECT_EQ(visible("mnuQuickCheck"), !c.selected.empty()) << where;
    }
}

TEST_F(CommandStates, TheQuickCheckBelongsToTheDetailsView) {
    useJobs();
    fillDrives(benchDrives());
    select({1});
    EXPECT_TRUE(visible("mnuQuickCheck"));
    // Switching to large icons hides the quick check, keeps the selection, checks the menu item
    // and its button together and stores the setting.
    action("mnuLargeIcons")->trigger();
    EXPECT_TRUE(window->drivePane()->largeIcons());
    EXPECT_EQ(window->drivePane()->selectedDrives(), std::vector<int>{1}) << "the selection survives the view change";
    EXPECT_FALSE(visible("mnuQuickCheck"));
    EXPECT_TRUE(action("mnuLargeIcons")->isChecked());
    EXPECT_TRUE(action("btbLargeIcons")->isChecked());
    EXPECT_FALSE(action("mnuDetails")->isChecked());
    EXPECT_EQ(settings.largeIcons, app::kOn);
}

TEST_F(CommandStates, TheEditMenuShowsTheItemsOfTheActiveJobsKind) {
    useJobs();
    // The audio case expects mnuCDText among its shown items with a CD-TEXT writer present.
    drives.cdTextWriterPresent = true;
    const std::vector<const char*> all = {"mnuPaste",  "mnuAddFolder", "mnuAddFile",   "mnuAddFinder", "mnuAddFromCD",
                                          "mnuEntryUp", "mnuEntryDown", "mnuDelete",   "mnuDeleteAll", "mnuModify",
                                          "mnuProperties", "mnuPregap", "mnuPlay",     "mnuJobOptions", "mnuCDText",
                                          "mnuRefresh", "mnuEditTools", "mnuSelectFaceFile"};
    struct Case {
        JobKind kind;
        std::set<std::string> shown;
    } cases[] = {
        {JobKind::Copy, {"mnuRefresh"}},
        {JobKind::Image, {"mnuAddFile", "mnuAddFinder", "mnuJobOptions", "mnuSelectFaceFile"}},
        {JobKind::Data,
         {"mnuPaste", "mnuAddFolder", "mnuAddFile", "mnuDelete", "mnuDeleteAll", "mnuModify", "mnuProperties",
          "mnuEditTools", "mnuJobOptions", "mnuSelectFaceFile", "mnuRefresh"}},
        {JobKind::Audio,
         {"mnuPaste", "mnuAddFile", "mnuAddFinder", "mnuAddFromCD", "mnuEntryUp", "mnuEntryDown", "mnuDelete",
          "mnuDeleteAll", "mnuPregap", "mnuPlay", "mnuJobOptions", "mnuCDText", "mnuSelectFaceFile", "mnuRefresh"}},
        {JobKind::VideoCd,
         {"mnuPaste", "mnuAddFile", "mnuAddFinder", "mnuEntryUp", "mnuEntryDown", "mnuDelete", "mnuDeleteAll",
          "mnuPlay", "mnuSelectFaceFile", "mnuRefresh"}},
    };
    // All facts on, so the loop below tests only which items each kind shows.
    fakeJobs->facts = {true, true, true};
    for (const auto& c : cases) {
        jobs = app::JobTable();
        openJob(c.kind);
        commands->refresh();
        EXPECT_TRUE(enabled("mnuEdit")) << int(c.kind);
        // Each item of the full list must be visible exactly when it is in the kind's set.
        for (const char* n : all) EXPECT_EQ(visible(n), c.shown.count(n) == 1) << n << " kind " << int(c.kind);
    }
    // Stream and server jobs, and a running job, have no Edit menu.
    for (JobKind kind : {JobKind::Stream, JobKind::Server}) {
        jobs = app::JobTable();
        openJob(kind);
        commands->refresh();
        EXPECT_FALSE(enabled("mnuEdit")) << int(kind);
    }
    jobs = app::JobTable();
    const int slot = openJob(JobKind::Data);
    // A queued job counts as not idle: the Edit menu and the data-job tape command both go off.
    jobs.run(slot).runStatus = app::kQueued;
    commands->refresh();
    EXPECT_FALSE(enabled("mnuEdit"));
    EXPECT_FALSE(enabled("mnuDltDataJob")) << "the tape wants an idle data job";
}

TEST_F(CommandStates, DataJobEntryCommandsWantASelectionOrEntries) {
    useJobs();
    openJob(JobKind::Data);
    struct Case {
        // Across the cases, delete and modify follow the first fact, delete-all the second, and
        // job options the third.
        JobEditFacts facts;
        bool del, modify, deleteAll, options;
    } cases[] = {{{false, false, true}, false, false, false, true},
                 {{false, true, true}, false, false, true, true},
                 {{true, true, false}, true, true, true, false}};
    for (const auto& c : cases) {
        fakeJobs->facts = c.facts;
        commands->refresh();
        EXPECT_EQ(enabled("mnuDelete"), c.del);
        EXPECT_EQ(enabled("mnuModify"), c.modify);
        EXPECT_EQ(enabled("mnuDeleteAll"), c.deleteAll);
        EXPECT_EQ(enabled("mnuJobOptions"), c.options);
        // The tape command stays on throughout, since the data job is idle.
        EXPECT_TRUE(enabled("mnuDltDataJob"));
    }
}

TEST_F(CommandStates, EditCommandsReachTheActiveJobWindow) {
    drives.cdTextWriterPresent = true;
    useJobs();
    openJob(JobKind::Audio);
    fakeJobs->facts = {true, true, true};
    commands->refresh();
    for (const char* n : {"mnuPaste", "mnuAddFromCD", "mnuEntryUp", "mnuPregap", "mnuCDText", "mnuRefresh"})
        action(n)->trigger();
    EXPECT_EQ(fakeJobs->calls, (std::vector<std::string>{"Command_Paste", "Command_AddFromCD", "Command_Up",
                                                         "Command_Pregap", "Command_CDText", "Command_Refresh"}));
}

TEST_F(CommandStates, TheLogoStandsInForJobsAndTurnsTheWindowMenuOff) {
    // With the logo on and no job open, the Window menu and its arrange buttons stay off until a
    // job window replaces the logo.
    settings.showLogo = app::kOn;
    useJobs();
    EXPECT_TRUE(window->logoShown());
    EXPECT_FALSE(window->findChild<QMenu*>("mnuWindow")->isEnabled());
    EXPECT_FALSE(enabled("btbCascade"));
    openJob(JobKind::Data);
    commands->refresh();
    EXPECT_FALSE(window->logoShown());
    EXPECT_TRUE(window->findChild<QMenu*>("mnuWindow")->isEnabled());
    EXPECT_TRUE(enabled("btbTileVert"));
}

TEST_F(CommandStates, RefusalsOfCommandsThatNeedAnIdleSystem) {
    useJobs();
    fillDrives(benchDrives());
    const int slot = openJob(JobKind::Data);
    // A job in a write pass makes the system busy, so both commands are refused with the same
    // message and nothing is closed.
    jobs.run(slot).runStatus = app::kWritePass;
    commands->refresh();
    action("mnuCloseAll")->trigger();
    action("mnuDriveTuning")->trigger();
    EXPECT_EQ(prompter.told, (std::vector<std::string>(2, std::string(app::kMsgStopJobsFirst))));
    EXPECT_TRUE(fakeJobs->calls.empty()) << "nothing was closed";
    // The status bar counts the running job.
    EXPECT_EQ(window->findChild<QLabel*>("sbrPanel2")->text(), "実行中ジョブ:1");
    EXPECT_EQ(window->findChild<QLabel*>("sbrPanel3")->text(), "総ジョブ数:1");
}

}  // namespace
}  // namespace vardo::gui::test
