/*
 * Tests the recorder rounds. judgeDisc takes a job, the disc's facts, a read result and an OSJ
 * list, and decides whether a loaded disc can be used and what status to show. RecorderRounds runs
 * one round across several recorders through prepare and finish. prepare is called repeatedly: it
 * returns kRoundCallAgain while it waits for drives or robot moves, and 0 once every active
 * recorder holds a usable disc. finish makes the round-end tray or robot moves. The fixture wires
 * a fake engine, robot, clock, beeper and prompter into RoundServices, and tests change the fakes
 * between calls to steer each case.
 */
#include "vardo/app/recorder_rounds.h"

#include <gtest/gtest.h>

#include "run_fakes.h"
#include "test_support.h"
#include "vardo/app/job_model.h"

namespace vardo::app {
namespace {

constexpr int32_t kBlankDisc = 187;

// A blank disc whose lead-in start packs the bytes 97, 27 and 1. discMakerCode turns this into
// "972701", the code matched against the OSJ lists below.
DiscFacts blankCdR() {
    DiscFacts f;
    f.discKind = kBlankDisc;
    f.medium = 5;
    f.trackCount = 1;
    f.freeSectors = 359847;
    f.leadInStart = 97 << 16 | 27 << 8 | 1;
    return f;
}

// A written disc of the given kind, with the given used and free sectors, for the appendable,
// closed and full cases.
DiscFacts written(int32_t kind, int32_t used, int32_t free = 0) {
    DiscFacts f;
    f.discKind = kind;
    f.medium = 5;
    f.trackCount = 0;  // no tracks to size in the description
    f.usedSectors = used;
    f.freeSectors = free;
    return f;
}

TEST(JudgeDisc, TableOfJobsMethodsAndDiscs) {
    struct Case {
        const char* what;
        int32_t kind, method, action;
        DiscFacts facts;
        int32_t result;
        int64_t reference;
        const char* osj;
        bool usable;
        std::string_view status;
    };
    // The columns are job kind, write method and action, then the disc facts, the read result and
    // reference size, the OSJ list, and the expected verdict. "OSJ listed" passes because
    // blankCdR's code 972701 is in the list; leaving it out makes the same disc unusable. An
    // appendable disc passes at the reference size 5000 and fails at 6000.
    const Case cases[] = {
        {"data, TAO, blank", 4, 2, 2, blankCdR(), 1, 0, "", true, "Ready/ブランク"},
        {"data, TAO, appendable, same size", 4, 1, 2, written(216, 5000), 1, 5000, "", true, "Ready/追記可能"},
        {"data, TAO, appendable, other size", 4, 2, 2, written(217, 6000), 1, 5000, "", false, "差異あり/追記可能"},
        {"data, TAO, mode 2 with room", 4, 2, 2, written(213, 5000, 100), 1, 5000, "", true, "Ready/追記可能"},
        {"data, TAO, mode 2 full", 4, 2, 2, written(213, 5000, 0), 1, 5000, "", false, "追記不可"},
        {"data, TAO, closed", 4, 2, 2, written(209, 5000), 1, 5000, "", false, "追記不可"},
        {"data, DAO, appendable", 4, 3, 2, written(216, 5000), 1, 5000, "", false, "非ブランク"},
        {"audio, blank", 5, 2, 2, blankCdR(), 1, 0, "", true, "Ready/ブランク"},
        {"audio, written", 5, 2, 2, written(162, 5000), 1, 5000, "", false, "非ブランク"},
        {"unreadable", 4, 2, 2, blankCdR(), -20, -1, "", false, "無効なディスク"},
        {"verify only, blank", 1, 3, 5, blankCdR(), 1, 0, "", false, "Ready/ブランク"},
        {"verify only, written", 1, 3, 5, written(209, 5000), 1, 5000, "", true, "Ready/書き込み"},
        {"OSJ listed", 5, 3, 2, blankCdR(), 1, 0, "972400\r\n972701\r\n", true, "Ready/ブランク"},
        {"OSJ not listed", 5, 3, 2, blankCdR(), 1, 0, "972400\r\n", false, "無効なOSJ"},
        {"OSJ of 0 never refused", 5, 3, 2, written(kBlankDisc, 0), 1, 0, "972400\r\n", true, "Ready/ブランク"},
    };
    for (const auto& c : cases) {
        JobRecord job;
        job.kind = c.kind;
        job.cdWriteMethod = c.method;
        job.action = c.action;
        const DiscVerdict v = judgeDisc(job, c.facts, c.result, c.reference, c.osj);
        EXPECT_EQ(v.usable, c.usable) << c.what;
        EXPECT_EQ(v.status, c.status) << c.what;
    }
    EXPECT_EQ(discMakerCode(97 << 16 | 27 << 8 | 1), "972701");
}

class RoundsTest : public ::testing::Test {
protected:
    // Sets up two recorders, each holding a blank CD-R with one track of that disc's free size.
    // Both are active in a run that starts in the preparing state.
    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            DriveRecord d;
            d.engineDrive = i;
            d.capabilities = 0x6;
            d.description = "REC" + std::to_string(i);
            drives.push_back(d);
            engine.drives[i].disc = blankCdR();
            engine.drives[i].tracks = {TrackFacts{1, 69, 0, 0, 359847}};
        }
        job.kind = 4;
        job.cdWriteMethod = 3;
        job.action = 2;
        run.activeRecorderCount = 2;
        run.activeRecorders = {0, 1};
        run.discNumber = 1;
        run.runStatus = kPreparingRound;
    }
    // Builds the object under test from the fixture's current state, so a test can change drives,
    // options or fakes before each make. Without a robot, the rounds work by trays alone.
    RecorderRounds make(bool withRobot) {
        RoundServices services{engine, engine, withRobot ? &robot : nullptr, clock, prompter, beeper, {}};
        return RecorderRounds(job, run, drives, services, options, 7);
    }
    // Gives each drive a robot slot one above its engine number and makes the fake robot change
    // what the drive answers. A load puts in the next queued disc, or a blank once the queue is
    // empty, and answers 17; any other move leaves the drive answering 70. The tests treat 17 as
    // ready and 70 as showing "Not ready".
    void manageByRobot() {
        for (auto& d : drives) d.robotSlot = d.engineDrive + 1;
        // The robot's moves change what the drives hold.
        robot.onMoveDone = [this](int32_t drive, int32_t code) {
            auto& d = engine.drives[drive];
            if (code == QOROBO_LOAD) {
                d.testDefault = 17;
                d.disc = nextDiscs.empty() ? blankCdR() : nextDiscs.front();
                if (!nextDiscs.empty()) nextDiscs.erase(nextDiscs.begin());
            } else {
                d.testDefault = 70;
            }
        };
    }
    // The robot's move codes, in the order they were issued.
    std::vector<int32_t> codes() const {
        std::vector<int32_t> out;
        for (auto& m : robot.moves) out.push_back(m.code);
        return out;
    }

