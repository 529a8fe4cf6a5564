/*
 * Checks how the robot's settings are read from INI text and how its lists are turned into text.
 * parseRobotConfig returns the robot setup, the managed drive numbers, the feature bits and the
 * fault settings; on bad input it returns nothing and writes an error that names the key.
 * parseRecorderList reads recorder lines and skips the bad ones, and managedDrives keeps only the
 * configured drives. The text helpers cut their output at whole entries to fit a buffer size.
 * restoreState only takes saved input counts that are well formed.
 */
#include "robot_config.h"

#include <gtest/gtest.h>

namespace qorobo {
namespace {

TEST(RobotConfig, ReadsEverySettingOfAFullFile) {
    std::string error;
    auto c = parseRobotConfig(
        "[robot]\nname = ロボ\nmove-ms = 500\nprint-ms = 800\ntime-scale-permille = 0\naccumulator = 3\n"
        "folder = /tmp/r\ndrive-service = 0\ndrives = 2, 0\nfeatures = 16\nrefused-disc = /tmp/w.disc\n"
        "[set 1]\nname = 上段\ninput = 7\n[set 2]\nmedium = dvdr\nblank-disc = /tmp/b.disc\n"
        "[faults]\nrefuse = 3\nprinter-busy = 1\nmove-fail = 0:2, 2:1\n",
        &error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->setup.name, "ロボ");
    EXPECT_EQ(c->setup.moveMs, 500);
    EXPECT_EQ(c->setup.printMs, 800);
    EXPECT_EQ(c->setup.timeScale, 0.0);
    EXPECT_EQ(c->setup.accumulatorCapacity, 3);
    // "drive-service = 0" turns the drive service off; the empty-file test shows it is on by
    // default.
    EXPECT_FALSE(c->useDriveService);
    // The drive numbers keep the order they were written in; "2, 0" is not sorted.
    EXPECT_EQ(c->managed, (std::vector<int>{2, 0}));
    EXPECT_EQ(c->features, 16);
    ASSERT_EQ(c->setup.sets.size(), 2u);
    EXPECT_EQ(c->setup.sets[0].name, "上段");
    EXPECT_EQ(c->setup.sets[0].inputCount, 7);
    // A set section without a name gets "Set" plus its number.
    EXPECT_EQ(c->setup.sets[1].name, "Set 2");
    EXPECT_EQ(c->setup.sets[1].medium, "dvdr");
    EXPECT_EQ(c->setup.sets[1].blankTemplate, "/tmp/b.disc");
    EXPECT_EQ(c->faults.refusedDiscs, 3);
    EXPECT_TRUE(c->faults.printerBusy);
    // Each "drive:count" pair becomes one map entry, so "0:2, 2:1" gives {0→2, 2→1}.
    EXPECT_EQ(c->faults.failMoves, (std::map<int, int>{{0, 2}, {2, 1}}));
}

TEST(RobotConfig, AnEmptyFileGivesOneSetAndEveryRecorder) {
    // Passing a null error pointer is allowed.
    auto c = parseRobotConfig("", nullptr);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->setup.sets.size(), 1u);
    EXPECT_TRUE(c->managed.empty());
    EXPECT_TRUE(c->useDriveService);
}

TEST(RobotConfig, RefusesBadValuesNamingTheKey) {
    struct Case {
        const char* text;
        const char* named;
    };
    for (auto c : {Case{"[robot]\nmove-ms = fast\n", "move-ms"}, Case{"[robot]\nmove-ms = -5\n", "move-ms"},
                   Case{"[robot]\ndrives = 0,x\n", "drives"}, Case{"[set 1]\ninput = 1e9\n", "input"},
                   Case{"[faults]\nmove-fail = 0\n", "move-fail"}, Case{"[faults]\nmove-fail = 0:1:2\n", "move-fail"},
                   Case{"[set 1]\nstack = a.disc, blank*0\n", "stack"}, Case{"[set 1]\nstack = a.disc,,blank\n", "stack"},
                   Case{"not ini\n", ""}}) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(parseRobotConfig(c.text, &error));
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_FALSE(error.empty());
    }
}

