/*
 * Tests speed handling. resolveSpeed picks a write speed from a drive's speed list under a
 * medium's limit, and estimateSeconds forecasts a job's duration. senseText formats sense data,
 * and measureReadSpeed times reads from a source drive to cap the recorder's write speed. The
 * read-speed fixture links the fake engine to a fake clock so that block timings are exact.
 * measureReadSpeed returns the chosen speed, 0 when no list entry fits, -1 on an engine or read
 * error, and -2 when stopped.
 */
#include "vardo/app/recorder_speeds.h"

#include <gtest/gtest.h>

#include "run_fakes.h"
#include "test_support.h"
#include "vardo/app/drive_manager.h"

namespace vardo::app {
namespace {

using List = DriveEngine::SpeedList;

// A list is read up to its first 0 entry, and a wanted speed that falls between entries goes down
// to the slower one.
TEST(ResolveSpeed, TableOfListsLimitsAndWishes) {
    struct Case {
        std::vector<int32_t> list;
        int32_t limit, wanted, expected;
    };
    const Case cases[] = {
        {{4, 8, 12, 16, 0}, 0, kSpeedMax, 16},
        {{4, 8, 12, 16, 0}, 0, 12, 12},
        {{4, 8, 12, 16, 0}, 0, 10, 8},
        {{4, 8, 12, 16, 0}, 0, 2, 4},           // none fits: the first entry
        {{4, 8, 12, 16, 0}, 10, kSpeedMax, 8},  // the medium's limit ends the walk
        {{4, 8, 0, 16}, 0, kSpeedMax, 8},       // so does a 0 entry
        {{2, 4, 0}, 10, 2, 4},                  // 2 becomes 4 on a medium good for more than 4
        {{2, 4, 0}, 4, 2, 2},
        {{2, 4, 0}, 0, 2, 2},
        {{}, 0, 12, 12},                        // no list: the wish stands
        {{0}, 0, kSpeedMax, kSpeedMax},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveSpeed(c.list, c.limit, c.wanted), c.expected)
            << "limit " << c.limit << " wanted " << c.wanted << " list size " << c.list.size();
}

// Drive 3's four lists differ, so each expected value shows which list the medium code selected.
// Media 5 and 88 reach 24 from the CD write list, and medium 9 stops at 2 from the DVD rewrite
// list.
TEST(ResolveSpeed, PicksTheListAndLimitOfTheMedium) {
    runtest::FakeEngine e;
    auto& d = e.drives[3];
    d.speeds[List::WriteCD] = {4, 8, 16, 24, 0};
    d.speeds[List::ReWriteCD] = {2, 4, 10, 0};
    d.speeds[List::WriteDVD] = {1, 2, 4, 0};
    d.speeds[List::ReWriteDVD] = {1, 2, 0};
    d.readSpeed = 4;
    struct Case {
        int32_t medium, expected;
    };
    for (auto c : {Case{5, 24}, Case{88, 24}, Case{6, 4}, Case{89, 4}, Case{8, 4}, Case{9, 2}})
        EXPECT_EQ(resolveSpeed(e, e, 1, 3, c.medium, kSpeedMax), c.expected) << "medium " << c.medium;
}

// Every expected value is a multiple of 15, because the raw total is rounded to the nearest one.
// The notes show this: 530 becomes 525, and 1600 becomes 1605.
TEST(EstimateSeconds, TableOfActionsMediaAndRounds) {
    struct Case {
        EstimateInput in;
        int32_t expected;
    };
    const Case cases[] = {
        // 300000 sectors, one track, 8x, write and verify, 3 copies on 2 recorders.
        {{false, 300000, 8, 1, 4, 3, 2}, 2145},
        {{false, 300000, 8, 1, 2, 1, 1}, 540},   // 530 + 10
        {{false, 300000, 8, 1, 0, 1, 1}, 525},   // 530: remainder 5 rounds down
        {{false, 300000, 8, 1, 5, 1, 1}, 525},
        {{false, 300000, 8, 1, 3, 1, 1}, 1605},  // 3 * 530 + 10 = 1600: remainder 10 rounds up
        {{false, 300000, 8, 2, 1, 1, 1}, 1095},  // per pass 542: 2 * 542 + 10 = 1094
        {{true, 2000000, 4, 1, 2, 4, 4}, 780},   // (2962 + 60) / 4 + 12 = 767, + 10 = 777
        {{false, 75 * 60, 0, 1, 2, 1, 1}, 225},       // speed unknown: estimated at 1x, never a division by 0
        {{false, 75 * 60, kSpeedMax, 1, 2, 1, 0}, 225},  // "Max" and no recorders
    };
    for (const auto& c : cases)
        EXPECT_EQ(estimateSeconds(c.in), c.expected)
            << "size " << c.in.jobSize << " speed " << c.in.speed << " action " << c.in.action;
}

TEST(SenseText, ShortAndFullFormsWithTheClassWords) {
    // The short form takes the command's first byte, the sense key from sense byte 2, and ASC and
    // ASCQ from bytes 12 and 13; the full form prints both arrays in hex. Classes -25 to -29 add
    // their tail, while -10 and 1 add none.
    std::array<uint8_t, 12> cdb{0x2A, 0, 0, 0, 0x12, 0x34, 0, 0, 0x10, 0, 0, 0};
    std::array<uint8_t, 14> sense{0x70, 0, 0x03, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x0C, 0x00};
    EXPECT_EQ(senseText(cdb, sense, -27, false), "コマンド:2A センス:03 ASC:0C ASCQ:00 - ディスクへの書き込みエラーです");
    EXPECT_EQ(senseText(cdb, sense, -10, true),
              "コマンド:2A0000001234000010000000 センス:700003000000000A000000000C00");
    struct Case {
        int32_t senseClass;
        const char* tail;
    };
    for (auto c : {Case{-25, " - バッファアンダーラン"}, Case{-26, " - ディスクの読み取りエラーです"},
                   Case{-28, " - サポート外の機能です"}, Case{-29, " - サーボエラーです"}, Case{-10, ""}, Case{1, ""}}) {
        const std::string text = senseText(cdb, sense, c.senseClass, false);
        EXPECT_EQ(text.substr(std::string("コマンド:2A センス:03 ASC:0C ASCQ:00").size()), c.tail);
    }
    // This overload reads the last command, sense data and class from the engine itself.
    runtest::FakeEngine e;
    e.lastCdb = cdb;
    e.lastSense = sense;
    e.senseClass = -29;
    EXPECT_EQ(senseText(e, 1, 0, false), "コマンド:2A センス:03 ASC:0C ASCQ:00 - サーボエラーです");
}

// Each neighbouring pair pins one boundary of the ceiling table. For example, 30.1 caps at 24 but
// 30 caps at 20, and anything below 1.5 has a ceiling of 0.
TEST(ReadSpeedCeiling, TableAndTheRecordersList) {
    struct Case {
        double measured;
        int32_t ceiling;
    };
    for (auto c : {Case{40, 24}, Case{30.1, 24}, Case{30, 20}, Case{24.1, 20}, Case{24, 16}, Case{19.1, 16},
                   Case{19, 12}, Case{14.5, 12}, Case{14.4, 10}, Case{12, 10}, Case{11.9, 8}, Case{10, 8},
                   Case{8, 6}, Case{5, 4}, Case{4.9, 2}, Case{3, 2}, Case{1.5, 1}, Case{1.4, 0}, Case{0, 0}})
        EXPECT_EQ(readSpeedCeiling(c.measured), c.ceiling) << c.measured;
    // fastestNotAbove walks the list like resolveSpeed, but when nothing fits it gives 0 instead
    // of the first entry.
    const std::vector<int32_t> list{4, 8, 12, 16, 0};
    EXPECT_EQ(fastestNotAbove(list, 12), 12);
    EXPECT_EQ(fastestNotAbove(list, 10), 8);
    EXPECT_EQ(fastestNotAbove(list, 2), 0);
}

class MeasureReadSpeedTest : public ::testing::Test {
protected:
    // Drive 0 is the source, on a SCSI bus, holding one track of 100000 sectors. Drive 1 is the
    // recorder, on another adapter, with the write list 4, 8, 12, 16.
    void SetUp() override {
        engine.clock = &clock;
        source.engineDrive = 0;
        source.hostAdapter = 0;
        source.bus = kBusScsi;
        recorder.engineDrive = 1;
        recorder.hostAdapter = 1;
        auto& s = engine.drives[0];
        s.disc.discKind = 161;
        s.tracks = {TrackFacts{1, 1, 150, 0, 100000}};
        engine.drives[1].speeds[List::WriteCD] = {4, 8, 12, 16, 0};
    }
    ReadTestResult run(int32_t sectors = 7500, std::function<bool()> stopped = {}) {
        return measureReadSpeed(engine, engine, clock, progress, prompter, source, recorder, sectors, stopped);
    }
    runtest::FakeEngine engine;
    runtest::FakeClock clock;
    runtest::FakeProgress progress;
    test::ScriptedPrompter prompter;
    DriveRecord source, recorder;
};

// 1600 sectors in 16-sector blocks of 10 ms each take 1000 ms. At 75 sectors a second per 1x, that
// is 1600 * 40 / (3 * 1000) = 21.3x, whose ceiling of 16 is in the recorder's list.
TEST_F(MeasureReadSpeedTest, MeasuresSpinsUpAndReportsTheRecordersSpeed) {
    engine.drives[0].msPerBlock = 10;  // 16 sectors in 10 ms: 21.3x
    auto r = run(1600);
    EXPECT_EQ(r.speed, 16);
    EXPECT_NEAR(r.measured, 1600.0 * 40 / (3 * 1000), 0.01);
    // Both the context and the track opened for the test must be released.
    EXPECT_EQ(engine.contexts, 0) << "the test's own context is freed";
    EXPECT_EQ(engine.openTracks, 0);
    // Spin-up reads offsets 0..100 (N div 16), then 100 timed blocks from the track start.
    ASSERT_EQ(engine.reads.size(), 7u + 100u);
    // After the seven spin-up reads, the timed reads start at sector 0 and end at 1584, the last
    // full block within 1600.
    EXPECT_EQ(engine.reads[7], std::make_pair(0, 16));
    EXPECT_EQ(engine.reads.back(), std::make_pair(1584, 16));
    EXPECT_EQ(progress.texts.front(), "テストを開始します");
    EXPECT_EQ(progress.colours.front(), (Rgb{255, 192, 96}));
    EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(), "テスト済み: 21.3x  最大書き込み速度: 16x"),
              progress.texts.end());
    EXPECT_EQ(progress.texts.back(), "<clear>");
}

