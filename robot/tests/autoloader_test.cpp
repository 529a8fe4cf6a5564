/*
 * Exercises Autoloader against the fake loader, disc maker and clock, advancing the fake clock by
 * hand so move and print timings can be checked to the millisecond. SetUp builds a setup with two
 * sets and two drives. A test may adjust that setup, then calls make(), which builds the
 * autoloader from the setup as it stands at that moment. Moves are posted with post() and followed
 * with check(). Results are read from the fake loader's map, discIn(), the bin counts, and the
 * files in the set's output and reject folders.
 */
#include "autoloader.h"

#include <gtest/gtest.h>
#include <functional>
#include <unistd.h>

#include "fakes.h"
#include "qorobo.h"

namespace qorobo {
namespace {

namespace fs = std::filesystem;
using test::contents;

class AutoloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id and the test name, so different runs and tests
        // never share bins. The folder is removed before and after each test.
        folder = fs::temp_directory_path() / ("qorobo-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        setup.folder = folder;
        setup.moveMs = 3000;
        setup.printMs = 10000;
        // Set A holds five cdr blanks and set B none, so a load from set index 1 exercises the
        // empty bin.
        setup.sets = {RobotSet{"A", 5, "cdr", {}, {}, {}, false, {}}, RobotSet{"B", 0, "cdrw", {}, {}, {}, false, {}}};
        // Engine drive 1 is not part of the robot: drives 0 and 2 sit in slots 1 and 2 at
        // addresses {1,0} and {1,1}.
        setup.drives = {RobotDrive{0, 1, "rec0", 1, {1, 0}}, RobotDrive{2, 2, "rec2", 1, {1, 1}}};
    }
    void TearDown() override { fs::remove_all(folder); }

    // Replaces any earlier autoloader, so a test can change the setup and call make() again.
    Autoloader& make() {
        robot = std::make_unique<Autoloader>(setup, loader, maker, clock);
        return *robot;
    }
    // Runs a move to its end and gives CheckMoveDisc's final answer.
    int finish(Autoloader& r, int drive) {
        // Polls every 250 ms of fake time, at most 100 times (25 s), which is enough for the 3 s
        // moves and for waits on a 10 s print.
        for (int i = 0; i < 100 && r.check(drive) == QOROBO_MOVE_RUNNING; ++i) clock.now += 250;
        return r.check(drive);
    }

    fs::path folder;
    RobotSetup setup;
    test::FakeLoader loader;
    test::FakeMaker maker;
    test::FakeClock clock;
    std::unique_ptr<Autoloader> robot;
};

TEST_F(AutoloaderTest, LoadPutsABlankInTheDriveAndUnloadFilesItInTheOutputBin) {
    auto& r = make();
    ASSERT_EQ(r.post(0, QOROBO_LOAD, 0), 1);
    // One millisecond before moveMs (3000) elapses, the move is still running. The disc reaches
    // the drive only when the move completes.
    clock.now += 2999;
    EXPECT_EQ(r.check(0), QOROBO_MOVE_RUNNING);
    EXPECT_TRUE(loader.loaded.empty()) << "the disc reached the drive before the arm did";
    clock.now += 1;
    EXPECT_EQ(r.check(0), QOROBO_MOVE_DONE);
    ASSERT_EQ(loader.loaded.count({1, 0}), 1u);
    const fs::path disc = loader.loaded[{1, 0}];
    EXPECT_EQ(contents(disc), "cdr");
    EXPECT_EQ(r.setup().sets[0].inputCount, 4) << "the blank came out of the input bin";
    EXPECT_EQ(r.discIn(0), disc);

    ASSERT_EQ(r.post(0, QOROBO_UNLOAD, 0), 1);
    EXPECT_EQ(finish(r, 0), QOROBO_MOVE_DONE);
    EXPECT_TRUE(loader.loaded.empty());
    EXPECT_FALSE(fs::exists(disc));
    // The first set's bins live under set-1; the unloaded disc file ends up in its output folder.
    ASSERT_EQ(fs::directory_iterator(folder / "set-1" / "output")->path().extension(), ".disc");
    EXPECT_TRUE(r.discIn(0).empty());
}

TEST_F(AutoloaderTest, AStackHandsOutMastersAndBlanksInOrderAndTellsWhenItIsEmpty) {
    setup.sets[0].stacked = true;
    // The stack holds a master file and then one blank (an empty path), and stream loads take them
    // in that order.
    setup.sets[0].stack = {"/discs/master.disc", {}};
    auto& r = make();
    std::vector<std::string> loaded;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(r.post(0, QOROBO_LOAD_STREAM, 0), 1);
        ASSERT_EQ(finish(r, 0), QOROBO_MOVE_DONE);
        loaded.push_back(contents(r.discIn(0)));
        ASSERT_EQ(r.post(0, QOROBO_UNLOAD, 0), 1);
        ASSERT_EQ(finish(r, 0), QOROBO_MOVE_DONE);
    }
    EXPECT_EQ(loaded, (std::vector<std::string>{"master.disc", "cdr"}));
    // A stream load from the empty bin says so and leaves the drive empty; a job's load fails.
    ASSERT_EQ(r.post(0, QOROBO_LOAD_STREAM, 0), 1);
    EXPECT_EQ(finish(r, 0), QOROBO_MOVE_BIN_EMPTY);
    EXPECT_TRUE(r.discIn(0).empty());
    ASSERT_EQ(r.post(0, QOROBO_LOAD, 0), 1);
    EXPECT_EQ(finish(r, 0), QOROBO_MOVE_FAILED);
}

