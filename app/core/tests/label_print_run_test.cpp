/*
 * Drives runPrintOnly and runPrintJob against a fake clock, a scripted prompter and a fake robot.
 * PrintRig wires LabelPrintHooks to record each printed (creation, round) pair and each status
 * line, to fail prints on request and to report the stop flag. The tests then check the prints,
 * robot move codes, job events and pauses.
 */
#include <gtest/gtest.h>

#include "run_fakes.h"
#include "vardo/app/label_print_run.h"

namespace vardo::app {
namespace {

using runtest::FakeClock;
using runtest::FakeRobot;

struct Scripted : Prompter {
    Answer answer = Answer::Ok;
    std::vector<std::string> asked;
    void tell(std::string_view, MessageIcon) override {}
    // Records every question and gives all of them the same answer.
    Answer ask(std::string_view t, Buttons, MessageIcon, Answer) override {
        asked.emplace_back(t);
        return answer;
    }
};

struct PrintRig {
    FakeClock clock;
    Scripted prompter;
    FakeRobot robot;
    std::vector<std::pair<int32_t, int32_t>> printed;  // creation, round
    std::vector<std::string> statuses;
    bool stop = false;
    bool printFails = false;
    // The hooks' lambdas capture this, so a PrintRig must stay where it was built; a copy would
    // still write into the original.
    LabelPrintHooks hooks{clock, prompter,
                          [this](int32_t c, int32_t r) {
                              printed.emplace_back(c, r);
                              return !printFails;
                          },
                          [this](std::string_view s) { statuses.emplace_back(s); }, [this] { return stop; }};
    // Returns the robot's move codes in the order the moves were made.
    std::vector<int32_t> codes() const {
        std::vector<int32_t> out;
        for (const auto& m : robot.moves) out.push_back(m.code);
        return out;
    }
};

TEST(LabelPrintRun, AloneWithTheRobotLoadsPrintsWaitsAndUnloadsEachCopy) {
    PrintRig run;
    run.robot.printingAnswer = 1;
    // Two copies with the robot on drive 3, set 1: each copy makes move 1000 then move 700, and
    // the job events run 1 then 2.
    EXPECT_EQ(runPrintOnly(2, false, {&run.robot, 3, 1}, run.hooks), PrintRunResult::Done);
    EXPECT_EQ(run.printed, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 1}}));
    EXPECT_EQ(run.codes(), (std::vector<int32_t>{1000, 700, 1000, 700}));
    EXPECT_EQ(run.robot.moves[0].drive, 3);
    EXPECT_EQ(run.robot.moves[0].set, 1);
    EXPECT_EQ(run.robot.jobEvents, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(run.statuses.front(), "ディスク1をプリンタにロードします");
    EXPECT_NE(std::find(run.statuses.begin(), run.statuses.end(), "印刷中 2 / 2"), run.statuses.end());
    EXPECT_NE(std::find(run.statuses.begin(), run.statuses.end(), "ディスク2をプリンタからアンロードします"),
              run.statuses.end());
    EXPECT_EQ(run.statuses.back(), "正常に終了しました。");
}

TEST(LabelPrintRun, AloneWithoutRobotPausesBeforeEachCopyAndCancelStops) {
    PrintRig run;
    run.prompter.answer = Answer::Cancel;
    // Without a robot, a question comes before each copy; cancelling the first one prints nothing
    // and ends the run as Stopped.
    EXPECT_EQ(runPrintOnly(3, true, {}, run.hooks), PrintRunResult::Stopped);
    EXPECT_TRUE(run.printed.empty());
    EXPECT_EQ(run.prompter.asked, std::vector<std::string>{"コピー1を印刷する準備をしてください。"});
    EXPECT_EQ(run.statuses.back(), "ユーザによって操作が中断されました。");

    PrintRig zero;  // 0 copies print one
    EXPECT_EQ(runPrintOnly(0, false, {}, zero.hooks), PrintRunResult::Done);
    EXPECT_EQ(zero.printed.size(), 1u);
}

TEST(LabelPrintRun, StopDuringThePrinterWaitEndsAfterThatCopyAndTellsTheRobot) {
    PrintRig run;
    run.robot.printingAnswer = 2;  // the printer never finishes by itself
    // The stop flag is raised inside a pause once the clock reaches 6000 ms, so it arrives during
    // the first copy's wait.
    run.clock.onPause = [&] {
        if (run.clock.now >= 6000) run.stop = true;
    };
    EXPECT_EQ(runPrintOnly(5, false, {&run.robot, 0, 0}, run.hooks), PrintRunResult::Stopped);
    EXPECT_EQ(run.printed.size(), 1u);
    // A stopped run sends event 3 where a finished run sends 2.
    EXPECT_EQ(run.robot.jobEvents, (std::vector<int32_t>{1, 3}));
}

TEST(LabelPrintRun, InAJobEachLabelTakesTheNextPrintCountAndTheRoundsId) {
    PrintRig run;
    int32_t printCount = 4;
    // With printCount at 4, three labels print as creations 5, 6 and 7 with round 7, and
    // printCount is left at 7.
    EXPECT_EQ(runPrintJob(3, printCount, 7, {&run.robot, 1, 0}, run.hooks), PrintRunResult::Done);
    EXPECT_EQ(printCount, 7);
    EXPECT_EQ(run.printed, (std::vector<std::pair<int32_t, int32_t>>{{5, 7}, {6, 7}, {7, 7}}));
    // Out of the printer after each label, the next one in between.
    EXPECT_EQ(run.codes(), (std::vector<int32_t>{700, 600, 700, 600, 700}));
    EXPECT_EQ(run.statuses.front(), "印刷中 1 / 3");
    // A good print waits 10 s for the page before the robot is asked.
    EXPECT_EQ(run.clock.pauses.front(), 10000);
}

TEST(LabelPrintRun, InAJobAFailedPrintSkipsTheWaitAndARobotFailureEnds) {
    PrintRig run;
    run.printFails = true;
    int32_t printCount = 0;
    // A failed print still counts: printCount ends at 2 and the run ends as Done.
    EXPECT_EQ(runPrintJob(2, printCount, 1, {&run.robot, 1, 0}, run.hooks), PrintRunResult::Done);
    EXPECT_EQ(printCount, 2);
    for (int32_t ms : run.clock.pauses) EXPECT_NE(ms, 10000);

    PrintRig broken;
    // Setting the robot's result[1] to 4 ends the run as RobotFailed after one print.
    broken.robot.result[1] = 4;
    printCount = 0;
    EXPECT_EQ(runPrintJob(2, printCount, 1, {&broken.robot, 1, 0}, broken.hooks), PrintRunResult::RobotFailed);
    EXPECT_EQ(broken.printed.size(), 1u);
}

}  // namespace
}  // namespace vardo::app