TEST_F(MeasureReadSpeedTest, SameAtapiAdapterCountsAQuarterLessAndMixedModeUsesTrackTwo) {
    recorder.hostAdapter = 0;
    source.bus = kBusAtapi;
    engine.drives[0].disc.discKind = 177;
    engine.drives[0].tracks = {TrackFacts{1, 1, 150, 0, 1000}, TrackFacts{1, 1, 0, 5000, 100000}};
    // 1600 sectors in 100 blocks of 20 ms: 1600 * 40 / (3 * 2000) = 10.67x, a quarter less is 8.0x,
    // whose ceiling 6 leaves 4 of the list 4, 8, 12, 16.
    engine.drives[0].msPerBlock = 20;
    auto r = run(1600);
    EXPECT_NEAR(r.measured, 8.0, 0.01);
    EXPECT_EQ(r.speed, 4);
    EXPECT_EQ(engine.reads[7].first, 5000) << "the second track of a mixed-mode disc";
}

TEST_F(MeasureReadSpeedTest, ShortTracksAreReadOverTheirLengthLessSixteen) {
    struct Case {
        int32_t length;
        int64_t lastTimedLba, timedBlocks;
    };
    // 7000 sectors: 6984 are timed. 20 sectors: 4. 10 sectors (shorter than a block): all 10.
    for (auto c : {Case{7000, 6976, 437}, Case{20, 0, 1}, Case{10, 0, 1}}) {
        SCOPED_TRACE(c.length);
        engine.reads.clear();
        engine.drives[0].tracks = {TrackFacts{1, 1, 150, 0, c.length}};
        auto r = run(7500);
        EXPECT_GT(r.speed, 0) << "an instant read is fast, never a division by zero";
        ASSERT_GE(engine.reads.size(), size_t(c.timedBlocks));
        EXPECT_EQ(engine.reads.back().first, c.lastTimedLba);
        // Every read, spin-up included, stays inside the track.
        for (auto [lba, count] : engine.reads) EXPECT_LE(lba + count, c.length) << "no read past the track";
    }
}