TEST_F(AutoloaderTest, RefusesMovesItCannotStart) {
    auto& r = make();
    EXPECT_EQ(r.post(1, QOROBO_LOAD, 0), 0) << "drive 1 is not in the robot";
    EXPECT_EQ(r.post(0, QOROBO_LOAD, 2), 0) << "there is no third set";
    EXPECT_EQ(r.post(0, QOROBO_LOAD, -1), 0);
    EXPECT_EQ(r.post(0, 999, 0), 0);
    ASSERT_EQ(r.post(0, QOROBO_LOAD, 0), 1);
    // Only one move at a time: the arm is still busy with drive 0's load.
    EXPECT_EQ(r.post(0, QOROBO_UNLOAD, 0), 0) << "a second move while the arm is busy";
    EXPECT_EQ(r.check(1), QOROBO_MOVE_FAILED);
}

TEST_F(AutoloaderTest, FailuresEndTheMoveWithFour) {
    struct Case {
        const char* what;
        std::function<void(Autoloader&)> arrange;
        int set;
    };
    const std::vector<Case> cases = {
        {"injected failure", [](Autoloader& r) { r.faults().failMoves[0] = 1; }, 0},
        {"empty input bin", [](Autoloader&) {}, 1},
        {"drive service refuses the disc", [this](Autoloader&) { loader.refuseLoads = true; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake loader is reset between cases so that one case's refusal flag never reaches the
        // next.
        loader = {};
        auto& r = make();
        c.arrange(r);
        ASSERT_EQ(r.post(0, QOROBO_LOAD, c.set), 1);
        EXPECT_EQ(finish(r, 0), QOROBO_MOVE_FAILED);
        EXPECT_EQ(r.check(0), QOROBO_MOVE_FAILED) << "a failure stays visible to later polls";
        EXPECT_FALSE(r.lastError(0).empty());
        EXPECT_TRUE(r.discIn(0).empty());
    }
    // A disc the drive refused is not lost: it lies in the reject bin.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "set-1" / "reject"), fs::directory_iterator{}), 1);
}

TEST_F(AutoloaderTest, InjectedFailureIsUsedUpAndTheNextMoveWorks) {
    auto& r = make();
    r.faults().failMoves[0] = 1;
    ASSERT_EQ(r.post(0, QOROBO_LOAD, 0), 1);
    EXPECT_EQ(finish(r, 0), QOROBO_MOVE_FAILED);
    ASSERT_EQ(r.post(0, QOROBO_LOAD, 0), 1);
    EXPECT_EQ(finish(r, 0), QOROBO_MOVE_DONE);
    EXPECT_EQ(r.post(0, QOROBO_LOAD, 0), 1);
    // A load into a drive that already holds a disc is accepted when posted, but the move then
    // fails.
    EXPECT_EQ(finish(r, 0), QOROBO_MOVE_FAILED) << "a drive that holds a disc cannot take another";
}

TEST_F(AutoloaderTest, RefusedDiscFaultHandsOutTheTemplateThenBlanksAgain) {
    setup.refusedTemplate = "written.disc";
    auto& r = make();
    // With refusedDiscs = 1, the first load hands out the refusedTemplate file, which FakeMaker
    // records by its name. The second load gets a normal blank.
    r.faults().refusedDiscs = 1;
    std::vector<std::string> got;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(r.post(0, QOROBO_LOAD, 0), 1);
        ASSERT_EQ(finish(r, 0), QOROBO_MOVE_DONE);
        got.push_back(contents(r.discIn(0)));
        ASSERT_EQ(r.post(0, QOROBO_REJECT, 0), 1);
        ASSERT_EQ(finish(r, 0), QOROBO_MOVE_DONE);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"written.disc", "cdr"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "set-1" / "reject"), fs::directory_iterator{}), 2);
}

