/*
 * Pins the decisions the job runner takes, with no engine or robot behind them. Covered are the
 * passes a disc goes through for each action and verify interval, and when a pass outcome ends the
 * disc. Then the operation flags of a pass, the recorders each round uses, the job's end status
 * and log texts, clashes with other jobs, and per-job counting of the packet-writing lock. Each
 * test is a table of cases or a short trace.
 */
#include "vardo/app/runner_decisions.h"

#include <gtest/gtest.h>

#include "vardo/app/drive_manager.h"
#include "vardo/app/job_model.h"

namespace vardo::app {
namespace {

TEST(RunnerDecisions, PassesOfEveryActionOverADisc) {
    // The passes a disc goes through when every pass ends well.
    struct Case {
        int32_t action, verify, disc;
        std::vector<Pass> passes;
    };
    // Actions 0 to 5 give Test, Test+Write, Write, Test+Write+Verify, Write+Verify and Verify. A
    // verify value v verifies disc d when d - 1 is a multiple of v + 1: v 2 verifies discs 1, 4
    // and 7, v 4 verifies 11 but not 10, and v 0 verifies every disc.
    const Case cases[] = {
        {0, 0, 1, {Pass::Test}},
        {1, 0, 1, {Pass::Test, Pass::Write}},
        {2, 0, 1, {Pass::Write}},
        {3, 0, 1, {Pass::Test, Pass::Write, Pass::Verify}},
        {4, 0, 1, {Pass::Write, Pass::Verify}},
        {5, 0, 1, {Pass::Verify}},
        // Every third disc: 1, 4, 7 are verified.
        {3, 2, 1, {Pass::Test, Pass::Write, Pass::Verify}},
        {3, 2, 2, {Pass::Test, Pass::Write}},
        {3, 2, 3, {Pass::Test, Pass::Write}},
        {3, 2, 4, {Pass::Test, Pass::Write, Pass::Verify}},
        {4, 2, 7, {Pass::Write, Pass::Verify}},
        {4, 4, 11, {Pass::Write, Pass::Verify}},
        {4, 4, 10, {Pass::Write}},
    };
    for (const auto& c : cases) {
        std::vector<Pass> got;
        // Every outcome here is unstopped, with counts 2 and 0, so only the action, verify value
        // and disc number steer the walk.
        for (Pass p = firstPass(c.action); p != Pass::None;) {
            got.push_back(p);
            p = nextPass(c.action, c.verify, c.disc, PassOutcome{p, false, 2, 0});
        }
        EXPECT_EQ(got, c.passes) << "action " << c.action << " verify " << c.verify << " disc " << c.disc;
    }
}

TEST(RunnerDecisions, FailuresAndStopEndTheDisc) {
    struct Case {
        int32_t action;
        PassOutcome done;
        Pass next;
    };
    // The bool in PassOutcome is the stop, and it ends the disc. A zero third field ends it too,
    // even with no failures, while 1 and 1 lets the next pass run. Action 0 ends after its test,
    // and the verify case here ends the disc.
    const Case cases[] = {
        // A recorder that failed its test is left out; the others still write, or their
        // blank discs would count as made.
        {3, {Pass::Test, false, 1, 1}, Pass::Write},
        {1, {Pass::Test, false, 1, 1}, Pass::Write},
        {3, {Pass::Test, false, 0, 2}, Pass::None},
        {0, {Pass::Test, false, 1, 1}, Pass::None},
        {3, {Pass::Test, true, 1, 0}, Pass::None},
        {3, {Pass::Test, false, 0, 0}, Pass::None},
        {4, {Pass::Write, false, 1, 1}, Pass::Verify},  // one good disc is verified
        {4, {Pass::Write, false, 0, 2}, Pass::None},
        {4, {Pass::Write, true, 2, 0}, Pass::None},
        {3, {Pass::Verify, false, 2, 0}, Pass::None},
    };
    for (const auto& c : cases) EXPECT_EQ(nextPass(c.action, 0, 1, c.done), c.next) << int(c.done.pass);
}

TEST(RunnerDecisions, OperationFlags) {
    struct Case {
        OpFlagInput in;
        int32_t flags;
    };
    // Across these rows, Test adds 1 and Verify adds 128. Write methods 1 and 2 add 16, methods 3
    // and 4 add 32, methods 1 and 3 add 8, and methods 2 and 4 add 4. The first bool adds 0x100
    // and the second 0x2000. 2048-byte blocks add nothing, 2336 adds 0x10000 and 2352 adds
    // 0x20000.
    const Case cases[] = {
        {{Pass::Test, false, false, 1, 2048}, 1 | 16 | 8},
        {{Pass::Write, false, false, 2, 2048}, 16 | 4},
        {{Pass::Write, true, true, 3, 2048}, 0x100 | 0x2000 | 32 | 8},
        {{Pass::Verify, true, false, 4, 2048}, 128 | 0x100 | 32 | 4},
        {{Pass::Write, false, false, 3, 2336}, 32 | 8 | 0x10000},
        {{Pass::Write, false, false, 3, 2352}, 32 | 8 | 0x20000},
    };
    for (const auto& c : cases) EXPECT_EQ(opFlags(c.in), c.flags) << int(c.in.pass) << "/" << c.in.writeMethod;
    // A zero first or third argument gives false in these cases.
    EXPECT_TRUE(useUnderrunProtection(1, 3, 8192));
    EXPECT_TRUE(useUnderrunProtection(2, 1, 8192));
    EXPECT_FALSE(useUnderrunProtection(2, 2, 8192));
    EXPECT_FALSE(useUnderrunProtection(1, 1, 0));
    EXPECT_FALSE(useUnderrunProtection(0, 1, 8192));
}

TEST(RunnerDecisions, RoundsOfFiveCopiesOnTwoRecorders) {
    std::vector<int32_t> rounds;
    int32_t good = 0;
    // Trace: 5 left on 2 recorders uses 2, 3 left uses 2, 1 left uses 1, and at 5 good nothing is
    // left, so the rounds are 2, 2, 1.
    for (int32_t left = discsRemaining(5, 0, 0, false); left > 0; left = discsRemaining(5, good, 0, false)) {
        rounds.push_back(activeRecorderCount(left, 2));
        good += rounds.back();
    }
    EXPECT_EQ(rounds, (std::vector<int32_t>{2, 2, 1}));
    // With false, both good and failed discs count against the copies, 3 - 1 - 1 = 1. The answer
    // does not go below zero: 3 - 3 - 2 gives 0.
    EXPECT_EQ(discsRemaining(3, 1, 1, false), 1);
    EXPECT_EQ(discsRemaining(3, 1, 1, true), 2) << "counting only good discs makes up for the failed one";
    EXPECT_EQ(discsRemaining(3, 3, 2, false), 0);
}

TEST(RunnerDecisions, ResultsAndTheirTexts) {
    struct Case {
        int32_t good, failed;
        bool stopped, error;
        int32_t status, code;
    };
    // Stop wins over error, and error wins over the counts. With neither, all good gives 109, a
    // mix gives 202 and none good gives 311.
    const Case cases[] = {
        {3, 0, false, false, kFinished, 109},       {2, 1, false, false, kFinishedWithErrors, 202},
        {0, 3, false, false, kFailed, 311},         {1, 0, false, true, kFailed, 312},
        {1, 0, true, false, kStoppedByOperator, 201}, {0, 0, true, true, kStoppedByOperator, 201},
    };
    for (const auto& c : cases) {
        const JobEnd end = jobEnd(c.good, c.failed, c.stopped, c.error);
        EXPECT_EQ(end.runStatus, c.status);
        EXPECT_EQ(end.logCode, c.code);
    }
    // The failed and still-to-make parts appear only when non-zero, and the progress line drops a
    // zero failed count the same way.
    EXPECT_EQ(finalLogLine(2, "正常に終了しました", 3, 0, 0), "ジョブ2 正常に終了しました<<<<<<<作成済みディスク:3>>>>>>>");
    EXPECT_EQ(finalLogLine(1, "x", 1, 2, 3), "ジョブ1 x<<<<<<<作成済みディスク:1, 失敗ディスク:2, 作成するディスク:3>>>>>>>");
    EXPECT_EQ(progressLine("実行中", 1, 0, 2), "実行中 (作成済みディスク:1, 作成するディスク:2)");
    EXPECT_EQ(jobEventText("1枚目 開始", 4), "1枚目 開始   ジョブ4");
}

TEST(RunnerDecisions, CollisionsWithOtherJobs) {
    std::vector<DriveRecord> drives(4);
    drives[0].hostAdapter = 0;
    drives[1].hostAdapter = 0;
    drives[2].hostAdapter = 1;
    drives[3].hostAdapter = 2;
    // A reader of 0 or more makes a copy job with that source; otherwise the job is a data job
    // with no reader.
    auto job = [](std::vector<int32_t> recorders, int32_t reader = -1) {
        JobRecord j;
        j.kind = reader >= 0 ? int32_t(JobKind::Copy) : int32_t(JobKind::Data);
        j.reader = reader;
        j.recorderCount = int32_t(recorders.size());
        for (size_t i = 0; i < recorders.size(); ++i) j.recorders[i] = recorders[i];
        return j;
    };
    // Drives 0 and 1 share host adapter 0; the running job holds drive 0, and the copy holds
    // recorder 3 and source 2.
    const JobRecord running = job({0}), copy = job({3}, 2);
    const JobRecord* others[] = {&running, &copy};
    EXPECT_EQ(startCollision(job({0, 2}), others, drives), StartCollision::SharedDrive);
    EXPECT_EQ(startCollision(job({1}), others, drives), StartCollision::SharedBus);
    EXPECT_EQ(startCollision(job({2}), others, drives), StartCollision::SharedDrive) << "the copy's source counts";
    EXPECT_EQ(startCollision(job({1}), std::span<const JobRecord* const>{}, drives), StartCollision::None);
    // The reader is included, the list comes back sorted, and drive 1, both reader and recorder,
    // appears once.
    EXPECT_EQ(jobDrives(job({3, 1}, 1)), (std::vector<int32_t>{1, 3}));
}

TEST(RunnerDecisions, PacketWritingLockIsCountedPerJob) {
    PacketWritingLock lock;
    lock.release(1);  // a job refused before it took the lock gives nothing back
    EXPECT_EQ(lock.count(), 0);
    EXPECT_TRUE(lock.take(1));
    EXPECT_TRUE(lock.take(2));
    // A second take by job 2 leaves the count at 2, so it counts jobs, not takes.
    EXPECT_TRUE(lock.take(2));
    EXPECT_EQ(lock.count(), 2);
    lock.release(3);
    EXPECT_EQ(lock.count(), 2) << "a job that never took it cannot release another's count";
    // After job 2's two releases only job 1 holds the lock.
    lock.release(2);
    lock.release(2);
    EXPECT_EQ(lock.count(), 1);
    EXPECT_TRUE(lock.holds(1));
}

}  // namespace
}  // namespace vardo::app
