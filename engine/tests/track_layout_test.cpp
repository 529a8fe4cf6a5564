// Where the tracks of a track list land: positions from the pregaps and the write mode, the
// pregap table after Qo_SetPregaps, the limit of 99 tracks and the blank remainder.
#include <gtest/gtest.h>

#include "record/track_layout.h"

using namespace qo;
using namespace qo::record;

namespace {

DiscDescription blankDisc(int32_t free = 359849) {
    DiscDescription d;
    d.discKind = disc_kind::blank;
    d.discState = disc_state::blank;
    d.freeSectors = free;
    d.trackCount = 1;
    d.tracks[0].mode = track_mode::blank;
    d.tracks[0].length = free;
    return d;
}

}  // namespace

TEST(TrackLayout, PositionsFollowThePregapsDiscAtOnceAndTheDrivesGapTrackAtOnce) {
    struct Case {
        bool trackAtOnce;
        int32_t firstPregap;
        std::vector<int32_t> starts;   // of three tracks of 400, 500 and 300 blocks, pregaps then 225 and 0
        std::vector<int32_t> pregaps;  // as the layout hands them to the recorders
    } cases[] = {
        {false, 150, {0, 625, 1125}, {150, 225, 0}},
        {false, 300, {150, 775, 1275}, {300, 225, 0}},  // 150 blocks of the first pregap lie before block 0
        {true, 150, {0, 550, 1200}, {150, 150, 150}},   // track-at-once: the drive's own 150-block gaps
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trackAtOnce ? "track-at-once" : "disc-at-once");
        DiscDescription d = blankDisc();
        ASSERT_EQ(beginTrackList(d, false), 1);
        appendTrack(d, c.trackAtOnce, track_mode::audio, 400, c.firstPregap, "JPABC2600001", 0x1);
        appendTrack(d, c.trackAtOnce, track_mode::audio, 500, 225, "", 0x2);
        appendTrack(d, c.trackAtOnce, track_mode::audio, 300, 0, "", 0x1);
        const int32_t flags = c.trackAtOnce ? 0x10 : 0x20;
        const Layout l = trackListLayout(d, flags);
        ASSERT_EQ(l.tracks.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(l.tracks[i].start, c.starts[i]) << "track " << i + 1;
            EXPECT_EQ(l.tracks[i].pregap, c.pregaps[i]) << "track " << i + 1;
            EXPECT_EQ(l.tracks[i].number, int(i) + 1);
        }
        EXPECT_EQ(l.tracks[0].isrc, "JPABC2600001");
        // The remainder follows as a blank entry, holding what the tracks left free.
        ASSERT_EQ(d.trackCount, 4);
        EXPECT_TRUE(d.tracks[3].blank());
        EXPECT_EQ(d.tracks[3].start, c.starts[2] + 300);
        EXPECT_EQ(d.tracks[3].length, 359849 - (400 + c.firstPregap) - (500 + 225) - 300);
    }
}

TEST(TrackLayout, SetPregapsMovesTheLaterTracks) {
    DiscDescription d = blankDisc();
    ASSERT_EQ(beginTrackList(d, false), 1);
    for (int i = 0; i < 3; ++i) appendTrack(d, false, track_mode::audio, 400, i == 0 ? 150 : 0, "", 0x1);
    d.pregaps[1] = 75;
    d.pregaps[2] = 150;
    placeTracks(d, false);
    EXPECT_EQ(d.tracks[1].start, 475);
    EXPECT_EQ(d.tracks[2].start, 1025);
}

TEST(TrackLayout, ANewFirstPregapMovesTheFirstTrackToo) {
    DiscDescription d = blankDisc();
    ASSERT_EQ(beginTrackList(d, false), 1);
    for (int i = 0; i < 2; ++i) appendTrack(d, false, track_mode::audio, 400, 150, "", 0x1);
    d.pregaps[0] = 375;
    placeTracks(d, false);
    EXPECT_EQ(d.tracks[0].start, 225);
    EXPECT_EQ(d.tracks[1].start, 775);
    const Layout l = trackListLayout(d, 0x20);
    EXPECT_EQ(l.tracks[0].pregap, 375) << "the cue sheet gets the pregap the program set";
}

TEST(TrackLayout, AListWithALiveTrackIsWrittenTrackAtOnce) {
    // A live track ends when the program asks; a cue sheet would have fixed its length.
    for (int32_t liveFlags : {0x100, 0x1}) {
        DiscDescription d = blankDisc();
        ASSERT_EQ(beginTrackList(d, false), 1);
        appendTrack(d, false, track_mode::audio, 400, 150, "", 0x1);
        appendTrack(d, false, track_mode::audio, 359849 - 400 - 152, 150, "", liveFlags);
        const Layout l = trackListLayout(d, 0x20 | 0x8);
        EXPECT_EQ(l.trackAtOnce(), liveFlags == 0x100);
        EXPECT_EQ(l.flags & 0x8, 0x8);
    }
}

TEST(TrackLayout, ListsStopAt99TracksAndOnlyBlankOrOpenDiscsTakeThem) {
    DiscDescription d = blankDisc();
    ASSERT_EQ(beginTrackList(d, false), 1);
    for (int i = 0; i < 99; ++i) {
        ASSERT_EQ(nextTrackEntry(d), i);
        appendTrack(d, true, track_mode::audio, 300, 150, "", 0x1);
    }
    EXPECT_EQ(nextTrackEntry(d), -14);

    DiscDescription closed = blankDisc();
    closed.discKind = disc_kind::audioClosed;
    EXPECT_EQ(beginTrackList(closed, false), -20);
    // A verify pass lays its list out on a blank disc whatever the drive holds.
    EXPECT_EQ(beginTrackList(closed, true), 1);
    EXPECT_EQ(closed.freeSectors, kVerifyFreeSectors);
    EXPECT_EQ(closed.trackCount, 0);

    DiscDescription open;
    open.discKind = disc_kind::mode1MultiOpen;
    open.discState = disc_state::appendable;
    open.trackCount = 2;
    open.tracks[0] = {0, 1, 0, 1000, track_mode::mode1, 0, 0, {}, 0, true};
    open.tracks[1].mode = track_mode::blank;
    open.nextWritable = 12550;
    open.freeSectors = 300000;
    ASSERT_EQ(beginTrackList(open, false), 1);
    EXPECT_EQ(nextTrackEntry(open), 1) << "after the last track, over the blank remainder";
    appendTrack(open, true, track_mode::mode1, 512, 150, "", 0x8);
    EXPECT_EQ(open.tracks[1].start, 12550);
    EXPECT_EQ(open.tracks[1].session, 2);
}

TEST(TrackLayout, IsrcsAreTwelveLettersAndDigits) {
    for (const char* good : {"JPABC2600001", "USRC17607839"}) EXPECT_TRUE(validIsrc(good)) << good;
    for (const char* bad : {"", "JPABC260000", "JP-ABC-26-01", "jpabc2600001", "JPABC26000012"})
        EXPECT_FALSE(validIsrc(bad)) << bad;
}