TEST_F(AutoloaderTest, AccumulatorFeedsThePrinterAndEveryDiscEndsInTheOutputBin) {
    auto& r = make();
    for (int d : {0, 2}) {
        ASSERT_EQ(r.post(d, QOROBO_LOAD, 0), 1);
    }
    ASSERT_EQ(finish(r, 0), QOROBO_MOVE_DONE);
    ASSERT_EQ(finish(r, 2), QOROBO_MOVE_DONE);
    EXPECT_EQ(r.printing(), 1);
    // The setup sets no accumulator capacity, and the test expects room for 10.
    EXPECT_EQ(r.accumulatorRoom(), 10);
    ASSERT_EQ(r.post(0, QOROBO_TO_PRINTER, 0), 1);
    // Drive 0's disc goes straight to the idle printer, while drive 2's disc waits in the
    // accumulator. printing() therefore reports 2 while one disc is gathered.
    ASSERT_EQ(r.post(2, QOROBO_TO_ACCUMULATOR, 0), 1);
    ASSERT_EQ(finish(r, 0), QOROBO_MOVE_DONE);
    ASSERT_EQ(finish(r, 2), QOROBO_MOVE_DONE);
    EXPECT_EQ(r.accumulated(), 1u);
    EXPECT_EQ(r.printing(), 2);
    clock.now += 10000;  // the first print ends, the printer takes the gathered disc
    EXPECT_EQ(r.printing(), 2);
    EXPECT_EQ(r.accumulated(), 0u);
    // The second 10 s print ends, the printer is idle again (1), and both discs lie in the output
    // bin.
    clock.now += 10000;
    EXPECT_EQ(r.printing(), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "set-1" / "output"), fs::directory_iterator{}), 2);
}

TEST_F(AutoloaderTest, PrinterMoveWaitsForABusyPrinterAndBusyFaultRefusesIt) {
    auto& r = make();
    for (int d : {0, 2}) {
        ASSERT_EQ(r.post(d, QOROBO_LOAD, 0), 1);
        ASSERT_EQ(finish(r, d), QOROBO_MOVE_DONE);
    }
    // A print count of 2 keeps the printer busy for 2 × printMs = 20 s.
    ASSERT_EQ(r.post(0, QOROBO_MOVE_AND_PRINT, 0, 2), 1);
    ASSERT_EQ(finish(r, 0), QOROBO_MOVE_DONE);  // two prints: busy for 20 s
    ASSERT_EQ(r.post(2, QOROBO_TO_PRINTER, 0), 1);
    // The printer is still busy at this point, and the arm waits for it instead of failing the
    // move.
    clock.now += 15000;
    EXPECT_EQ(r.check(2), QOROBO_MOVE_RUNNING) << "the arm must wait for the printer";
    EXPECT_EQ(finish(r, 2), QOROBO_MOVE_DONE);

    // With the busy fault set, the move is refused when posted (0) rather than failing later.
    r.faults().printerBusy = true;
    EXPECT_EQ(r.post(0, QOROBO_TO_PRINTER, 0), 0);
    // A setup without a printer refuses printer moves, and printing() reports 0.
    setup.printer = false;
    auto& noPrinter = make();
    EXPECT_EQ(noPrinter.post(0, QOROBO_TO_PRINTER, 0), 0);
    EXPECT_EQ(noPrinter.printing(), 0);
}

TEST_F(AutoloaderTest, TimeScaleZeroMakesMovesInstantAndBeginClearsOldFailures) {
    // A scale of 0 ends each move as it is posted, so check gives the final result without
    // advancing the clock.
    setup.timeScale = 0;
    auto& r = make();
    r.faults().failMoves[0] = 1;
    ASSERT_EQ(r.post(0, QOROBO_LOAD, 0), 1);
    EXPECT_EQ(r.check(0), QOROBO_MOVE_FAILED);
    // beginJob clears drive 0's failed result, as the following check returning done shows.
    EXPECT_TRUE(r.beginJob({0, 2}));
    EXPECT_EQ(r.check(0), QOROBO_MOVE_DONE);
    EXPECT_FALSE(r.beginJob({0, 1})) << "drive 1 is not managed";
    ASSERT_EQ(r.post(0, QOROBO_LOAD, 0), 1);
    EXPECT_EQ(r.check(0), QOROBO_MOVE_DONE);
    EXPECT_FALSE(r.discIn(0).empty());
}

}  // namespace
}  // namespace qorobo
