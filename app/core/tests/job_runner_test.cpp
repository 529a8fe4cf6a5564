/*
 * Drives JobRunner, and once JobHost, through whole jobs with scripted fakes standing in for the
 * timers, the write engine and the mastering target. Each test then checks the log codes, run
 * status, disc counts and released resources that the run leaves behind. The fixture owns every
 * collaborator and hands references to them to the runner through environment(). Tests build job
 * records with dataJob or copyJob and call start; runAll then ticks each armed timer, moving the
 * fake clock by its interval, until no timer stays armed. Most tests end with expectAllReleased,
 * which checks that the lock, drive claims, drive usage and open mastering trees are back to zero.
 */
#include "vardo/app/job_runner.h"

#include <gtest/gtest.h>

#include <fstream>

#include "run_fakes.h"
#include "test_support.h"
#include "vardo/app/copy_job.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/event_log.h"
#include "vardo/app/image_builder.h"
#include "vardo/app/job_host.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/job_model.h"
#include "vardo/app/settings.h"
#include "vardo/app/write_engine.h"
#include "vardo/base/format_message.h"

namespace vardo::app {
namespace {

namespace fs = std::filesystem;

// Records whether the runner armed the timer and with which interval; runAll reads both to choose
// which slots to tick and how far to move the clock.
struct FakeTimer : JobTimer {
    bool active = false;
    int32_t interval = 0;
    void start(int32_t ms) override {
        active = true;
        interval = ms;
    }
    void stop() override { active = false; }
};

// One engine operation at a time per context: running for a few polls, then each drive ends
// as the script says.
struct FakeWrite : WriteEngine {
    // One started engine operation: its call name, the drives it was handed, the flags passed in,
    // and how many status polls remain before it ends.
    struct Op {
        std::string call;
        std::vector<int32_t> drives;
        int32_t flags = 0;
        int32_t polls = 2;
    };
    // begin overwrites the context's entry, so a later pass on the same context starts again with
    // a fresh poll count.
    std::map<int32_t, Op> ops;  // by context
    // Holds a copy of every operation in start order, taken at begin, so later polls leave it
    // unchanged; tests read call names, drives and flags from here.
    std::vector<Op> started;
    // Consulted only after the operation's polls have run out; its result becomes getDriveStatus's
    // return for that drive.
    std::function<int32_t(const Op& op, int32_t drive)> driveEnd;  // default 1
    // Every begin returns this. A negative value makes begin refuse without recording anything,
    // which the engine-refusal test uses with -13.
    int32_t startResult = 78;
    // trees gives each created tree a distinct id starting at 1; openTrees rises on create and
    // falls on close, so expectAllReleased can see that every tree was closed.
    int32_t trees = 0, openTrees = 0;

