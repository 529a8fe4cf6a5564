// The job windows offscreen, on a program without an engine: every kind's window with its
// title, save and open, a damaged file, closing a changed job, and the copy job's fields.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSpinBox>
#include <QToolButton>
#include <fstream>

#include "job_windows_fixture.h"
#include "vardo/app/job_file.h"
#include "vardo/app/program.h"
#include "vardo/app/settings.h"

using namespace vardo;

namespace {

using gui::test::Fixture;

// Slots are handed out in order from 1. Each caption is the kind's name with the slot number, then
// " - ジョブ" and the slot number again.
TEST(JobWindows, EveryKindOpensItsWindowWithItsTitleAndFrame) {
    Fixture f;
    struct Case {
        app::JobKind kind;
        const char* form;
        const char* title;
        bool verifyOnlyOffered;
    };
    const Case cases[] = {
        {app::JobKind::Copy, "frmJobCopy", "バックアップジョブ1 - ジョブ1", true},
        {app::JobKind::Stream, "frmJobStream", "ストリームジョブ2 - ジョブ2", true},
        {app::JobKind::Image, "frmJobImage", "イメージジョブ3 - ジョブ3", true},
        {app::JobKind::Data, "frmJobData", "データディスクジョブ4 - ジョブ4", false},
        {app::JobKind::Audio, "frmJobAudio", "オーディオCDジョブ5 - ジョブ5", true},
        {app::JobKind::VideoCd, "frmJobVideo", "VideoCDジョブ6 - ジョブ6", true},
        {app::JobKind::Server, "frmJobServer", "サーバジョブ7 - ジョブ7", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        // newJob returns the new job's slot, which is positive on success.
        const int slot = f.jobs.newJob(c.kind);
        ASSERT_GT(slot, 0);
        gui::JobWindow* w = f.jobs.window(slot);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName().toStdString(), c.form);
        EXPECT_EQ(f.title(slot), c.title);
        EXPECT_EQ(f.jobs.active(), slot) << "a new job's window comes to the front";
        auto* speed = w->findChild<QComboBox*>("cmbSpeed");
        ASSERT_NE(speed, nullptr);
        EXPECT_EQ(speed->itemText(0).toStdString(), "Max");
        auto* action = w->findChild<QComboBox*>("cmbAction");
        ASSERT_NE(action, nullptr);
        // This looks for an action item whose data is 5.
        EXPECT_EQ(action->findData(5) >= 0, c.verifyOnlyOffered) << "only the data job lacks verify-only";
        for (const char* b : {"btbGo", "btbPause", "btbStop"}) EXPECT_NE(w->findChild<QToolButton*>(b), nullptr) << b;
        // While idle, Go is enabled and Stop is disabled.
        EXPECT_TRUE(w->findChild<QToolButton*>("btbGo")->isEnabled());
        EXPECT_FALSE(w->findChild<QToolButton*>("btbStop")->isEnabled());
    }
    // All seven windows stay open together, one slot each.
    EXPECT_EQ(f.jobs.openSlots().size(), 7u);
}

TEST(JobWindows, AChangedFieldMarksTheCaptionAndSaveRoundTrips) {
    Fixture f;
    const int slot = f.jobs.newJob(app::JobKind::Data);
    gui::JobWindow* w = f.jobs.window(slot);
    // Changing a field marks the job as changed, which adds the " *" to the caption.
    w->findChild<QSpinBox*>("txtCopies")->setValue(7);
    // Index 4 is expected to be stored as action 4 (see the loaded file below).
    w->findChild<QComboBox*>("cmbAction")->setCurrentIndex(4);
    EXPECT_EQ(f.title(slot), "データディスクジョブ1 - ジョブ1 *");
    // The double negation asserts that the verify box is enabled.
    EXPECT_FALSE(w->findChild<QComboBox*>("cmbVerify")->isEnabled() == false) << "action 4 verifies";

    const auto file = f.dir.path() / "saved";
    // saveAs is given a name without an extension and writes saved.qoj.
    ASSERT_TRUE(f.jobs.saveAs(slot, file));
    const auto path = f.dir.path() / "saved.qoj";
    EXPECT_EQ(f.title(slot), path.string() + " - ジョブ1") << "saved: the file in the caption, no mark";
    auto stored = app::loadJobFile(path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->copies, 7);
    EXPECT_EQ(stored->action, 4);
    EXPECT_EQ(f.program.settings().recentJobs[0], path.string()) << "a saved job heads the recent list";

    // No answer is queued, so closing a saved, unchanged job must not ask anything.
    ASSERT_TRUE(f.jobs.close(slot));
    EXPECT_TRUE(f.jobs.openSlots().empty());
    // Opening the file makes a new window whose fields come from the file.
    const int again = f.jobs.open(path);
    ASSERT_GT(again, 0);
    EXPECT_EQ(f.jobs.window(again)->findChild<QSpinBox*>("txtCopies")->value(), 7);
    EXPECT_EQ(f.jobs.open(path), again) << "an open job file is brought to the front, not opened twice";
    EXPECT_EQ(f.jobs.openSlots().size(), 1u);
}

// Opening a damaged file returns 0 and tells one message naming the file. The open job keeps its
// slot, stays in front, and its caption stays unmarked.
TEST(JobWindows, ADamagedJobFileIsRefusedAndLeavesTheOpenJobsAlone) {
    Fixture f;
    const int open = f.jobs.newJob(app::JobKind::Copy);
    const auto bad = f.dir.path() / "bad.qoj";
    std::ofstream(bad) << "not a job file at all";
    EXPECT_EQ(f.jobs.open(bad), 0);
    ASSERT_EQ(f.prompter.told.size(), 1u);
    EXPECT_EQ(f.prompter.told[0], "ファイル「" + bad.string() + "」は無効かまたは壊れています。");
    EXPECT_EQ(f.jobs.openSlots(), std::vector<int>{open});
    EXPECT_EQ(f.jobs.active(), open);
    EXPECT_EQ(f.title(open), "バックアップジョブ1 - ジョブ1");
}

TEST(JobWindows, ClosingAChangedJobAsksAndCancelKeepsIt) {
    Fixture f;
    const int slot = f.jobs.newJob(app::JobKind::Image);
    f.jobs.window(slot)->findChild<QSpinBox*>("txtCopies")->setValue(3);
    // Cancel at the save question keeps the window and its slot.
    f.prompter.answers = {app::Answer::Cancel};
    EXPECT_FALSE(f.jobs.close(slot));
    EXPECT_EQ(f.prompter.asked.size(), 1u);
    EXPECT_NE(f.jobs.window(slot), nullptr);
    // No discards the change and closes, freeing the slot in the program's job list.
    f.prompter.answers = {app::Answer::No};
    EXPECT_TRUE(f.jobs.close(slot));
    EXPECT_EQ(f.jobs.window(slot), nullptr);
    EXPECT_FALSE(f.program.jobs().inUse(slot)) << "the slot is free again";
}

TEST(JobWindows, CopyJobReadSpeedFollowsTheHardDiskBox) {
    Fixture f;
    struct Case {
        uint32_t stored;
        const char* shown;
    };
    // The stored read speeds 1, 8 and 0x80000000 show as Min, Medium and Max. The value 4, which
    // is not in the list, is expected to show as Max.
    for (const Case& c : {Case{1, "Min"}, Case{8, "Medium"}, Case{0x80000000u, "Max"}, Case{4, "Max"}}) {
        SCOPED_TRACE(c.stored);
        const int slot = f.jobs.newJob(app::JobKind::Copy);
        f.program.jobs().record(slot).readSpeed = c.stored;
        // -1 stands for a checked box, which is what enables the read speed list.
        f.program.jobs().record(slot).copyViaHardDisk = -1;
        // A window made anew reads the stored fields.
        f.jobs.remove(slot);
        f.jobs.show(slot);
        gui::JobWindow* w = f.jobs.window(slot);
        auto* speed = w->findChild<QComboBox*>("cmbReadSpeed");
        auto* box = w->findChild<QCheckBox*>("chkViaHardDisk");
        ASSERT_TRUE(speed && box);
        EXPECT_EQ(speed->currentText().toStdString(), c.shown);
        EXPECT_TRUE(speed->isEnabled());
        box->setChecked(false);
        EXPECT_EQ(speed->currentText().toStdString(), "Max") << "clearing the box resets the read speed";
        EXPECT_FALSE(speed->isEnabled());
        // Clearing the box writes 0x80000000, the value shown as Max, and stores the box as 0.
        EXPECT_EQ(f.program.jobs().record(slot).readSpeed, 0x80000000u);
        EXPECT_EQ(f.program.jobs().record(slot).copyViaHardDisk, 0);
        // Unchecking the box changed the job, so a No is queued to discard that change when it is
        // closed.
        f.prompter.answers = {app::Answer::No};
        f.jobs.close(slot);
    }
}

TEST(JobWindows, WorkspaceSavedAndLoadedReopensItsJobs) {
    Fixture f;
    const int a = f.jobs.newJob(app::JobKind::Data);
    const int b = f.jobs.newJob(app::JobKind::Copy);
    ASSERT_TRUE(f.jobs.saveAs(a, f.dir.path() / "a.qoj"));
    ASSERT_TRUE(f.jobs.saveAs(b, f.dir.path() / "b.qoj"));
    // Job a is brought to the front so the workspace records it as the active job.
    f.jobs.activate(a);
    ASSERT_TRUE(f.jobs.saveWorkspace(2));
    // After saving into workspace 2, its menu text carries a star and workspace 1's does not.
    EXPECT_EQ(f.jobs.workspaceMenuTexts()[1], "&2 *");
    EXPECT_EQ(f.jobs.workspaceMenuTexts()[0], "&1");
    // closeAll succeeds without any answers queued, because both jobs were saved.
    ASSERT_TRUE(f.jobs.closeAll());
    EXPECT_TRUE(f.jobs.openSlots().empty());
    // Loading workspace 2 is expected to return 2, and both jobs come back in their own slots.
    EXPECT_EQ(f.jobs.loadWorkspace(2), 2);
    EXPECT_EQ(f.jobs.openSlots().size(), 2u);
    EXPECT_EQ(f.program.jobs().run(f.jobs.active()).jobFile, (f.dir.path() / "a.qoj").string())
        << "the workspace's active job is in front";
}

}  // namespace