    std::vector<DriveRecord> drives;
    JobRecord job;
    JobRun run;
    RoundOptions options;
    runtest::FakeEngine engine;
    runtest::FakeRobot robot;
    runtest::FakeClock clock;
    runtest::FakeBeeper beeper;
    test::ScriptedPrompter prompter;
    // Discs handed out by successive robot loads; an empty queue means a blank is loaded.
    std::vector<DiscFacts> nextDiscs;
};

// With both drives ready, one prepare call finishes the round. The run takes its medium, capacity
// and maker code from the discs; 359847 is blankCdR's free sector count.
TEST_F(RoundsTest, ManualBlanksAreReadyAtOnceAndDescribeTheRound) {
    auto rounds = make(false);
    EXPECT_EQ(rounds.prepare(), 0);
    for (auto& d : drives) {
        EXPECT_EQ(d.roundState, kRoundUsable);
        EXPECT_EQ(d.statusText, "Ready/ブランク");
    }
    EXPECT_EQ(run.targetMedium, 5);
    EXPECT_EQ(run.targetCapacity, 359847);
    EXPECT_EQ(run.mediaMakerCode, 97 << 16 | 27 << 8 | 1);
}

// Each prepare call adds 1000 ms to a not-ready drive's roundState, so after 59 calls it reads
// 59000. The 60th call beeps, moves the tray, counts a rejection and restarts the wait at 0, while
// the ready drive stays usable.
TEST_F(RoundsTest, ManualRecorderNotReadyForSixtySecondsGetsItsTrayOpened) {
    engine.drives[1].testDefault = 70;
    auto rounds = make(false);
    int32_t r = rounds.prepare();
    for (int i = 1; i < 59; ++i) {
        ASSERT_EQ(r, kRoundCallAgain);
        EXPECT_EQ(run.runStatus, kPreparingRobot);
        EXPECT_EQ(drives[1].statusText, "Not ready");
        r = rounds.prepare();
    }
    EXPECT_EQ(drives[1].roundState, 59000);
    EXPECT_TRUE(engine.drives[1].trayMoves.empty());
    EXPECT_EQ(rounds.prepare(), kRoundCallAgain);
    EXPECT_EQ(beeper.beeps, 1);
    EXPECT_EQ(engine.drives[1].trayMoves, (std::vector<int32_t>{int32_t(0x80000001u)}));
    EXPECT_EQ(drives[1].roundState, 0) << "the wait starts again";
    EXPECT_EQ(drives[1].rejectCount, 1);
    EXPECT_EQ(drives[0].roundState, kRoundUsable);

    // Once the drive answers ready, the round completes. A stop request is then honoured while a
    // drive is still waiting.
    engine.drives[1].testDefault = 17;
    EXPECT_EQ(rounds.prepare(), 0);
    run.stopRequested = -1;
    engine.drives[1].testDefault = 70;
    drives[1].roundState = 0;
    EXPECT_EQ(rounds.prepare(), kRoundStopped);
}

