// The drive pane: its columns and views, role pictures, and the recorder and source-drive
// commands with their refusals, run from the real main window.
#include <QHeaderView>
#include <QTest>

#include "shell_fixture.h"

namespace vardo::gui::test {
namespace {

using app::JobKind;

// Uses the main-window fixture unchanged; every case here builds its drives and jobs itself.
class DrivePaneTest : public ShellTest {};

// Drives 1 and 2 share adapter 1, which the icon test relies on. Drive 2's underrun-protection and
// CD-TEXT fields are what make the notes column read BURN-Proof and CD TEXT.
std::vector<app::DriveRecord> threeDrives() {
    auto scsi = drive(1, 2, 0x7, "PLEXTOR PX-W8432T");
    scsi.bus = app::kBusScsi;
    scsi.underrunProtection = 8192;
    scsi.cdTextAbility = 2;
    return {drive(0, 0, 0x1, "TOSHIBA CD-ROM"), drive(1, 1, 0x7, "PLEXTOR PX-W8432T"), scsi};
}

TEST_F(DrivePaneTest, ColumnsAndTheLargeIconView) {
    fillDrives(threeDrives());
    DrivePane* pane = window->drivePane();
    ASSERT_EQ(pane->objectName(), "lvwDrives");
    QStringList headers;
    for (int c = 0; c < pane->columnCount(); ++c) headers << pane->headerItem()->text(c);
    EXPECT_EQ(headers, (QStringList{"ドライブ", "ステータス", "説明", "タイプ", "F/W", "注記"}));
    QTreeWidgetItem* scsi = pane->topLevelItem(2);
    EXPECT_EQ(scsi->text(0), "Host:1 ID:2");
    EXPECT_EQ(scsi->text(2), "PLEXTOR PX-W8432T");
    EXPECT_EQ(scsi->text(3), "CD-R/RW (Scsi)");
    EXPECT_EQ(scsi->text(4), "1.00");
    EXPECT_EQ(scsi->text(5), "BURN-Proof, CD TEXT読み書き対応");
    // Drive 0's item also stores a string under UserRole + 2, and the test pins its value.
    EXPECT_EQ(pane->topLevelItem(0)->data(0, Qt::UserRole + 2).toString(), "00D");
    // A status text shows in its column, and in the large-icon view as the item's text.
    drives.drives[1].statusText = "トレイオープン";
    // Status texts show only after showStatuses is called; setting the field alone changes nothing
    // on screen.
    driveCommands->showStatuses();
    EXPECT_EQ(pane->topLevelItem(1)->text(1), "トレイオープン");
    action("mnuLargeIcons")->trigger();
    EXPECT_TRUE(pane->isColumnHidden(1));
    EXPECT_TRUE(pane->header()->isHidden());
    // In the large-icon view a status text comes first, with the description in brackets; a drive
    // without a status shows its address and description instead.
    EXPECT_EQ(pane->topLevelItem(1)->text(0), "トレイオープン (PLEXTOR PX-W8432T)");
    EXPECT_EQ(pane->topLevelItem(0)->text(0), "Host:0 ID:0 TOSHIBA CD-ROM");
}

TEST_F(DrivePaneTest, TheFirstDriveShownNeverTakesTheSameAdapterPicture) {
    fillDrives(threeDrives());
    DrivePane* pane = window->drivePane();
    auto icons = [pane] {
        std::vector<int> out;
        for (int i = 0; i < pane->topLevelItemCount(); ++i) out.push_back(pane->topLevelItem(i)->data(0, Qt::UserRole + 3).toInt());
        return out;
    };
    // Base icons 1, 3, 3+1 (drive 2 follows drive 1 on adapter 1); the small icon adds 6.
    EXPECT_EQ(icons(), (std::vector<int>{7, 9, 10}));
    // A click on the first header section reverses the drive order and stores that choice in the
    // settings.
    QTest::mouseClick(pane->header()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(settings.driveOrderReversed, app::kOn);
    EXPECT_EQ(pane->topLevelItem(0)->text(0), "Host:1 ID:2");
    EXPECT_EQ(icons(), (std::vector<int>{9, 10, 7})) << "reversed, drive 1 now follows drive 2";
}

// Drive 3 is a fourth drive on its own adapter, so the list has recorders on three adapters.
TEST_F(DrivePaneTest, F8AddsAndRemovesRecordersInDriveOrder) {
    useJobs();
    auto list = threeDrives();
    list.push_back(drive(2, 0, 0x3, "Writer"));
    fillDrives(list);
    const int slot = openJob(JobKind::Data);
    // With copies at 0, the check below shows that the copy count follows the number of recorders.
    jobs.record(slot).copies = 0;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Recorders are added in the order 3, 1, 2, yet the job stores them sorted as 1, 2, 3,
    // followed by -1 as the end marker.
    for (int d : {3, 1, 2}) {
        select({d});
        QTest::keyClick(window.get(), Qt::Key_F8);
    }
    const auto& job = jobs.record(slot);
    ASSERT_EQ(job.recorderCount, 3);
    EXPECT_EQ(std::vector<int32_t>(job.recorders.begin(), job.recorders.begin() + 4), (std::vector<int32_t>{1, 2, 3, -1}));
    EXPECT_EQ(job.copies, 3) << "copies followed the count";
    // The label is that of drive 2, the last recorder added, not of the lowest-numbered one.
    EXPECT_EQ(settings.lastRecorderLabel, "Host:1 ID:2 - PLEXTOR PX-W8432T");
    // A recorder's role offset is 20; drive 0 has no role, so its offset is 0.
    EXPECT_EQ(window->drivePane()->roleOffset(2), 20);
    EXPECT_EQ(window->drivePane()->roleOffset(0), 0);
    // F8 on a drive that is already a recorder removes it and clears its role offset.
    select({1});
    QTest::keyClick(window.get(), Qt::Key_F8);
    EXPECT_EQ(jobs.record(slot).recorderCount, 2);
    EXPECT_EQ(window->drivePane()->roleOffset(1), 0);
    // The run's dirty field is expected to be -1 once the recorders have changed.
    EXPECT_EQ(jobs.run(slot).dirty, -1);
}

// The first recorder is accepted under the same-model rule; every later refusal must leave the
// count at 1.
TEST_F(DrivePaneTest, RefusalsLeaveTheJobAsItWas) {
    useJobs();
    auto list = threeDrives();
    // The test expects a mix with this drive to be refused with the robot message.
    list.push_back(drive(2, 0, 0x3, "Robo writer", 1));
    // Giving drive 2 a different driveClass is what makes the same-model rule refuse it, with the
    // mix note appended to the message.
    list[2].driveClass = 2100;
    fillDrives(list);
    const int slot = openJob(JobKind::Data);
    settings.driveMix = int32_t(app::DriveMix::SameModel);
    select({1});
    action("mnuSelectRecorder")->trigger();
    ASSERT_EQ(jobs.record(slot).recorderCount, 1);
    struct Case {
        int drive;
        std::string message;
    } cases[] = {
        {3, std::string(app::kMsgRobotMix)},
        {2, std::string(app::kMsgSameModel) + "\n\n" + std::string(app::kMsgMixNote)},
    };
    for (const auto& c : cases) {
        prompter.told.clear();
        select({c.drive});
        action("mnuSelectRecorder")->trigger();
        EXPECT_EQ(prompter.told, std::vector<std::string>{c.message}) << c.drive;
        EXPECT_EQ(jobs.record(slot).recorderCount, 1) << c.drive;
    }
    // A queued job refuses with a beep alone.
    jobs.run(slot).runStatus = app::kQueued;
    prompter.told.clear();
    select({0});
    action("mnuSelectRecorder")->trigger();
    EXPECT_TRUE(prompter.told.empty());
    EXPECT_EQ(jobs.record(slot).recorderCount, 1);
    // drivesChosen was called once, for the first accepted recorder; none of the refusals reached
    // the jobs service.
    EXPECT_EQ(std::count(fakeJobs->calls.begin(), fakeJobs->calls.end(), "drivesChosen 1"), 1);
}

TEST_F(DrivePaneTest, ShiftDoubleClickChoosesTheSourceOfACopyJob) {
    useJobs();
    fillDrives(threeDrives());
    const int slot = openJob(JobKind::Copy);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    DrivePane* pane = window->drivePane();
    // A short wait lets the pane lay out its items, so that visualItemRect gives a real position
    // to click.
    QTest::qWait(20);
    // x = 20 lies inside the first column of drive 1's row.
    const QPoint at(20, pane->visualItemRect(pane->topLevelItem(1)).center().y());
    // A plain double-click makes drive 1 a recorder; with Shift it becomes the source too.
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(pane->selectedDrives(), std::vector<int>{1});
    EXPECT_EQ(jobs.record(slot).recorderCount, 1);
    // Shift is pressed and released on the row before the double-click, so the Shift double-click
    // lands on a row already selected this way.
    QTest::mousePress(pane->viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
    QTest::mouseRelease(pane->viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
    QTest::mouseDClick(pane->viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
    EXPECT_EQ(jobs.record(slot).reader, 1);
    EXPECT_EQ(jobs.record(slot).copyViaHardDisk, -1) << "source and recorder at once goes through the disk";
    // The offset is 30 for a drive that is both source and recorder, against 20 for a recorder
    // alone.
    EXPECT_EQ(pane->roleOffset(1), 30);
    // Shift+F8 toggles it off again.
    QTest::keyClick(window.get(), Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_EQ(jobs.record(slot).reader, -1);
}

TEST_F(DrivePaneTest, WithoutDrivesTheTextStandsInForTheList) {
    useJobs();
    fillDrives({});
    EXPECT_TRUE(window->findChild<QWidget*>("lblNoDrives")->isVisibleTo(window.get()));
    EXPECT_FALSE(window->drivePane()->isVisibleTo(window.get()));
    // With no drives, the view, order and tuning commands are all disabled.
    for (const char* n : {"mnuLargeIcons", "mnuDetails", "mnuDriveOrder", "mnuDriveTuning"}) EXPECT_FALSE(enabled(n)) << n;
}

}  // namespace
}  // namespace vardo::gui::test