TEST(RobotConfig, AStackIsTheBinsDiscsInLoadingOrder) {
    std::string error;
    // "blank*2" repeats an empty path twice, so the first set holds 1 + 2 + 1 + 1 = 5 discs, in
    // the order they were written.
    auto c = parseRobotConfig("[set 1]\nstack = /d/m1.disc, blank*2, /d/m2.disc,blank\n[set 2]\ninput = 3\n", &error);
    ASSERT_TRUE(c) << error;
    const auto& stacked = c->setup.sets[0];
    EXPECT_TRUE(stacked.stacked);
    EXPECT_EQ(stacked.inputCount, 5);
    EXPECT_EQ(stacked.stack, (std::deque<std::filesystem::path>{"/d/m1.disc", {}, {}, "/d/m2.disc", {}}));
    EXPECT_FALSE(c->setup.sets[1].stacked);
    // A saved count is no stack's content.
    std::vector<RobotSet> sets = c->setup.sets;
    // The count of 9 goes only to the set without a stack; the stacked set still holds its five
    // discs.
    restoreState("inputs=9,9", sets);
    EXPECT_EQ(sets[0].stack.size(), 5u);
    EXPECT_EQ(sets[1].inputCount, 9);
}

TEST(RecorderList, ParsesLinesKeepsCommasInTheDescriptionAndSkipsBadLines) {
    // Of these five lines, the "garbage" line, the non-numeric "x" and target 300 are dropped,
    // which leaves drives 0 and 2.
    auto list = parseRecorderList(
        "0,1,1,0, ,VARDO CDRW-1, Rev 1.0 1.00\r\n"
        "garbage\r\n"
        "x,1,1,1, ,bad\r\n"
        "3,2,0,300, ,target out of range\r\n"
        "2,1,1,1, ,VARDO DVDRW 2.0\r\n");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].engineDrive, 0);
    EXPECT_EQ(list[0].address.adapter, 1);
    EXPECT_EQ(list[0].address.target, 0);
    EXPECT_EQ(list[0].description, "VARDO CDRW-1, Rev 1.0 1.00");
    EXPECT_EQ(list[1].engineDrive, 2);
    EXPECT_EQ(list[1].address.target, 1);

    RobotConfig config;
    config.managed = {2};
    config.features = 0;
    auto managed = managedDrives(config, list);
    ASSERT_EQ(managed.size(), 1u);
    EXPECT_EQ(managed[0].engineDrive, 2);
    // The one managed drive gets slot 1, and the features value of 0 is copied to it.
    EXPECT_EQ(managed[0].slot, 1);
    EXPECT_EQ(managed[0].features, 0);
}

TEST(RobotTexts, DriveListAndSetsKeepWholeEntriesWithinTheBuffer) {
    std::vector<RobotDrive> drives = {{0, 1, "a|b", 1, {}}, {1, 2, "second", 16, {}}};
    // A '|' inside a description becomes a space, because '|' separates the fields; each entry
    // ends in CRLF.
    EXPECT_EQ(driveListText(drives, 1024), "0|1|a b|1\r\n1|2|second|16\r\n");
    // The first entry is 11 bytes and the second is 15, so 26 bytes go past 20 and the second
    // entry is left out.
    EXPECT_EQ(driveListText(drives, 20), "0|1|a b|1\r\n");
    std::vector<RobotSet> sets(2);
    sets[0].name = "上|段";
    sets[1].name = "下段";
    EXPECT_EQ(setsText(sets, 128), "上 段|下段");
    // "上 段" is 7 bytes, and adding "|下段" makes 14, which goes past 9.
    EXPECT_EQ(setsText(sets, 9), "上 段");
}

TEST(RobotTexts, StateRoundTripsAndMalformedStateIsIgnored) {
    std::vector<RobotSet> sets(2);
    sets[0].inputCount = 48;
    sets[1].inputCount = 0;
    const std::string state = stateText(sets);
    std::vector<RobotSet> again(2);
    restoreState(state, again);
    EXPECT_EQ(again[0].inputCount, 48);
    EXPECT_EQ(again[1].inputCount, 0);
    // Each of these, whether the wrong count for two sets, a negative or non-numeric value,
    // another key or empty text, leaves every count as it was.
    for (const char* bad : {"inputs=1", "inputs=1,2,3", "inputs=1,-2", "inputs=a,b", "other=1,2", ""}) {
        std::vector<RobotSet> kept(2);
        kept[0].inputCount = 9;
        restoreState(bad, kept);
        EXPECT_EQ(kept[0].inputCount, 9) << bad;
    }
}

TEST(RobotTexts, CopyOutNeverSplitsACharacterAndAlwaysTerminates) {
    char buf[5];
    copyOut("ab日本", buf, sizeof buf);  // "日" is three bytes: it fits only with "ab" before it
    EXPECT_STREQ(buf, "ab");
    copyOut("abcdefg", buf, sizeof buf);
    // A 5-byte buffer holds four characters and the terminator.
    EXPECT_STREQ(buf, "abcd");
    copyOut("x", nullptr, 5);  // a null buffer is allowed
}

}  // namespace
}  // namespace qorobo