// With the option set, the first disc makes each drive move its tray twice, and five pauses of
// 1000 ms are taken.
TEST_F(RoundsTest, ClosesTraysByItselfOnTheFirstDiscWhenAsked) {
    options.closeTraysAfterSeconds = 5;
    auto rounds = make(false);
    EXPECT_EQ(rounds.prepare(), 0);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(engine.drives[i].trayMoves, (std::vector<int32_t>{int32_t(0x80000001u), int32_t(0x80000002u)}));
    EXPECT_EQ(std::count(clock.pauses.begin(), clock.pauses.end(), 1000), 5);
}

// Drive 0 holds a closed written disc this job cannot use, so the robot rejects it first, while
// drive 1 is empty. Both then get blanks, which gives the order REJECT, LOAD, LOAD.
TEST_F(RoundsTest, RobotRejectsALeftOverDiscThenLoadsBlanks) {
    manageByRobot();
    engine.drives[0].disc = written(209, 5000);  // a disc nobody took out
    engine.drives[1].testDefault = 70;            // empty
    auto rounds = make(true);
    int32_t r = rounds.prepare();
    for (int i = 0; i < 5 && r == kRoundCallAgain; ++i) r = rounds.prepare();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(codes(), (std::vector<int32_t>{QOROBO_REJECT, QOROBO_LOAD, QOROBO_LOAD}));
    EXPECT_EQ(robot.moves[0].drive, 0);
    for (auto& d : drives) EXPECT_EQ(d.statusText, "Ready/ブランク");
}