    // Shared by every write-like call. A negative startResult returns before ops is touched;
    // otherwise the op is stored under ctx with two polls and copied into started.
    int32_t begin(int32_t ctx, std::string call, std::span<const int32_t> drives, int32_t flags) {
        if (startResult < 0) return startResult;
        ops[ctx] = Op{std::move(call), {drives.begin(), drives.end()}, flags, 2};
        started.push_back(ops[ctx]);
        return startResult;
    }
    // abort returns 81 before polls are looked at. Otherwise each call with polls left uses one
    // and returns 80, so a fresh op answers 80, 80, then 1 on the third call. operator[] gives an
    // unknown context a default Op with two polls.
    int32_t getStatus(int32_t ctx, bool abort, int32_t& progress, int32_t& total) override {
        auto& op = ops[ctx];
        total = 1000;
        progress = 500;
        if (abort) return 81;
        if (op.polls > 0) {
            --op.polls;
            return 80;
        }
        return 1;
    }
    // Does not use up polls; it follows getStatus's count, reporting 500 of 1000 while polls
    // remain and 1000 afterwards, when driveEnd (or 1) decides the drive's result.
    int32_t getDriveStatus(int32_t ctx, int32_t drive, int32_t& progress, int32_t& total) override {
        auto& op = ops[ctx];
        total = 1000;
        progress = op.polls > 0 ? 500 : 1000;
        if (op.polls > 0) return 80;
        return driveEnd ? driveEnd(op, drive) : 1;
    }
    // Checks that the runner passes a tree id from createImageTree, which is always positive here,
    // and a non-empty volume label before recording a "mastered" op.
    int32_t writeMastered(int32_t ctx, std::span<const int32_t> d, int32_t, int32_t flags, int32_t, int32_t tree,
                          int32_t, const MasteredVolume& v) override {
        EXPECT_GT(tree, 0);
        EXPECT_FALSE(v.label.empty());
        return begin(ctx, "mastered", d, flags);
    }
    int32_t writeImage(int32_t ctx, std::span<const int32_t> d, int32_t, int32_t flags, int32_t,
                       const std::string&) override {
        return begin(ctx, "image", d, flags);
    }
    int32_t writeImageFile(int32_t ctx, std::span<const int32_t> d, int32_t, int32_t flags, int32_t,
                           const std::string&) override {
        return begin(ctx, "trackimage", d, flags);
    }
    int32_t copyDisc(int32_t ctx, int32_t, std::span<const int32_t> d, int32_t, int32_t flags, int32_t) override {
        return begin(ctx, "copy", d, flags);
    }
    // Wraps the single reader drive in a one-element span, so started lists the reader as the read
    // operation's only drive.
    int32_t readDiscToImage(int32_t ctx, int32_t drive, const std::string&, int32_t, int32_t) override {
        return begin(ctx, "read", std::span<const int32_t>(&drive, 1), 0);
    }
    // Fails with -15 only when the file is absent; any existing file gets the same fixed summary,
    // whatever its content.
    int32_t readImageInfo(int32_t, const std::string& file, ImageSummary& s) override {
        if (!fs::exists(file)) return -15;
        s = {209, 5, 2, 3000};
        return 1;
    }
    // Each addTrack appends "source/flags/pregap", so the audio test can compare the kind flags
    // and the pregap the runner chose for each track.
    std::vector<std::string> tracks;
    int32_t beginTracks(int32_t, std::span<const int32_t>, int32_t, int32_t, const std::string&) override { return 1; }
    int32_t addTrack(int32_t, const std::string& source, int32_t flags, int32_t pregap, const std::string&) override {
        tracks.push_back(source + "/" + std::to_string(flags) + "/" + std::to_string(pregap));
        return 1;
    }
    // Begins with an empty drive list, so a track write shows no drives in started.
    int32_t writeTracks(int32_t ctx, int32_t) override { return begin(ctx, "tracks", {}, 0); }
    // Writes a real file at the catalog path, so a catalog left behind would show up on disk; the
    // returned ++trees makes the first id 1.
    int32_t createImageTree(int32_t, int32_t, int32_t, const std::string& catalog, const std::string&) override {
        std::ofstream(catalog) << "catalog";
        ++openTrees;
        return ++trees;
    }
    int32_t closeImageTree(int32_t) override {
        --openTrees;
        return 1001;
    }
    std::string unreadable;  // what the mastering engine reports after the write
    std::string unreadableFiles(int32_t) override { return unreadable; }
};

// Accepts every folder, file and ISO name and counts added files through a pointer into the
// fixture's treeFiles. The fixture creates a fresh target per call, but all of them share one
// count.
struct CountingTarget : MasteringTarget {
    int32_t* files;
    explicit CountingTarget(int32_t* f) : files(f) {}
    int32_t addTreeFolder(const std::string&, int32_t, uint32_t, uint32_t) override { return 1001; }
    int32_t addTreeFile(const std::string&, const std::string&, int32_t, uint32_t, uint32_t, uint32_t) override {
        ++*files;
        return 1001;
    }
    int32_t makeIsoName(const std::string&, int32_t) override { return 1001; }
};

// Holds every collaborator by value, so the references handed out by environment() stay valid for
// the runner's whole life.
class JobRunnerTest : public ::testing::Test {
protected:
    // Sets up three drives, 0 to 2, each on its own host adapter equal to its index, plus two
    // source files under src, one of them nested. The data jobs write these two files.
    void SetUp() override {
        settings = defaultSettings();
        // The copy-refusal test builds its no-room message from this exact string, trailing slash
        // included.
        settings.tempFolder = (dir / "tmp").string() + "/";
        fs::create_directories(dir / "tmp");
        settings.showResult = kOff;
        settings.testReadSpeed = 0;
        settings.roundEndTrays = 0;
        for (int i = 0; i < 3; ++i) {
            DriveRecord d;
            d.engineDrive = i;
            d.hostAdapter = i;
            d.capabilities = 0x6;
            d.description = "VARDO CDRW" + std::to_string(i);
            d.revision = "1.00";
            drives.push_back(d);
            // Every drive starts with the disc kind that the copy tests treat as a blank (187);
            // copy tests put 209 into the reader instead.
            engine.drives[i].disc.discKind = 187;
            engine.drives[i].disc.medium = 5;
            engine.drives[i].disc.freeSectors = 359847;
            engine.drives[i].speeds[DriveEngine::SpeedList::WriteCD] = {4, 8, 16, 0};
        }
        fs::create_directories(dir / "src" / "sub");
        std::ofstream(dir / "src" / "a.txt") << "alpha";
        std::ofstream(dir / "src" / "sub" / "b.txt") << "beta";
        // Tests that need a different environment replace runner with a new JobRunner over the
        // same fixture members.
        runner = std::make_unique<JobRunner>(environment());
    }
    // Each slot gets the same progress sink, a FakeTimer created on first use through map
    // operator[], and a new CountingTarget per call. The name-error confirmation always answers
    // true, and no robot is given.
    RunnerEnvironment environment() {
        RunnerEnvironment env{table, drives, engine, engine, write, nullptr, clock, prompter, beeper, log, settings, lock,
                              [this](int32_t) -> ProgressSink& { return progress; },
                              [this](int32_t slot) -> JobTimer& { return timers[slot]; },
                              [this](int32_t) { return std::make_unique<CountingTarget>(&treeFiles); },
                              [](const std::string&, bool) { return true; },
                              {},
                              false,
                              "VardoCD"};
        // Reads tempFreeKB at each call rather than copying it, so a test can change the free room
        // after the runner has been built.
        env.freeKB = [this](const std::string&) { return tempFreeKB; };
        return env;
    }
    // Makes a data job in a new slot with one entry line of pipe-separated fields ending in CRLF,
    // pointing at everything under src. The job file name comes from the slot number.
    int dataJob(std::vector<int32_t> recorders, int32_t copies, int32_t action) {
        const int slot = table.newJobSlot();
        auto& rec = table.record(slot);
        rec.kind = int32_t(JobKind::Data);
        rec.entries = "\\*.*|" + (dir / "src").string() + "/*.*|\r\n";
        rec.entryCount = 1;
        rec.copies = copies;
        rec.action = action;
        rec.cdWriteMethod = 3;
        rec.volumeLabel = "<DATE_TIME>";
        rec.recorderCount = int32_t(recorders.size());
        // Only the first recorderCount entries of rec.recorders are set, in the order given.
        for (size_t i = 0; i < recorders.size(); ++i) rec.recorders[i] = recorders[i];
        table.run(slot).jobFile = "job" + std::to_string(slot);
        return slot;
    }
    // A copy of the disc in drive 2 (the reader) onto `recorders`.
    int copyJob(std::vector<int32_t> recorders, int32_t copies = 1, int16_t viaHardDisk = 0) {
        const int slot = table.newJobSlot();
        auto& rec = table.record(slot);
        rec.kind = int32_t(JobKind::Copy);
        // The reader is always drive 2; tests pass -1 as viaHardDisk to ask for the hard-disk
        // route, and the start checks may also switch it on from an answer.
        rec.reader = 2;
        rec.copies = copies;
        rec.action = 2;
        rec.copyViaHardDisk = viaHardDisk;
        rec.recorderCount = int32_t(recorders.size());
        for (size_t i = 0; i < recorders.size(); ++i) rec.recorders[i] = recorders[i];
        return slot;
    }
    // Ticks every armed timer until none is left.
    void runAll(int limit = 2000) {
        // Each outer pass ticks every active timer once, moving the fake clock by that timer's own
        // interval just before its tick.
        for (int i = 0; i < limit; ++i) {
            bool any = false;
            for (auto& [slot, t] : timers) {
                if (!t.active) continue;
                any = true;
                clock.now += t.interval;
                runner->tick(slot);
            }
            // Ends as soon as a pass begins with no timer armed, which is the runner's sign that
            // every job is over.
            if (!any) return;
        }
        // Reached only after 2000 passes with some timer still armed.
        FAIL() << "the runner never came to an end";
    }
    // stoi reads the leading number of each non-empty head, giving the slot's message codes in log
    // order; entries with an empty head are skipped.
    std::vector<int> codes(int32_t slot) const {
        std::vector<int> out;
        for (const auto& e : log.entries())
            if (e.job == slot && !e.head.empty()) out.push_back(std::stoi(e.head));
        return out;
    }
    // Returns the message of the slot's last log entry, or an empty string if the slot has none.
    std::string lastMessage(int32_t slot) const {
        std::string m;
        for (const auto& e : log.entries())
            if (e.job == slot) m = e.message;
        return m;
    }
    // claim must be zero and claims must be back to zero, so every claim was matched by a release;
    // usage and openTrees must also be back to zero.
    void expectAllReleased() {
        EXPECT_EQ(lock.count(), 0);
        for (auto& [n, d] : engine.drives) {
            EXPECT_EQ(d.claim, 0) << "drive " << n;
            EXPECT_EQ(d.claims, 0) << "drive " << n << ": claims and releases must pair";
        }
        for (auto& d : drives) EXPECT_EQ(d.usage, 0);
        EXPECT_EQ(write.openTrees, 0);
    }

