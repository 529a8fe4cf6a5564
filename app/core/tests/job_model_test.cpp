/*
 * Checks JobTable, which keeps jobs in numbered slots. The tests cover how the slot count grows
 * and shrinks, the job limit set by the constructor, claiming a given slot, and the defaults,
 * names and drives that newJob gives each kind. They also check the free functions that use a
 * table or a record: captions and list keys, and jobFits against a blank's capacity. Further
 * checks cover closeJobQuery's stop, ask and save steps through a scripted prompter, and the
 * counts of queued and running jobs.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "vardo/app/job_model.h"

namespace vardo::app {
namespace {

TEST(JobModel, SlotsGrowShrinkAndReuse) {
    JobTable t;
    // A new table has 4 slots before any job.
    EXPECT_EQ(t.slotCount(), 4);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(t.newJob(JobKind::Data, {}, {}), i);
    // A fifth job grows the table to 5 slots.
    EXPECT_EQ(t.newJob(JobKind::Audio, {}, {}), 5);
    EXPECT_EQ(t.slotCount(), 5);
    // Releasing the top slot shrinks the table back to 4. Releasing slot 3, inside the range,
    // keeps the count and frees that slot for reuse.
    t.releaseSlot(5);
    EXPECT_EQ(t.slotCount(), 4);
    t.releaseSlot(3);
    EXPECT_EQ(t.slotCount(), 4);
    EXPECT_FALSE(t.inUse(3));
    // newJob reuses the free slot 3 rather than taking 5.
    EXPECT_EQ(t.newJob(JobKind::Copy, {}, {}), 3);
    EXPECT_EQ(t.countJobs(), 4);
}

TEST(JobModel, JobLimitBySystemFamily) {
    for (bool nt : {true, false}) {
        // true gives a limit of 32 jobs and false 16. One more job returns 0 with an error naming
        // both limits.
        JobTable t(nt);
        int limit = nt ? 32 : 16;
        for (int i = 0; i < limit; ++i) ASSERT_NE(t.newJob(JobKind::Data, {}, {}), 0);
        std::string error;
        EXPECT_EQ(t.newJob(JobKind::Data, {}, {}, &error), 0);
        EXPECT_EQ(error, "ジョブが多すぎます。ジョブの最大数は、Windows NT/2000 では32、Windows 95/98/ME では16です。");
        EXPECT_EQ(t.countJobs(), limit);
    }
}

TEST(JobModel, ClaimSlotRefusesOpenAndOutOfRangeSlots) {
    JobTable t;
    ASSERT_EQ(t.newJob(JobKind::Data, {}, {}), 1);
    std::string error;
    // Slot 1 is taken, 0 and 33 fall outside 1 to 32, and a huge number is refused too; none of
    // these changes the slot count.
    EXPECT_FALSE(t.claimSlot(1, &error));
    EXPECT_FALSE(t.claimSlot(0, &error));
    EXPECT_FALSE(t.claimSlot(33, &error));
    EXPECT_FALSE(t.claimSlot(1000000, &error));
    EXPECT_EQ(t.slotCount(), 4);
    // Claiming slot 7 grows the count straight to 7.
    EXPECT_TRUE(t.claimSlot(7));
    EXPECT_EQ(t.slotCount(), 7);
}

TEST(JobModel, NewJobNamesKindsAndDefaults) {
    JobTable t;
    NewJobDefaults d;
    d.writeSpeed = 16;
    d.action = 5;
    d.verify = 2;
    d.sessionLink = -1;
    d.serverFolder = "/srv/in";
    // The name is the kind's text followed by the slot number. Copy, stream, data and server jobs
    // get write method 2, and the others 3. A data job starts with action 0, whatever the default
    // action says.
    struct {
        JobKind kind;
        const char* name;
        int32_t writeMethod;
        int32_t action;
    } expected[] = {
        {JobKind::Copy, "バックアップジョブ1", 2, 5},   {JobKind::Stream, "ストリームジョブ2", 2, 5},
        {JobKind::Image, "イメージジョブ3", 3, 5},     {JobKind::Data, "データディスクジョブ4", 2, 0},
        {JobKind::Audio, "オーディオCDジョブ5", 3, 5}, {JobKind::VideoCd, "VideoCDジョブ6", 3, 5},
        {JobKind::Server, "サーバジョブ7", 2, 5},
    };
    for (const auto& e : expected) {
        int s = t.newJob(e.kind, d, {});
        ASSERT_NE(s, 0);
        EXPECT_EQ(t.run(s).jobFile, e.name);
        // -1 marks a job that has never been saved.
        EXPECT_EQ(t.run(s).neverSaved, -1);
        EXPECT_EQ(t.record(s).kind, int32_t(e.kind));
        EXPECT_EQ(t.record(s).cdWriteMethod, e.writeMethod);
        EXPECT_EQ(t.record(s).action, e.action);
        EXPECT_EQ(t.record(s).writeSpeed, 16u);
        EXPECT_EQ(t.record(s).verify, 2);
    }
    // The data job in slot 4 gets the "<DATE_TIME>" label and takes sessionLink from the defaults.
    EXPECT_EQ(t.record(4).volumeLabel, "<DATE_TIME>");
    EXPECT_EQ(t.record(4).sessionLink, -1);
    // The server folder from the defaults goes to the server job in slot 7 and not to the copy job
    // in slot 1.
    EXPECT_EQ(t.record(7).serverFolder, "/srv/in");
    EXPECT_EQ(t.record(1).serverFolder, "");
    EXPECT_EQ(jobWindowCaption(t.run(4), 4), "データディスクジョブ4 - ジョブ4");
    t.markChanged(4);
    // A changed job adds " *" to its caption.
    EXPECT_EQ(jobWindowCaption(t.run(4), 4), "データディスクジョブ4 - ジョブ4 *");
    t.run(3).jobFile = "/home/user/jobs/a.qoj";
    // The list text uses only the file name from the path.
    EXPECT_EQ(jobListText(t.run(3), 3), "a.qoj - ジョブ3");
    // The key is the slot as two digits followed by J.
    EXPECT_EQ(jobListKey(3), "03J");
}

// bus builds one drive per pair, with target equal to its index and description "Drive <index>".
// The labels below name such a drive as "Host:0 ID:<target> - Drive <target>".
std::vector<DriveRecord> bus(std::initializer_list<std::pair<int32_t, int32_t>> capsAndClass) {
    std::vector<DriveRecord> out;
    int i = 0;
    for (auto [caps, cls] : capsAndClass) {
        DriveRecord d;
        d.capabilities = caps;
        d.driveClass = cls;
        d.target = i;
        d.description = "Drive " + std::to_string(i++);
        out.push_back(d);
    }
    return out;
}

TEST(JobModel, NewJobDriveChoices) {
    // A reader, three recorders of one model, one of another.
    auto drives = bus({{0x1, 2000}, {0x7, 2100}, {0x3, 2200}, {0x7, 2100}, {0x7, 2100}});
    // Option 0 picks no drive. Option 1 picks the recorder whose label matches the last recorder,
    // or else the first recorder, drive 1. Option 2 picks every recorder of the first recorder's
    // class, 2100 here, so drives 1, 3 and 4, and sets copies to that count. A copy job also takes
    // the reader named by the last reader label, falling back to drive 0. When that reader is also
    // its recorder, copyViaHardDisk becomes -1.
    struct Case {
        const char* name;
        int32_t option;
        std::string lastRecorder, lastReader;
        JobKind kind;
        std::vector<int32_t> recorders;
        int32_t copies;
        int32_t reader;
        int16_t viaHardDisk;
    } cases[] = {
        {"no choice", 0, "", "", JobKind::Copy, {}, 1, -1, 0},
        {"last recorder", 1, "Host:0 ID:2 - Drive 2", "", JobKind::Data, {2}, 1, -1, 0},
        {"first recorder when the last is gone", 1, "Host:0 ID:9 - Gone", "", JobKind::Data, {1}, 1, -1, 0},
        {"all of the first recorder's model", 2, "", "", JobKind::Audio, {1, 3, 4}, 3, -1, 0},
        {"copy job takes the last reader", 1, "Host:0 ID:2 - Drive 2", "Host:0 ID:0 - Drive 0", JobKind::Copy, {2}, 1, 0, 0},
        {"copy job reader that records too", 1, "Host:0 ID:3 - Drive 3", "Host:0 ID:3 - Drive 3", JobKind::Copy, {3}, 1, 3, -1},
        {"copy job falls back to the first drive", 2, "", "nothing", JobKind::Copy, {1, 3, 4}, 3, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobTable t;
        NewJobDefaults d;
        d.newJobDrives = c.option;
        d.lastRecorderLabel = c.lastRecorder;
        d.lastReaderLabel = c.lastReader;
        int s = t.newJob(c.kind, d, drives);
        const JobRecord& j = t.record(s);
        // Only the first recorderCount entries are compared.
        EXPECT_EQ(std::vector<int32_t>(j.recorders.begin(), j.recorders.begin() + j.recorderCount), c.recorders);
        EXPECT_EQ(j.copies, c.copies);
        EXPECT_EQ(j.reader, c.reader);
        EXPECT_EQ(j.copyViaHardDisk, c.viaHardDisk);
    }
    // A class shared by one recorder only: the last recorder's rule applies.
    auto single = bus({{0x3, 2200}, {0x7, 2100}});
    JobTable t;
    NewJobDefaults d;
    d.newJobDrives = 2;
    d.lastRecorderLabel = "Host:0 ID:1 - Drive 1";
    // Drive 0's class, 2200, has no other recorder, so option 2 falls back to the last recorder
    // label and picks drive 1.
    int s = t.newJob(JobKind::Data, d, single);
    EXPECT_EQ(t.record(s).recorderCount, 1);
    EXPECT_EQ(t.record(s).recorders[0], 1);
    // No recorder at all: none selected.
    auto readers = bus({{0x1, 2000}});
    // With only a reader on the bus, no recorder is picked.
    s = t.newJob(JobKind::Data, d, readers);
    EXPECT_EQ(t.record(s).recorderCount, 0);
}

// Mode 0 needs the size within the capacity. Mode 1 allows 5000 more, so 364849 fits a capacity of
// 359849 and 364850 does not. In mode 2, 360000 fits a capacity of 0, yet 360001 fails against
// 999999.
TEST(JobModel, JobFitsByBlankSizeMode) {
    struct {
        int32_t mode;
        int64_t capacity, size;
        bool fits;
    } cases[] = {
        {0, 359849, 359849, true},  {0, 359849, 359850, false}, {1, 359849, 364849, true},
        {1, 359849, 364850, false}, {2, 0, 360000, true},       {2, 999999, 360001, false},
        // DVD-sized jobs stay exact beyond 2 GiB of bytes.
        {0, 2295104, 2295104, true}, {0, int64_t(4) << 30, (int64_t(4) << 30) + 1, false},
    };
    for (auto c : cases) {
        BlankSizeOptions o;
        o.blankSizeMode = c.mode;
        EXPECT_EQ(jobFits(o, c.capacity, c.size), c.fits) << c.mode << " " << c.capacity << " " << c.size;
    }
}

// closeJobQuery returns true when the close is cancelled. A run status of 10 or more tells the
// user to stop the job and cancels without asking. An unchanged job, or one closed by the system,
// closes with no question. A changed job asks whether to save: No closes, Cancel cancels, and Yes
// calls the save function. After a Yes, the close is cancelled if that save did not mark the slot
// saved.
TEST(JobModel, CloseJobQuery) {
    struct Case {
        const char* name;
        int32_t runStatus;
        bool dirty;
        bool bySystem;
        std::vector<Answer> answers;
        bool saveSucceeds;
        bool cancelled;
        int saves;
    } cases[] = {
        {"running", 32, true, false, {}, true, true, 0},
        {"queued", 10, false, true, {}, true, true, 0},
        {"unchanged", 1, false, false, {}, true, false, 0},
        {"closed by the system", 0, true, true, {}, true, false, 0},
        {"changed, No", 0, true, false, {Answer::No}, true, false, 0},
        {"changed, Cancel", 0, true, false, {Answer::Cancel}, true, true, 0},
        {"changed, Yes and saved", 0, true, false, {Answer::Yes}, true, false, 1},
        {"changed, Yes but Save As cancelled", 0, true, false, {Answer::Yes}, false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobTable t;
        int s = t.newJob(JobKind::Data, {}, {});
        t.run(s).runStatus = c.runStatus;
        t.run(s).dirty = c.dirty ? -1 : 0;
        test::ScriptedPrompter p;
        p.answers.assign(c.answers.begin(), c.answers.end());
        int saves = 0;
        bool cancelled = closeJobQuery(t, s, c.bySystem, p, [&](int slot) {
            ++saves;
            // Only a successful save calls markSaved; leaving it out plays the part of a Save As
            // the user cancelled.
            if (c.saveSucceeds) t.markSaved(slot);
        });
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_EQ(saves, c.saves);
        if (c.runStatus >= 10) {
            EXPECT_EQ(p.told, std::vector<std::string>{"この動作の前にジョブを停止してください。"});
        }
        if (!c.answers.empty()) {
            // The question names the job by its file name, here the default name of a job never
            // saved.
            EXPECT_EQ(p.asked, std::vector<std::string>{"ファイル「データディスクジョブ1」は更新されています。変更を保存しますか?"});
        }
    }
}

TEST(JobModel, CountsOfRunningAndQueuedJobs) {
    JobTable t;
    // Five jobs get statuses 0, 10, 11, 32 and 4. Status 10 counts as queued, 11 and 32 as
    // running, and 0 and 4 as neither.
    for (int32_t status : {0, 10, 11, 32, 4}) t.run(t.newJob(JobKind::Data, {}, {})).runStatus = status;
    EXPECT_EQ(t.countJobs(), 5);
    EXPECT_EQ(t.countQueuedJobs(), 1);
    EXPECT_EQ(t.countRunningJobs(), 2);
}

}  // namespace
}  // namespace vardo::app
