// Data jobs on recorders fed by the simulated autoloader: discs come from the input bin, the
// good ones go to the output bin, failed and refused ones to the reject bin.
#include <gtest/gtest.h>

#include "job_checks.h"
#include "vardo/app/settings.h"

namespace vardo::app::test {
namespace {

namespace fs = std::filesystem;

class RobotJob : public JobOnServiceTest {
protected:
    fs::path source;
    fs::path robotFolder;

    void SetUp() override {
        JobOnServiceTest::SetUp();
        if (IsSkipped()) return;
        if (!built({"libQoRobo.so"})) GTEST_SKIP() << "libQoRobo.so is not built";
        if (!haveProgram("osirrox")) GTEST_SKIP() << "osirrox is not installed";
        source = dir / "sample";
        fs::create_directories(source / "folder");
        std::ofstream(source / "readme.txt") << "robot job\n";
        std::ofstream(source / "folder" / "名前.txt") << "ロボット\n";
        // The recorders start empty: a disc found in a robot's drive would be rejected first.
        serve("[adapter 1]\nbus = scsi\n" +
              busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", "none") +
              busDevice(1, 2, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", "none"));
        robotFolder = dir / "robot";
    }

    void writeRobot(const std::string& robotKeys, const std::string& faults) {
        fs::create_directories(dir / "vardocd");
        std::ofstream(dir / "vardocd" / "robot.ini")
            << "[robot]\nname = Test Autoloader\nmove-ms = 500\ntime-scale-permille = 0\nprinter = 0\n"
            << "folder = " << robotFolder.string() << "\nhelper = " << (bin / "QoHelper").string()
            << "\nsocket = " << socket << "\n" << robotKeys << "[set 1]\ninput = 20\nmedium = cdr\n" << faults;
    }

    void makeJob(const std::string& recorders, const std::string& copies) {
        std::string out;
        ASSERT_EQ(vardo({"job", "new", "data", "-o", (dir / "job.qoj").string(), "--source", source.string(),
                         "--recorders", recorders, "--copies", copies, "--action", "3"},
                        &out),
                  0)
            << out;
    }
};

TEST_F(RobotJob, AWriteErrorRejectsThatDiscAndTheJobStillMakesItsCopies) {
    writeRobot("", "");
    // Only good discs count towards the copies, so the failed ones are made up for.
    Settings s = defaultSettings();
    s.countOnlyGood = kOn;
    ASSERT_TRUE(saveSettings(settingsFilePath(), s));
    makeJob("0,1", "2");
    std::string out;
    ASSERT_EQ(helper({"fault", "1:2", "medium-error=20"}, &out), 0) << out;
    // The second recorder's disc fails in the first round; the second round makes up for it
    // on the first recorder, and the job ends with errors (exit 1).
    EXPECT_EQ(vardo({"run", (dir / "job.qoj").string(), "--time-scale-permille", "0"}, &out), 1) << out;
    EXPECT_NE(out.find("robot: Test Autoloader"), std::string::npos) << out;
    const auto codes = logCodes(out);
    EXPECT_EQ(codes.front(), 105) << out;
    EXPECT_EQ(codes.back(), 202) << out;
    EXPECT_NE(std::find(codes.begin(), codes.end(), 305), codes.end()) << "the drive error is logged:\n" << out;
    EXPECT_NE(out.find("作成済みディスク:2, 失敗ディスク:1"), std::string::npos) << out;
    const auto output = discsIn(robotFolder / "set-1" / "output");
    const auto rejected = discsIn(robotFolder / "set-1" / "reject");
    ASSERT_EQ(output.size(), 2u) << out;
    EXPECT_EQ(rejected.size(), 1u) << out;
    for (const auto& disc : output) {
        SCOPED_TRACE(disc.string());
        EXPECT_EQ(folderDifference(source, extractDisc(disc) / "sample"), "");
    }
    // The rejected discs lost their open session: nothing readable was written on them.
    for (const auto& disc : rejected) {
        std::string text;
        EXPECT_NE(runProgram({(bin / "QoHelper").string(), "disc", "export", disc.string(), "--iso",
                              (dir / "rejected.iso").string()},
                             &text),
                  0)
            << disc << " holds a data session: " << text;
    }
}

TEST_F(RobotJob, ThreeRefusedDiscsInARowStopTheJob) {
    // The refused discs are pressed, not blank: the runner refuses each one.
    std::string out;
    ASSERT_EQ(vardo({"master", source.string(), "-o", (dir / "pressed.iso").string()}, &out), 0) << out;
    ASSERT_EQ(runProgram({(bin / "QoHelper").string(), "disc", "press", (dir / "pressed.iso").string(), "-o",
                          (dir / "pressed.disc").string()},
                         &out),
              0)
        << out;
    writeRobot("refused-disc = " + (dir / "pressed.disc").string() + "\n", "[faults]\nrefuse = 3\n");
    makeJob("0", "1");
    EXPECT_EQ(vardo({"run", (dir / "job.qoj").string(), "--time-scale-permille", "0"}, &out), 1) << out;
    const auto codes = logCodes(out);
    ASSERT_FALSE(codes.empty()) << out;
    // Stopped as by the operator, no disc made, no disc round started.
    EXPECT_EQ(codes.back(), 201) << out;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 106), 0) << out;
    EXPECT_TRUE(discsIn(robotFolder / "set-1" / "output").empty());
    // Two refused discs were rejected and replaced; the third ended the job in the drive.
    EXPECT_EQ(discsIn(robotFolder / "set-1" / "reject").size(), 2u) << out;
}

}  // namespace
}  // namespace vardo::app::test