    test::TempDir dir;
    Settings settings;
    JobTable table;
    std::vector<DriveRecord> drives;
    runtest::FakeEngine engine;
    FakeWrite write;
    runtest::FakeClock clock;
    runtest::FakeProgress progress;
    runtest::FakeBeeper beeper;
    test::ScriptedPrompter prompter;
    // The log gets a fixed date and time pair from this callback, so its entries do not depend on
    // the real clock.
    EventLog log{[] { return std::make_pair(std::string("26/12/13"), std::string("10:00:00")); }};
    PacketWritingLock lock;
    // Indexing timers[slot] in a test creates an inactive timer when the runner never asked for
    // one, which is how the refusal test checks that nothing was armed.
    std::map<int32_t, FakeTimer> timers;
    int32_t treeFiles = 0;
    int64_t tempFreeKB = -1;  // unknown: the temporary folder is taken to have room
    // Declared last, so it is destroyed before the members it holds references to.
    std::unique_ptr<JobRunner> runner;
};

TEST_F(JobRunnerTest, DataJobThreeCopiesOnTwoRecordersWithTestWriteVerify) {
    // Three copies with action 3 on recorders 0 and 1; two discs come from the first round and one
    // from the second, so goodDiscs reaches 3.
    const int slot = dataJob({0, 1}, 3, 3);
    ASSERT_TRUE(runner->start(slot));
    runAll();
    EXPECT_EQ(table.run(slot).runStatus, kFinished);
    EXPECT_EQ(table.run(slot).goodDiscs, 3);
    // 106 and 107 each appear twice, once per round, and 109 closes the job.
    EXPECT_EQ(codes(slot), (std::vector<int>{105, 115, 106, 124, 107, 106, 107, 109}));
    EXPECT_EQ(lastMessage(slot), "ジョブ" + std::to_string(slot) + " 正常に終了しました<<<<<<<作成済みディスク:3>>>>>>>");
    // Round 1 on both recorders, round 2 on the first only; each round tests, writes, verifies.
    ASSERT_EQ(write.started.size(), 6u);
    const std::vector<int32_t> both{0, 1}, first{0};
    // Within a round, bit 1 is set only on the first pass and bit 128 only on the third; the
    // middle pass carries neither.
    const int32_t passBits[] = {1, 0, 128, 1, 0, 128};
    for (size_t i = 0; i < 6; ++i) {
        // i < 3 picks out the first round's three passes.
        EXPECT_EQ(write.started[i].drives, i < 3 ? both : first) << i;
        EXPECT_EQ(write.started[i].flags & (1 | 128), passBits[i]) << i;
        EXPECT_EQ(write.started[i].flags & 0x100, i == 0 ? 0 : 0x100) << "the tree is reused after its first pass";
    }
    // There are two source files, a.txt and sub/b.txt, so a count of 2 means the tree was built
    // once; building it again for each pass would have raised the count.
    EXPECT_EQ(treeFiles, 2) << "the tree is built once";
    expectAllReleased();
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the job's temporary files are gone";
}

TEST_F(JobRunnerTest, FilesTheMasteringCouldNotWriteWholeNeverEndAsSuccess) {
    const int slot = dataJob({0, 1}, 1, 2);
    // Two CRLF-terminated paths; the assertions below expect each one to be logged separately and
    // the run to end with errors.
    write.unreadable = "/src/grows.log\r\n/src/truncated.bin\r\n";
    ASSERT_TRUE(runner->start(slot));
    runAll();
    const JobRun& run = table.run(slot);
    EXPECT_EQ(run.runStatus, kFinishedWithErrors);
    EXPECT_NE(run.errorText.find("/src/truncated.bin"), std::string::npos) << run.errorText;
    // Counts entries with code 321 that name either path; two matches mean one entry per file.
    int named = 0;
    for (const auto& e : log.entries())
        if (!e.head.empty() && std::stoi(e.head) == 321 && (e.message.find("/src/grows.log") != std::string::npos ||
                                e.message.find("/src/truncated.bin") != std::string::npos))
            ++named;
    EXPECT_EQ(named, 2) << "each file is named in the log";
    EXPECT_NE(lastMessage(slot).find("終了しましたが、いくつかエラーが発生しました"), std::string::npos) << lastMessage(slot);
    expectAllReleased();
}

TEST_F(JobRunnerTest, AWriteErrorFailsOneDiscAndTheJobGoesOn) {
    // countOnlyGood decides whether a failed disc still counts as a copy, and with it how many
    // rounds two copies need.
    struct Case {
        int16_t countOnlyGood;
        int32_t good, failed;
        std::vector<int> codes;
    };
    // Two copies on two recorders, the second recorder failing every write.
    for (const auto& c : {Case{kOff, 1, 1, {105, 115, 106, 124, 305, 207, 202}},
                          Case{kOn, 2, 1, {105, 115, 106, 124, 305, 207, 106, 107, 202}}}) {
        SCOPED_TRACE(c.countOnlyGood);
        // The log is cleared so that codes() sees only this case; clearSlot at the end frees the
        // slot for the next case.
        log.clear();
        settings.countOnlyGood = c.countOnlyGood;
        const int slot = dataJob({0, 1}, 2, 4);
        // Drive 1 fails with -27 on every pass whose flags lack bit 128, while passes with bit 128
        // end normally.
        write.driveEnd = [](const FakeWrite::Op& op, int32_t drive) {
            return drive == 1 && (op.flags & 128) == 0 ? -27 : 1;
        };
        ASSERT_TRUE(runner->start(slot));
        runAll();
        const auto& run = table.run(slot);
        EXPECT_EQ(run.goodDiscs, c.good);
        EXPECT_EQ(run.failedDiscs, c.failed);
        EXPECT_EQ(run.runStatus, kFinishedWithErrors);
        EXPECT_EQ(codes(slot), c.codes);
        // The failed recorder's usage must also return to zero, not only the recorder that
        // succeeded.
        EXPECT_EQ(drives[1].usage, 0);
        expectAllReleased();
        table.clearSlot(slot);
    }
}

TEST_F(JobRunnerTest, RefusalsLeaveTheJobIdleAndOthersCountsAlone) {
    // The lock count taken here belongs to no job in the table.
    lock.take(9);  // another job's count
    struct Case {
        const char* what;
        std::function<int()> make;
        std::string_view message;
    };
    // Each case is refused at start: with no recorder, with no entries, or with an entry whose
    // file was never created.
    const Case cases[] = {
        {"no recorder", [&] { return dataJob({}, 1, 2); }, kMsgNoRecorderChosen},
        {"empty", [&] {
             int s = dataJob({0}, 1, 2);
             table.record(s).entries.clear();
             table.record(s).entryCount = 0;
             return s;
         }, kMsgEmptyJob},
        {"missing source", [&] {
             int s = dataJob({0}, 1, 2);
             table.record(s).entries = "\\x|" + (dir / "gone.txt").string() + "|\r\n";
             return s;
         }, kMsgMissingEntries},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int slot = c.make();
        EXPECT_FALSE(runner->start(slot));
        EXPECT_EQ(prompter.told.back(), c.message);
        EXPECT_EQ(table.run(slot).runStatus, kNeverRun);
        // A refused start must leave the lock count untouched; only the count taken before the
        // loop remains.
        EXPECT_EQ(lock.count(), 1) << "the other job's lock count stays";
        EXPECT_FALSE(timers[slot].active);
        table.clearSlot(slot);
    }
    // No refusal opened an engine context.
    EXPECT_EQ(engine.contexts, 0);
}

TEST_F(JobRunnerTest, ASecondJobOnTheSameRecorderIsQueuedAndRunsWhenTheFirstEnds) {
    const int first = dataJob({0, 1}, 2, 2);
    // The second job shares recorder 1 with the first; the Ok answer scripted next lets it wait in
    // the queue rather than be refused.
    const int second = dataJob({1}, 1, 2);
    ASSERT_TRUE(runner->start(first));
    prompter.answers = {Answer::Ok};
    ASSERT_TRUE(runner->start(second));
    EXPECT_EQ(table.run(second).runStatus, kQueued);
    // Position 0 means the question begins with the shared-drive text.
    EXPECT_EQ(prompter.asked.back().find("このジョブは、実行中の他のジョブによって既に使用されているドライブ"), 0u);
    EXPECT_EQ(runner->statusLine(second), "待機中 (作成済みディスク:0)");

    runner->pause(second);  // Pause would start it at once, but its recorder is busy
    EXPECT_EQ(table.run(second).runStatus, kQueued);
    // By this point exactly one beep has sounded and the job is still queued.
    EXPECT_EQ(beeper.beeps, 1);

    runAll();
    EXPECT_EQ(table.run(first).runStatus, kFinished);
    EXPECT_EQ(table.run(second).runStatus, kFinished);
    EXPECT_EQ(table.run(second).goodDiscs, 1);
    // The queued job started only after the first one's end.
    const auto& e = log.entries();
    // A head carries its code from its second character, so find(...) == 1 matches the code itself
    // rather than digits further along.
    auto firstEnd = std::find_if(e.begin(), e.end(), [&](const LogEntry& x) { return x.job == first && x.head.find("109") == 1; });
    auto secondStart = std::find_if(e.begin(), e.end(), [&](const LogEntry& x) { return x.job == second && x.head.find("105") == 1; });
    EXPECT_LT(firstEnd - e.begin(), secondStart - e.begin());
    expectAllReleased();
    // Every drive can be claimed again.
    for (auto& [n, d] : engine.drives) EXPECT_EQ(engine.claimDrive(n, -1), 1);
    for (auto& [n, d] : engine.drives) EXPECT_EQ(d.claims, 1);
}

TEST_F(JobRunnerTest, StopWhileQueuedReturnsTheJobToIdle) {
    const int first = dataJob({0}, 1, 2);
    const int second = dataJob({0}, 1, 2);
    ASSERT_TRUE(runner->start(first));
    prompter.answers = {Answer::Ok};
    ASSERT_TRUE(runner->start(second));
    // Both the running job and the queued one hold a lock count.
    ASSERT_EQ(lock.count(), 2);
    // Stopping a job that is still queued gives back its lock count and returns it to never-run,
    // without writing a single log code for it.
    runner->stop(second);
    EXPECT_EQ(table.run(second).runStatus, kNeverRun);
    EXPECT_EQ(lock.count(), 1);
    runAll();
    EXPECT_EQ(codes(second), std::vector<int>{}) << "it never ran";
    expectAllReleased();
}

TEST_F(JobRunnerTest, StopDuringAPassEndsTheJobAsStopped) {
    const int slot = dataJob({0, 1}, 2, 2);
    ASSERT_TRUE(runner->start(slot));
    // Three manual ticks, each moving the clock as runAll would, bring this one slot into its
    // write pass.
    for (int i = 0; i < 3; ++i) {
        clock.now += timers[slot].interval;
        runner->tick(slot);
    }
    ASSERT_EQ(table.run(slot).runStatus, kWritePass);
    runner->stop(slot);
    // rfind with position 0 tests for a prefix; the status line shows the stopping text at once,
    // before any further tick.
    EXPECT_EQ(runner->statusLine(slot).rfind("中断します...", 0), 0u);
    runAll();
    EXPECT_EQ(table.run(slot).runStatus, kStoppedByOperator);
    // The job's last code is 201 once the stop has gone through.
    EXPECT_EQ(codes(slot).back(), 201);
    expectAllReleased();
}

TEST_F(JobRunnerTest, EngineRefusingThePassEndsTheJobWithAnError) {
    const int slot = dataJob({0}, 1, 2);
    // Every begin now refuses with -13, so the first pass never starts.
    write.startResult = -13;
    ASSERT_TRUE(runner->start(slot));
    runAll();
    EXPECT_EQ(table.run(slot).runStatus, kFailed);
    EXPECT_EQ(codes(slot).back(), 312);
    // The engine's error number appears in the text told to the operator.
    EXPECT_EQ(prompter.told.back(), "Qoエンジンエラー-13が発生しました。");
    expectAllReleased();
}

TEST_F(JobRunnerTest, ImageJobFromAGlobalImage) {
    const int slot = table.newJobSlot();
    auto& rec = table.record(slot);
    rec.kind = int32_t(JobKind::Image);
    rec.imageFile = (dir / "disc.gi").string();
    rec.copies = 1;
    rec.action = 2;
    rec.recorderCount = 1;
    rec.recorders[0] = 2;
    // The image file is created only after this first refused start.
    EXPECT_FALSE(runner->start(slot)) << "no such image yet";
    EXPECT_EQ(prompter.told.back(), "有効なグローバルイメージかその他のディスクイメージを選択してください。");
    // Any content will do for the fake engine, whose readImageInfo checks only that the file
    // exists.
    std::ofstream(rec.imageFile) << "image";
    ASSERT_TRUE(runner->start(slot));
    runAll();
    EXPECT_EQ(table.run(slot).runStatus, kFinished);
    ASSERT_EQ(write.started.size(), 1u);
    EXPECT_EQ(write.started[0].call, "image");
    EXPECT_EQ(write.started[0].drives, std::vector<int32_t>{2});
}

TEST_F(JobRunnerTest, ARawTrackImageIsSizedByItsBlocksAndGetsItsPostGapBeforeWriting) {
    const int slot = table.newJobSlot();
    auto& rec = table.record(slot);
    rec.kind = int32_t(JobKind::Image);
    rec.imageFile = (dir / "raw.img").string();
    rec.isTrackImage = -1;
    rec.cdMode = 2;
    rec.blockSize = 2352;
    rec.checkPostGap = -1;
    rec.copies = 1;
    rec.action = 2;
    rec.recorderCount = 1;
    rec.recorders[0] = 2;
    // 940,800 bytes in all; divided by 2048 this rounds down to 459, while divided by 2352 it
    // gives exactly 400.
    test::writeBytes(rec.imageFile, std::vector<uint8_t>(400 * 2352, 0x33));
    ASSERT_TRUE(runner->start(slot));
    // 400 blocks of 2352 bytes, not 459 "sectors" of 2048.
    EXPECT_EQ(table.run(slot).jobSize, 400);
    runAll();
    EXPECT_EQ(table.run(slot).runStatus, kFinished);
    ASSERT_EQ(write.started.size(), 1u);
    EXPECT_EQ(write.started[0].call, "trackimage");
    // 550 = 400 data blocks + 150 appended, all at 2352 bytes.
    EXPECT_EQ(fs::file_size(rec.imageFile), 550u * 2352) << "150 silent blocks follow the data";
}

TEST_F(JobRunnerTest, AudioJobAddsEveryTrackWithItsKindAndPregap) {
    std::ofstream(dir / "one.wav") << "wav";
    std::ofstream(dir / "two.mp3") << "mp3";
    const int slot = table.newJobSlot();
    auto& rec = table.record(slot);
    rec.kind = int32_t(JobKind::Audio);
    rec.copies = 1;
    rec.action = 2;
    rec.cdWriteMethod = 3;
    rec.recorderCount = 1;
    rec.recorders[0] = 0;
    rec.trackCount = 2;
    // Builds one track record from a source path, source kind, pregap and length in sectors.
    auto track = [](fs::path source, uint32_t kind, uint32_t pregap, int32_t length) {
        TrackRecord t;
        t.source = source.string();
        t.sourceKind = kind;
        t.pregap = pregap;
        t.lengthSectors = length;
        return t;
    };
    // A pregap of 0 on the first track still reaches addTrack as 150, while the jobSize check
    // counts no pregap for it.
    rec.tracks[0] = track(dir / "one.wav", 21, 0, 7500);
    rec.tracks[1] = track(dir / "two.mp3", 31, 75, 4500);
    ASSERT_TRUE(runner->start(slot));
    // The timeline's total: the first track starts at 0, the next after its own pregap.
    EXPECT_EQ(table.run(slot).jobSize, 7500 + 75 + 4500);
    runAll();
    EXPECT_EQ(table.run(slot).runStatus, kFinished);
    // Kinds 21 and 31 reach the engine as flags 1 and 2, each followed by the pregap actually
    // used.
    EXPECT_EQ(write.tracks, (std::vector<std::string>{(dir / "one.wav").string() + "/1/150",
                                                      (dir / "two.mp3").string() + "/2/75"}));
    ASSERT_EQ(write.started.size(), 1u);
    EXPECT_EQ(write.started[0].call, "tracks");

    // Data tracks without a volume descriptor: Mode 2 when the file holds whole 2336-byte
    // sectors (and no whole number of 2048), else Mode 1; the track after a leading data
    // track keeps the full pregap.
    test::writeBytes(dir / "form2.iso", std::vector<uint8_t>(2336 * 4));
    // form2.iso is 9,344 bytes, 4 × 2336 but 4.5625 × 2048, so it goes as Mode 2 (flag 64);
    // form1.iso is 6,144 bytes, 3 × 2048, so it goes as Mode 1 (flag 8).
    test::writeBytes(dir / "form1.iso", std::vector<uint8_t>(2048 * 3));
    rec.trackCount = 3;
    rec.tracks[0] = track(dir / "form2.iso", 11, 150, 4);
    rec.tracks[1] = track(dir / "one.wav", 21, 0, 7500);
    rec.tracks[2] = track(dir / "form1.iso", 11, 30, 3);
    write.tracks.clear();
    // The same slot starts again after its earlier run has finished.
    ASSERT_TRUE(runner->start(slot));
    runAll();
    // one.wav's pregap of 0 becomes 150 after the leading data track, and form1.iso keeps its own
    // 30.
    EXPECT_EQ(write.tracks, (std::vector<std::string>{(dir / "form2.iso").string() + "/64/150",
                                                      (dir / "one.wav").string() + "/1/150",
                                                      (dir / "form1.iso").string() + "/8/30"}));

    // A track whose file went away stops the job before any drive is touched.
    rec.trackCount = 2;
    rec.tracks[0] = track(dir / "one.wav", 21, 0, 7500);
    rec.tracks[1] = track(dir / "two.mp3", 31, 75, 4500);
    fs::remove(dir / "two.mp3");
    // Refused with the missing-entries message, and expectAllReleased below shows that nothing was
    // claimed.
    EXPECT_FALSE(runner->start(slot));
    EXPECT_EQ(prompter.told.back(), kMsgMissingEntries);
    expectAllReleased();
}

TEST_F(JobRunnerTest, CopyJobCopiesDirectlyOrThroughTheHardDisk) {
    engine.drives[2].disc.discKind = 209;  // a data CD in the reader
    engine.drives[2].disc.usedSectors = 3000;
    const int direct = copyJob({0});
    ASSERT_TRUE(runner->start(direct));
    runAll();
    EXPECT_EQ(table.run(direct).runStatus, kFinished);
    ASSERT_EQ(write.started.size(), 1u);
    EXPECT_EQ(write.started[0].call, "copy");
    // jobSize is taken from the reader disc's used sectors.
    EXPECT_EQ(table.run(direct).jobSize, 3000);

    write.started.clear();
    const int viaDisk = copyJob({0}, 1, -1);
    ASSERT_TRUE(runner->start(viaDisk));
    runAll();
    EXPECT_EQ(table.run(viaDisk).runStatus, kFinished);
    ASSERT_EQ(write.started.size(), 2u);
    EXPECT_EQ(write.started[0].call, "read");
    EXPECT_EQ(write.started[0].drives, std::vector<int32_t>{2});
    EXPECT_EQ(write.started[1].call, "image");
    // Two operations ran: the reader fills an image, and the image is then written; afterwards the
    // temporary folder must be empty again.
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the source image is deleted at the end";
    expectAllReleased();

    engine.drives[2].disc.discKind = 187;  // a blank is no source
    const int blank = copyJob({0});
    // With this environment a blank reader makes start fail and tell the operator to insert a
    // disc; the next tests cover an askForDisc that supplies one.
    EXPECT_FALSE(runner->start(blank));
    EXPECT_NE(prompter.told.back().find("コピー用のディスクを挿入してください"), std::string::npos);
}

// The copy's start checks in their order, each with the operator's answer: what is asked,
// whether the copy starts, and whether it goes through the hard disk.
TEST_F(JobRunnerTest, CopyStartChecksAskInOrderAndTheAnswersDecide) {
    engine.drives[2].disc.discKind = 209;
    engine.drives[2].disc.usedSectors = 3000;
    const std::string sameBus(kMsgSameBus), many(kMsgManySourceReads), sameDrive(kMsgReaderIsRecorder);
    struct Case {
        const char* what;
        std::vector<int32_t> recorders;
        int32_t copies;
        int16_t via;
        bool readerOnFirstAdapter;  // reader on the first recorder's ATAPI adapter
        std::vector<Answer> answers;
        std::vector<std::string> asked;
        bool starts;
        bool viaAfter;
    };
    // Rounds are copies divided by recorders: 10 on 2 gives 5 rounds and asks, 8 on 2 gives 4 and
    // does not, and 5 on one recorder asks again. Saying Yes to the shared bus chooses the hard
    // disk and skips the rounds question.
    const std::vector<Case> cases{
        {"reader also a recorder, No", {2}, 1, 0, false, {Answer::No}, {sameDrive}, false, false},
        {"reader also a recorder, Yes", {2}, 1, 0, false, {Answer::Yes}, {sameDrive}, true, true},
        {"same bus, No copies directly", {0}, 1, 0, true, {Answer::No}, {sameBus}, true, false},
        {"same bus, Yes", {0}, 1, 0, true, {Answer::Yes}, {sameBus}, true, true},
        {"same bus, Cancel", {0}, 1, 0, true, {Answer::Cancel}, {sameBus}, false, false},
        {"same bus through the hard disk anyway", {0}, 1, -1, true, {}, {}, true, true},
        {"10 copies on 2 recorders, No", {0, 1}, 10, 0, false, {Answer::No}, {many}, true, false},
        {"10 copies on 2 recorders, Cancel", {0, 1}, 10, 0, false, {Answer::Cancel}, {many}, false, false},
        {"8 copies on 2 recorders", {0, 1}, 8, 0, false, {}, {}, true, false},
        {"same bus and 5 rounds, No to both", {0}, 5, 0, true, {Answer::No, Answer::No}, {sameBus, many}, true, false},
        {"same bus, Yes spares the rounds question", {0}, 5, 0, true, {Answer::Yes}, {sameBus}, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Putting the reader on the first recorder's adapter creates a shared bus; otherwise it
        // keeps adapter 2, which no recorder uses.
        drives[2].hostAdapter = k.readerOnFirstAdapter ? drives[size_t(k.recorders[0])].hostAdapter : 2;
        prompter.asked.clear();
        // Answers are handed out in order, one per question; the case lists exactly as many
        // answers as it expects questions.
        prompter.answers.assign(k.answers.begin(), k.answers.end());
        const int slot = copyJob(k.recorders, k.copies, k.via);
        auto& rec = table.record(slot);
        EXPECT_EQ(runner->start(slot), k.starts);
        EXPECT_EQ(prompter.asked, k.asked);
        // copyViaHardDisk after start reflects the answer given: Yes to the shared-bus or
        // reader-is-recorder question turns it on.
        EXPECT_EQ(rec.copyViaHardDisk != 0, k.viaAfter);
        // The reader that is also the recorder gets a blank once its disc was read.
        const bool swap = rec.hasRecorder(2);
        if (swap) engine.drives[2].disc.discKind = 187;
        if (k.starts) runAll();
        if (swap) engine.drives[2].disc.discKind = 209;
        EXPECT_EQ(table.run(slot).runStatus, k.starts ? kFinished : kNeverRun);
        if (k.starts) {
            EXPECT_EQ(write.started.front().call, k.viaAfter ? "read" : "copy");
        }
        write.started.clear();
        expectAllReleased();
        // releaseSlot lets the next case's copyJob reuse the slot.
        table.releaseSlot(slot);
    }
}

TEST_F(JobRunnerTest, CopyRefusalsRestrictionUnderrunProtectionAndTempRoom) {
    engine.drives[2].disc.discKind = 209;
    engine.drives[2].disc.usedSectors = 3000;
    // Copying forbidden by the options: told before the disc is even looked at.
    settings.restrictCopy = kOn;
    int slot = copyJob({0});
    // Refused before any question is asked.
    EXPECT_FALSE(runner->start(slot));
    EXPECT_EQ(prompter.told.back(), kMsgRestricted);
    EXPECT_TRUE(prompter.asked.empty());
    table.releaseSlot(slot);
    settings.restrictCopy = kOff;

    // A first recorder whose underrun protection this run uses needs no warning of the bus.
    drives[2].hostAdapter = drives[0].hostAdapter;
    // Underrun protection 2 on the recorder together with burnProofMode 1 removes the shared-bus
    // question, even though the reader now shares adapter 0.
    drives[0].underrunProtection = 2;
    settings.burnProofMode = 1;
    slot = copyJob({0});
    EXPECT_TRUE(runner->start(slot));
    EXPECT_TRUE(prompter.asked.empty());
    runAll();
    table.releaseSlot(slot);
    // Nor does a reader on a SCSI adapter.
    drives[0].underrunProtection = 0;
    drives[2].bus = 1;
    slot = copyJob({0});
    EXPECT_TRUE(runner->start(slot));
    EXPECT_TRUE(prompter.asked.empty());
    runAll();
    table.releaseSlot(slot);
    drives[2].hostAdapter = 2;

    // Through the hard disk the temporary folder needs the disc and 32,000 KB.
    const int64_t need = copyImageNeedKB(3000);
    // For 3000 sectors: 3000 × 2352 = 7,056,000 bytes, rounded up to 6,891 KB, plus 32,000 KB
    // gives 38,891 KB.
    EXPECT_EQ(need, (3000 * 2352 + 1023) / 1024 + 32000);
    const std::string noRoom = formatMessage(kMsgNoTempSpace, {settings.tempFolder, formatSizeKB(need)});
    // One KB short of what is needed.
    tempFreeKB = need - 1;
    slot = copyJob({0}, 1, -1);
    prompter.answers = {Answer::Cancel};
    EXPECT_FALSE(runner->start(slot));
    // The only question asked is the no-room one, with the folder and the formatted size filled
    // in.
    EXPECT_EQ(prompter.asked, std::vector<std::string>{noRoom});
    expectAllReleased();
    // Without an options window (headless) OK cannot make room either.
    prompter.asked.clear();
    EXPECT_FALSE(runner->start(slot));
    EXPECT_EQ(prompter.asked.size(), 1u);
    // OK opens the options; room made there lets the check pass on its second look.
    auto env = environment();
    int opened = 0;
    env.openTempOptions = [&] {
        ++opened;
        // Raising the room to exactly the need is enough for the second look to pass.
        tempFreeKB = need;
        return true;
    };
    // A new runner is built so that the changed environment, with openTempOptions set, takes
    // effect.
    runner = std::make_unique<JobRunner>(env);
    prompter.asked.clear();
    EXPECT_TRUE(runner->start(slot));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(prompter.asked.size(), 1u);
    runAll();
    EXPECT_EQ(table.run(slot).runStatus, kFinished);
    expectAllReleased();
}

// A blank source is no reason to fail: the disc prompt waits until a disc to copy is in,
// and its Cancel gives the start up quietly.
TEST_F(JobRunnerTest, ABlankSourceWaitsForADiscToCopy) {
    engine.drives[2].disc.discKind = 187;
    engine.drives[2].disc.usedSectors = 0;
    std::vector<std::pair<int32_t, std::string>> prompts;
    bool insert = true;
    auto env = environment();
    // Records each prompt and the disc kind wanted, checks that the prompt is for the reader, and
    // either puts in a 4000-sector data disc or declines.
    env.askForDisc = [&](int32_t, const DriveRecord& d, std::string_view prompt, int32_t wanted) {
        prompts.emplace_back(wanted, std::string(prompt));
        EXPECT_EQ(d.engineDrive, 2);
        if (!insert) return false;
        engine.drives[2].disc.discKind = 209;
        engine.drives[2].disc.usedSectors = 4000;
        return true;
    };
    runner = std::make_unique<JobRunner>(env);
    const int slot = copyJob({0});
    ASSERT_TRUE(runner->start(slot));
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].first, 2) << "a written disc is wanted";
    EXPECT_EQ(prompts[0].second, formatMessage(kMsgInsertCopySource, {letterLabel(drives[2])}));
    EXPECT_EQ(table.run(slot).jobSize, 4000) << "the disc put in is the one measured";
    runAll();
    EXPECT_EQ(table.run(slot).runStatus, kFinished);

