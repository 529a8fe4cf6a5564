// What the start shows in the main window: the drive pane or its empty text, the status bar
// and the robot's controls.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTreeWidget>

#include "gui_app.h"
#include "shell_fixture.h"
#include "shell/main_window.h"
#include "shell/menu_builder.h"
#include "shell/program_windows.h"

using namespace vardo;

namespace {

// A single recorder record. Its target 1 is what the address column shows as ID:1.
app::DriveRecord recorder() {
    app::DriveRecord d;
    d.capabilities = 0x7;
    d.description = "HP CD-Writer+ 9100c";
    d.revision = "1.0a";
    d.typeText = "CD-RW";
    d.icon = 5;
    d.target = 1;
    return d;
}

// The shell fixture supplies window, drives, driveCommands and commands, all used below.
class ProgramWindowsPane : public gui::test::ShellTest {};

TEST_F(ProgramWindowsPane, DrivePaneShowsTheDrivesOrSaysThereAreNone) {
    struct Case {
        const char* name;
        std::vector<app::DriveRecord> drives;
        bool listShown, tuningEnabled;
    };
    const Case cases[] = {{"no drives", {}, false, false}, {"one recorder", {recorder()}, true, true}};
    // One ProgramWindows object is reused across both cases, so each fill must replace the rows of
    // the one before.
    gui::ProgramWindows windows(*window);
    windows.attach(driveCommands.get(), commands, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drives.drives = c.drives;
        // The stacked pane shows the drive list only when there are drives; otherwise it shows the
        // no-drives label.
        windows.fillDrivePane(drives, false, false);
        auto* pane = window->findChild<QStackedWidget*>("picDrivePane");
        auto* list = window->findChild<QTreeWidget*>("lvwDrives");
        auto* none = window->findChild<QLabel*>("lblNoDrives");
        ASSERT_TRUE(pane && list && none);
        EXPECT_EQ(pane->currentWidget() == list, c.listShown);
        EXPECT_EQ(list->topLevelItemCount(), int(c.drives.size()));
        if (c.listShown) {
            const QTreeWidgetItem* row = list->topLevelItem(0);
            // Column 0 holds the host and target address; column 1 is not checked.
            EXPECT_EQ(row->text(0).toStdString(), "Host:0 ID:1") << "address";
            EXPECT_EQ(row->text(2).toStdString(), "HP CD-Writer+ 9100c");
            EXPECT_EQ(row->text(3).toStdString(), "CD-RW");
            EXPECT_EQ(row->text(4).toStdString(), "1.0a");
            EXPECT_EQ(list->currentItem(), list->topLevelItem(0)) << "the first drive selected";
        } else {
            EXPECT_EQ(none->text().toStdString(), "CDまたはDVDドライブが見つかりませんでした。");
        }
        QAction* tuning = gui::findAction(window.get(), "mnuDriveTuning");
        ASSERT_NE(tuning, nullptr);
        // Drive tuning is enabled only when a drive is listed.
        EXPECT_EQ(tuning->isEnabled(), c.tuningEnabled);
    }
}

TEST(ProgramWindows, WithoutARobotItsCommandsAreGone) {
    gui::test::app();
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected);
        gui::MainWindow main;
        gui::ProgramWindows windows(main);
        QAction* stream = gui::findAction(&main, "mnuNewStreamJob");
        ASSERT_NE(stream, nullptr);
        // The stream item is enabled first, so the test shows that showRobotControls turns it off
        // without a robot and leaves it on with one.
        stream->setEnabled(true);
        windows.showRobotControls(connected);
        // The robot menu is shown or hidden through its menuAction, which is the entry the menu
        // bar displays.
        EXPECT_EQ(main.findChild<QMenu*>("mnuRobot")->menuAction()->isVisible(), connected);
        EXPECT_EQ(gui::findAction(&main, "mnuRoboLoad")->isVisible(), connected);
        EXPECT_EQ(stream->isEnabled(), connected) << "stream jobs need the robot";
    }
}

TEST(ProgramWindows, StatusBarPanelsAndJobWindows) {
    gui::test::app();
    gui::MainWindow main;
    gui::ProgramWindows windows(main);
    windows.fillStatusBar(app::statusPanels(2, false, 1));
    // The panels are found by the names sbrPanel4 to sbrPanel6. Their texts keep the leading
    // spaces that statusPanels puts in.
    EXPECT_EQ(main.findChild<QLabel*>("sbrPanel4")->text().toStdString(), "  QoHelper");
    EXPECT_EQ(main.findChild<QLabel*>("sbrPanel5")->text().toStdString(), "自動挿入通知 OFF");
    EXPECT_EQ(main.findChild<QLabel*>("sbrPanel6")->text().toStdString(), "  オートランシールド ON");

    main.showJobWindow(2, "a.qoj - ジョブ2");
    // Showing job 2 a second time keeps a single window.
    main.showJobWindow(2, "a.qoj - ジョブ2");
    EXPECT_EQ(main.jobWindowCount(), 1) << "a job shown again is brought forward, not doubled";
    // Closing by job number removes the window, bringing the count back to zero.
    main.closeJobWindow(2);
    EXPECT_EQ(main.jobWindowCount(), 0);
}

}  // namespace