// A failed open reports the engine error and a read failure at sector 3000 reports a read error,
// both with speed -1. A stop callback that turns true on its sixth call gives -2. Each path frees
// the context or closes the track.
TEST_F(MeasureReadSpeedTest, ErrorsAndStop) {
    engine.openResult = -20;
    EXPECT_EQ(run().speed, -1);
    EXPECT_EQ(prompter.told.back(), "Qoエンジンエラー-20が発生しました。");
    EXPECT_EQ(engine.contexts, 0);

    engine.openResult = 1;
    engine.drives[0].failReadAt = 3000;
    EXPECT_EQ(run().speed, -1);
    EXPECT_EQ(prompter.told.back(), "ディスクの読み取りエラーです.");
    EXPECT_EQ(engine.openTracks, 0) << "the track is closed after a read error";

    engine.drives[0].failReadAt = -1;
    int calls = 0;
    EXPECT_EQ(run(7500, [&] { return ++calls > 5; }).speed, -2);
    EXPECT_EQ(engine.openTracks, 0);

    // A measure this slow has a ceiling of 0, so the result is 0 rather than an error.
    engine.drives[0].msPerBlock = 1000;  // 0.8x: nothing fits
    EXPECT_EQ(run(160).speed, 0);
}

}  // namespace
}  // namespace vardo::app