// Every loaded disc is refused, and the third refusal ends the round with no third reject move.
// This gives five moves and a reject count of three.
TEST_F(RoundsTest, ThreeRefusedDiscsInARowEndTheRoundAsARobotFailure) {
    manageByRobot();
    run.activeRecorderCount = 1;
    engine.drives[0].testDefault = 70;
    nextDiscs = {written(209, 1), written(209, 1), written(209, 1)};
    auto rounds = make(true);
    int32_t r = rounds.prepare();
    for (int i = 0; i < 20 && r == kRoundCallAgain; ++i) r = rounds.prepare();
    EXPECT_EQ(r, kRoundRobotFailed);
    EXPECT_EQ(codes(), (std::vector<int32_t>{QOROBO_LOAD, QOROBO_REJECT, QOROBO_LOAD, QOROBO_REJECT, QOROBO_LOAD}));
    EXPECT_EQ(drives[0].rejectCount, 3);
}

// After the two refused discs the queue is empty, so the third load brings a blank. The round then
// succeeds with two rejections on record.
TEST_F(RoundsTest, TwoRefusalsThenABlankStillMakesTheRound) {
    manageByRobot();
    run.activeRecorderCount = 1;
    engine.drives[0].testDefault = 70;
    nextDiscs = {written(209, 1), written(209, 1)};
    auto rounds = make(true);
    int32_t r = rounds.prepare();
    for (int i = 0; i < 20 && r == kRoundCallAgain; ++i) r = rounds.prepare();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(drives[0].rejectCount, 2);
}

// A move that reports failure, or a robot that refuses a load outright, ends preparation with
// kRoundRobotFailed. The second half rebuilds the robot and resets the run status, so that failure
// comes from the refusal alone.
TEST_F(RoundsTest, RobotMoveFailureOrRefusalEndsThePreparation) {
    manageByRobot();
    engine.drives[0].testDefault = engine.drives[1].testDefault = 70;
    robot.result[1] = QOROBO_MOVE_FAILED;
    auto rounds = make(true);
    int32_t r = rounds.prepare();
    for (int i = 0; i < 5 && r == kRoundCallAgain; ++i) r = rounds.prepare();
    EXPECT_EQ(r, kRoundRobotFailed);

    robot = {};
    manageByRobot();
    robot.refuseCode[QOROBO_LOAD] = 1;
    run.runStatus = kPreparingRound;
    auto again = make(true);
    EXPECT_EQ(again.prepare(), kRoundRobotFailed);
}

// Option 0 opens no tray and option 1 opens every tray. Option 2 opens only the tray of the drive
// that worked (drive 0) and leaves the failed drive 1 closed.
TEST_F(RoundsTest, ManualRoundEndOpensTraysByTheOption) {
    drives[0].usage = int32_t(DriveUsage::Working);
    drives[1].usage = int32_t(DriveUsage::Failed);
    struct Case {
        int32_t option;
        size_t opened0, opened1;
    };
    for (auto c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{2, 1, 0}}) {
        engine.drives[0].trayMoves.clear();
        engine.drives[1].trayMoves.clear();
        options.roundEndTrays = c.option;
        EXPECT_EQ(make(false).finish(), 0);
        EXPECT_EQ(engine.drives[0].trayMoves.size(), c.opened0) << "option " << c.option;
        EXPECT_EQ(engine.drives[1].trayMoves.size(), c.opened1) << "option " << c.option;
    }
}

