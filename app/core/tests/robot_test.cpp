/*
 * Checks the robot glue: the recorder list sent to the robot, parsing of its drive and set
 * answers, and applying that answer to drive records. It also drives a built libQoRobo.so through
 * connect, job events, disc moves and disconnect. The library tests point the library at a
 * temporary ini file through QO_ROBO_CONFIG. They are skipped when VARDO_BIN_DIR is unset or holds
 * no library.
 */
#include "vardo/app/robot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "test_support.h"
#include "vardo/app/drive_manager.h"

namespace vardo::app {
namespace {

// Builds a drive record of kind 1 whose description ends in the drive number, so expected texts
// can tell the drives apart; capabilities default to 0x6.
DriveRecord recorder(int drive, int adapter, int target, int letter, int capabilities = 0x6) {
    DriveRecord d;
    d.engineDrive = drive;
    d.kind = 1;
    d.hostAdapter = adapter;
    d.target = target;
    d.letter = letter;
    d.capabilities = capabilities;
    d.description = "VARDO CDRW-" + std::to_string(drive);
    d.revision = "1.00";
    return d;
}

TEST(RobotTexts, RecorderListHasOneLinePerRecorderOnly) {
    // Drive 1, with capabilities 0x1, is expected to be left out, while 0x6 and 0x400 are listed.
    // Each line gives engine drive, kind, host adapter, target, letter, then description and
    // revision, ending in CRLF; drive 3's letter 0 is printed as a space.
    std::vector<DriveRecord> drives = {recorder(0, 1, 0, 'E'), recorder(1, 1, 1, 32, 0x1), recorder(3, 2, 5, 0, 0x400)};
    EXPECT_EQ(robotRecorderList(drives),
              "0,1,1,0,E,VARDO CDRW-0 1.00\r\n"
              "3,1,2,5, ,VARDO CDRW-3 1.00\r\n");
}

TEST(RobotTexts, DriveListAnswerInEitherFormAndBadLinesSkipped) {
    // Each line picks its own separator, so the first keeps the comma inside its name because it
    // is split on '|'. Lines with a non-number drive, a zero second field or only three fields are
    // dropped, and the good lines still come through.
    auto got = parseRobotDriveList(
        "0|1|Loader, upper|1\r\n"
        "2,2,lower,0\r\n"
        "x|1|bad|0\r\n"
        "5|0|no slot|0\r\n"
        "3|4|short\r\n");
    EXPECT_EQ(got, (std::vector<RobotDriveInfo>{{0, 1, "Loader, upper", 1}, {2, 2, "lower", 0}}));
    // Set names split on either separator too; an empty answer gives no sets.
    EXPECT_EQ(parseRobotSets("上段|下段"), (std::vector<std::string>{"上段", "下段"}));
    EXPECT_EQ(parseRobotSets("A,B"), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(parseRobotSets("").empty());
}

TEST(RobotTexts, ApplyingTheAnswerMarksManagedDrivesAndThePrinter) {
    std::vector<DriveRecord> drives = {recorder(0, 1, 0, 32), recorder(1, 1, 1, 32)};
    drives[1].robotSlot = 9;  // left from an earlier connection
    // Features 0 gives false, and the stale slot on drive 1 is cleared, since only drives named in
    // the answer end up managed.
    EXPECT_FALSE(applyRobotDrives(drives, std::vector<RobotDriveInfo>{{0, 1, "slot one", 0}}));
    EXPECT_TRUE(drives[0].robotManaged());
    EXPECT_EQ(drives[0].robotName, "slot one");
    EXPECT_FALSE(drives[1].robotManaged());
    // A later answer replaces the earlier one entirely, so drive 0 loses its mark; only this call,
    // whose entry carries features 16, returns true.
    EXPECT_TRUE(applyRobotDrives(drives, std::vector<RobotDriveInfo>{{1, 1, "p", 16}}));
    EXPECT_EQ(drives[1].robotFeatures, 16);
    EXPECT_FALSE(drives[0].robotManaged());
}

class RobotLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("VARDO_BIN_DIR");
        // GTEST_SKIP in SetUp skips the test body, so these tests do not fail where the library is
        // not built.
        if (!bin || !RobotLibrary::presentIn(bin)) GTEST_SKIP() << "libQoRobo.so is not built";
        folder = bin;
    }
    // Unsetting the variable keeps one test's config path from reaching later tests in the same
    // process.
    void TearDown() override { unsetenv("QO_ROBO_CONFIG"); }
    std::filesystem::path folder;
    test::TempDir dir;
};

TEST_F(RobotLibraryTest, ConnectsThroughTheLibraryAndMovesADisc) {
    std::ofstream(dir / "blank.disc") << "blank";
    // The file names one set with an input and a blank-disc file, a second set without, and drives
    // = 1. The expected answer gives that one drive as engine drive 1, named from the recorder's
    // description and revision.
    std::ofstream(dir / "robot.ini") << "[robot]\nname = 卓上ロボ\ntime-scale-permille = 0\ndrive-service = 0\n"
                                     << "folder = " << (dir / "bins").string() << "\ndrives = 1\n"
                                     << "[set 1]\nname = 上段\ninput = 1\nblank-disc = " << (dir / "blank.disc").string()
                                     << "\n[set 2]\nname = 下段\n";
    setenv("QO_ROBO_CONFIG", (dir / "robot.ini").c_str(), 1);
    std::vector<DriveRecord> drives = {recorder(0, 1, 0, 32), recorder(1, 1, 1, 32)};
    RobotLibrary robot;
    RobotConnection answer;
    std::string error;
    // The error text is streamed only on failure, so a broken setup shows the library's reason.
    ASSERT_TRUE(robot.connect(folder, 1, "VardoCD", "", drives, answer, &error)) << error;
    EXPECT_EQ(answer.name, "卓上ロボ");
    EXPECT_EQ(answer.sets, (std::vector<std::string>{"上段", "下段"}));
    ASSERT_EQ(answer.drives.size(), 1u);
    EXPECT_EQ(answer.drives[0].engineDrive, 1);
    EXPECT_EQ(answer.drives[0].name, "VARDO CDRW-1 1.00");

    const int32_t jobDrives[] = {1};
    // Accepted calls answer 1; with this config the move is expected to be done at the first
    // check.
    EXPECT_EQ(robot.jobBeginsOrEnds(jobDrives, RobotJobEvent::Begins), 1);
    EXPECT_EQ(robot.postMoveDisc(1, QOROBO_LOAD, 0, RobotMoveMode::InJob), 1);
    EXPECT_EQ(robot.checkMoveDisc(1), QOROBO_MOVE_DONE);
    EXPECT_EQ(robot.postMoveDisc(0, QOROBO_LOAD, 0, RobotMoveMode::InJob), 0) << "drive 0 is not in the robot";
    EXPECT_EQ(robot.disconnect(), "inputs=0,100");
    EXPECT_FALSE(robot.connected());
    EXPECT_EQ(robot.postMoveDisc(1, QOROBO_UNLOAD, 0, RobotMoveMode::InJob), 0) << "no calls after disconnecting";
}

TEST_F(RobotLibraryTest, NoDescriptionMeansNoConnection) {
    // The config path names a file that is never written, so connect must fail and leave the
    // object unconnected.
    setenv("QO_ROBO_CONFIG", (dir / "none.ini").c_str(), 1);
    std::vector<DriveRecord> drives = {recorder(0, 1, 0, 32)};
    RobotLibrary robot;
    RobotConnection answer;
    EXPECT_FALSE(robot.connect(folder, 1, "VardoCD", "", drives, answer));
    EXPECT_FALSE(robot.connected());
    RobotLibrary missing;
    std::string error;
    // A folder without the library must fail too, with an error that names the library file.
    EXPECT_FALSE(missing.connect(dir.path(), 1, "VardoCD", "", drives, answer, &error));
    EXPECT_NE(error.find("libQoRobo.so"), std::string::npos) << error;
}

}  // namespace
}  // namespace vardo::app