    // With a blank again and insert off, the prompt appears a second time and its refusal ends the
    // start.
    engine.drives[2].disc.discKind = 187;
    insert = false;
    prompter.told.clear();
    EXPECT_FALSE(runner->start(slot));
    EXPECT_EQ(prompts.size(), 2u);
    EXPECT_TRUE(prompter.told.empty()) << "Cancel stops without a message";
    EXPECT_EQ(table.run(slot).runStatus, kNeverRun);
    expectAllReleased();
}

// The program's host over the runner: tbJob's state follows the run, and every drive whose
// status text a step changed is shown in the drive pane, once per change.
TEST_F(JobRunnerTest, JobHostShowsTheToolbarStateAndEachChangedDriveStatus) {
    // Supplies the fixture's timers and progress sink; it declines every disc prompt and accepts
    // name errors.
    struct Views final : JobViews {
        std::map<int32_t, FakeTimer>& timers;
        runtest::FakeProgress& bar;
        Views(std::map<int32_t, FakeTimer>& t, runtest::FakeProgress& p) : timers(t), bar(p) {}
        JobTimer& timer(int32_t slot) override { return timers[slot]; }
        ProgressSink& progress(int32_t) override { return bar; }
        bool askForDisc(int32_t, const DriveRecord&, std::string_view, int32_t) override { return false; }
        bool confirmNameErrors(const std::string&, bool) override { return true; }
    } views(timers, progress);
    std::vector<std::pair<int, std::string>> shown;
    QoBindings qo;
    // The last callback records each drive pane update together with the drive's status text at
    // that moment.
    RunnerParts parts{table, drives, engine, engine, write, nullptr, log, settings, qo, false, "VardoCD", {}, {}, {},
                      [&](int d) { shown.emplace_back(d, drives[size_t(d)].statusText); }};
    // The result message: what the drive pane shows while it is open.
    struct SeeingPrompter final : Prompter {
        // Appends the pane's latest shown text to each told message, so the final check can see
        // what the pane showed when the result was told.
        std::vector<std::pair<int, std::string>>& shown;
        std::vector<std::string> seen;
        explicit SeeingPrompter(std::vector<std::pair<int, std::string>>& s) : shown(s) {}
        void tell(std::string_view text, MessageIcon) override {
            seen.push_back(std::string(text) + " / " + (shown.empty() ? "" : shown.back().second));
        }
        Answer ask(std::string_view, Buttons, MessageIcon, Answer a) override { return a; }
    } seeing(shown);
    // Turned on so that a result message is told at the end of the job.
    settings.showResult = kOn;
    JobHost host(std::move(parts), views, seeing, clock, beeper);

    engine.drives[2].disc.discKind = 209;
    engine.drives[2].disc.usedSectors = 3000;
    const int slot = copyJob({0});
    EXPECT_EQ(host.toolbarState(slot), JobToolbar::Ready);
    ASSERT_TRUE(host.start(slot));
    EXPECT_EQ(host.toolbarState(slot), JobToolbar::Running);
    EXPECT_EQ(host.activeJobs(), 1);
    // A second pause resumes the job, so pause toggles between PausedOrQueued and Running.
    host.pause(slot);
    EXPECT_EQ(host.toolbarState(slot), JobToolbar::PausedOrQueued);
    host.pause(slot);
    EXPECT_EQ(host.toolbarState(slot), JobToolbar::Running);
    // Ticks the host directly, at most 200 times, while this slot's timer stays armed.
    for (int i = 0; i < 200 && timers[slot].active; ++i) {
        clock.now += timers[slot].interval;
        host.tick(slot);
    }
    EXPECT_EQ(table.run(slot).runStatus, kFinished);
    EXPECT_EQ(host.toolbarState(slot), JobToolbar::Ready);
    EXPECT_EQ(host.activeJobs(), 0);
    EXPECT_NE(host.statusLine(slot).find("作成済みディスク:1"), std::string::npos) << host.statusLine(slot);

    auto texts = [&](int d) {
        std::vector<std::string> out;
        for (const auto& [drive, text] : shown)
            if (drive == d) out.push_back(text);
        return out;
    };
    const auto source = texts(2), recorder = texts(0);
    EXPECT_NE(std::find(source.begin(), source.end(), "読み取り中"), source.end());
    EXPECT_NE(std::find(recorder.begin(), recorder.end(), "作成中"), recorder.end());
    ASSERT_FALSE(source.empty());
    ASSERT_FALSE(recorder.empty());
    EXPECT_EQ(source.back(), "") << "the source is cleared at the end";
    EXPECT_EQ(recorder.back(), "") << "and so is the recorder";
    // Consecutive entries for the same drive must differ, so an unchanged text is never shown
    // twice in a row.
    for (size_t i = 1; i < shown.size(); ++i)
        if (shown[i].first == shown[i - 1].first) {
            EXPECT_NE(shown[i].second, shown[i - 1].second) << "shown once per change";
        }
    EXPECT_TRUE(texts(1).empty()) << "a drive the job never touched is left alone";
    ASSERT_EQ(seeing.seen.size(), 1u);
    EXPECT_NE(seeing.seen[0].find("正常に終了しました"), std::string::npos) << seeing.seen[0];
    // The text after " / " is empty, so the pane's last update before the message cleared it.
    EXPECT_EQ(seeing.seen[0].substr(seeing.seen[0].size() - 3), " / ") << "the pane was cleared before the message";
}

TEST_F(JobRunnerTest, RobotJobLoadsFromTheBinAndRejectsAFailedDisc) {
    runtest::FakeRobot robot;
    // Gives each drive the robot slot engineDrive + 1.
    for (auto& d : drives) d.robotSlot = d.engineDrive + 1;
    for (auto& [n, d] : engine.drives) d.testDefault = 70;
    // testDefault becomes 17 on a drive after a load move and 70 after any other move.
    robot.onMoveDone = [&](int32_t drive, int32_t code) { engine.drives[drive].testDefault = code == QOROBO_LOAD ? 17 : 70; };
    // The same environment as the fixture's, except that a robot is given in place of nullptr.
    RunnerEnvironment env{table, drives, engine, engine, write, &robot, clock, prompter, beeper, log, settings, lock,
                          [this](int32_t) -> ProgressSink& { return progress; },
                          [this](int32_t slot) -> JobTimer& { return timers[slot]; },
                          [this](int32_t) { return std::make_unique<CountingTarget>(&treeFiles); },
                          [](const std::string&, bool) { return true; }, {}, false, "VardoCD"};
    runner = std::make_unique<JobRunner>(env);
    settings.countOnlyGood = kOn;
    const int slot = dataJob({0, 1}, 3, 2);
    // Drive 1 fails every pass, so with countOnlyGood on, only drive 0 can produce the three good
    // discs.
    write.driveEnd = [](const FakeWrite::Op&, int32_t drive) { return drive == 1 ? -27 : 1; };
    ASSERT_TRUE(runner->start(slot));
    runAll();
    const auto& run = table.run(slot);
    EXPECT_EQ(run.goodDiscs, 3);
    EXPECT_EQ(run.failedDiscs, 2);
    EXPECT_EQ(run.runStatus, kFinishedWithErrors);
    int loads = 0, unloads = 0, rejects = 0;
    for (auto& m : robot.moves) {
        loads += m.code == QOROBO_LOAD;
        unloads += m.code == QOROBO_UNLOAD;
        rejects += m.code == QOROBO_REJECT;
    }
    EXPECT_EQ(unloads, 3);
    EXPECT_EQ(rejects, 2);
    // Five loads, one for each disc handled, match the three good discs unloaded plus the two
    // failed ones rejected.
    EXPECT_EQ(loads, 5);
    EXPECT_EQ(robot.jobEvents, (std::vector<int32_t>{1, 2}));
    expectAllReleased();
}

}  // namespace
}  // namespace vardo::app