// Without printing, a working drive's disc is unloaded, a failed drive's disc is rejected, and
// every status is cleared.
TEST_F(RoundsTest, RobotRoundEndUnloadsGoodRejectsFailedAndPrints) {
    manageByRobot();
    drives[0].usage = int32_t(DriveUsage::Working);
    drives[1].usage = int32_t(DriveUsage::Failed);
    EXPECT_EQ(make(true).finish(), 0);
    EXPECT_EQ(codes(), (std::vector<int32_t>{QOROBO_UNLOAD, QOROBO_REJECT}));
    for (auto& d : drives) EXPECT_EQ(d.statusText, "");

    // Printing with an accumulator: the first good disc to the printer, the next to the accumulator.
    robot.moves.clear();
    drives[1].usage = int32_t(DriveUsage::Working);
    job.printDiscFace = -1;
    options.robotHasPrinter = true;
    robot.accumulator = 5;
    auto printing = make(true);
    EXPECT_EQ(printing.finish(), 0);
    EXPECT_EQ(codes(), (std::vector<int32_t>{QOROBO_TO_PRINTER, QOROBO_TO_ACCUMULATOR}));
    // Both discs pass the printer: a label each, counted once.
    EXPECT_EQ(printing.takeDiscsSentToPrinter(), 2);
    EXPECT_EQ(printing.takeDiscsSentToPrinter(), 0);

    // A printer that prints in one call: the robot prints, the program has no label to print.
    robot.moves.clear();
    // With these features, each disc goes through QOROBO_MOVE_AND_PRINT. The prints are counted in
    // run.printCount, and nothing is left for takeDiscsSentToPrinter.
    for (auto& d : drives) d.robotFeatures = 16;
    auto oneCall = make(true);
    EXPECT_EQ(oneCall.finish(), 0);
    EXPECT_EQ(codes(), (std::vector<int32_t>{QOROBO_MOVE_AND_PRINT, QOROBO_MOVE_AND_PRINT}));
    EXPECT_EQ(run.printCount, 2);
    EXPECT_EQ(oneCall.takeDiscsSentToPrinter(), 0);
}

// With no accumulator, the printer must finish before the round can end. While the robot answers
// 2, finish returns 5000, holds the printer and shows the printing status. Once it answers 1,
// finish returns 0 and releases the printer. The disc is sent to the printer only on the first
// call.
TEST_F(RoundsTest, WithoutAnAccumulatorTheJobWaitsForThePrinter) {
    manageByRobot();
    run.activeRecorderCount = 1;
    drives[0].usage = int32_t(DriveUsage::Working);
    job.printDiscFace = -1;
    options.robotHasPrinter = true;
    robot.accumulator = 0;
    robot.printingAnswer = 2;
    auto rounds = make(true);
    EXPECT_EQ(rounds.finish(), 5000);
    EXPECT_EQ(rounds.takeDiscsSentToPrinter(), 1);
    EXPECT_TRUE(rounds.holdsPrinter());
    EXPECT_EQ(drives[0].statusText, "印刷中");
    EXPECT_EQ(run.runStatus, kRoundEndPrinter);
    EXPECT_EQ(rounds.finish(), 5000);
    robot.printingAnswer = 1;
    EXPECT_EQ(rounds.finish(), 0);
    EXPECT_FALSE(rounds.holdsPrinter());
    EXPECT_EQ(codes(), (std::vector<int32_t>{QOROBO_TO_PRINTER}));
}

// A refused unload and a failed move both make finish return -1.
TEST_F(RoundsTest, RobotRoundEndFailures) {
    manageByRobot();
    drives[0].usage = drives[1].usage = int32_t(DriveUsage::Working);
    robot.refuseCode[QOROBO_UNLOAD] = 1;
    EXPECT_EQ(make(true).finish(), -1);
    for (auto& d : drives) EXPECT_EQ(d.statusText, "") << "statuses are cleared";
    robot.refuseCode.clear();
    robot.result[1] = QOROBO_MOVE_FAILED;
    EXPECT_EQ(make(true).finish(), -1);
}

// With the fake's defaults, no tray moves happen. Once the answers change, both drives get the
// same pair of tray moves. Drive 1 answers not ready twice before it is ready, which makes the
// rounds wait in 1000 ms steps.
TEST_F(RoundsTest, ReloadAfterTestOnlyForDrivesThatForgetTheTest) {
    auto rounds = make(false);
    rounds.reloadAfterTest();
    EXPECT_TRUE(engine.drives[0].trayMoves.empty());
    engine.drives[0].testRemember = 23;
    engine.drives[1].testAnswers = {70, 70, 17};
    rounds.reloadAfterTest();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(engine.drives[i].trayMoves, (std::vector<int32_t>{1, int32_t(0x80000002u)}));
    EXPECT_GE(std::count(clock.pauses.begin(), clock.pauses.end(), 1000), 4) << "1 s steps until the second is ready";
}

}  // namespace
}  // namespace vardo::app
