// The sub-channel the host builds for raw audio writing: the lead-out's times and P flag,
// the positions around a track, and what Q cannot hold. Expected bytes are worked by hand
// (times) and by an independent CRC-16/XMODEM (check words).
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "record/raw_audio.h"

using namespace qo::record;

namespace {

using Pq = std::array<uint8_t, kPqBytes>;

Pq pqOf(const QPosition& at) {
    Pq out{};
    EXPECT_TRUE(putPq(at, out)) << "track " << at.track << " index " << at.index;
    return out;
}

}  // namespace

TEST(RawAudio, LeadOutBlocksCarryTheirTimesAndTheFlagCycle) {
    // A lead-out from LBA 12345, its absolute time 12495 frames = 02:46:45.
    struct Row {
        int32_t n;
        uint8_t rel[3];
        uint8_t abs[3];
        uint8_t p;
    };
    const Row rows[] = {
        {0, {0x00, 0x00, 0x00}, {0x02, 0x46, 0x45}, 0x00},    {149, {0x00, 0x01, 0x74}, {0x02, 0x48, 0x44}, 0x00},
        {150, {0x00, 0x02, 0x00}, {0x02, 0x48, 0x45}, 0x00},  {167, {0x00, 0x02, 0x17}, {0x02, 0x48, 0x62}, 0x00},
        {168, {0x00, 0x02, 0x18}, {0x02, 0x48, 0x63}, 0x80},  {186, {0x00, 0x02, 0x36}, {0x02, 0x49, 0x06}, 0x80},
        {187, {0x00, 0x02, 0x37}, {0x02, 0x49, 0x07}, 0x00},  {204, {0x00, 0x02, 0x54}, {0x02, 0x49, 0x24}, 0x00},
        {205, {0x00, 0x02, 0x55}, {0x02, 0x49, 0x25}, 0x80},  {224, {0x00, 0x02, 0x74}, {0x02, 0x49, 0x44}, 0x80},
        {225, {0x00, 0x03, 0x00}, {0x02, 0x49, 0x45}, 0x00},  {6749, {0x01, 0x29, 0x74}, {0x04, 0x16, 0x44}, 0x80},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("lead-out block " + std::to_string(r.n));
        const Pq pq = pqOf(leadOutPosition(r.n, 12345, 0));
        EXPECT_EQ(pq[0], 0x01);
        EXPECT_EQ(pq[1], 0xAA);
        EXPECT_EQ(pq[2], 0x01);
        EXPECT_EQ((std::array{pq[3], pq[4], pq[5]}), (std::array{r.rel[0], r.rel[1], r.rel[2]}));
        EXPECT_EQ(pq[6], 0x00);
        EXPECT_EQ((std::array{pq[7], pq[8], pq[9]}), (std::array{r.abs[0], r.abs[1], r.abs[2]}));
        EXPECT_EQ((std::array{pq[12], pq[13], pq[14]}), (std::array<uint8_t, 3>{}));
        EXPECT_EQ(pq[15], r.p);
    }
    // The Q check word of block 0: CRC-16/XMODEM of bytes 0-9, inverted.
    const Pq first = pqOf(leadOutPosition(0, 12345, 0));
    EXPECT_EQ(first[10], 0xF1);
    EXPECT_EQ(first[11], 0xD4);
}

TEST(RawAudio, PositionsAroundATrackCountDownThroughPregapsAndUpInTheTrack) {
    // Track 12 from LBA 1000 to 1500 after a pregap from 850; the next track measured its
    // 30-block pregap inside this one.
    TrackSpan span;
    span.number = 12;
    span.start = 1000;
    span.end = 1500;
    span.nextNumber = 13;
    span.nextControl = 0x1;
    span.nextPregap = 30;
    struct Row {
        int32_t lba;
        int32_t track, index, relative;
        uint8_t control;
        bool p;
    };
    const Row rows[] = {
        {850, 12, 0, 149, 0x0, true}, {999, 12, 0, 0, 0x0, true},  {1000, 12, 1, 0, 0x0, false},
        {1469, 12, 1, 469, 0x0, false}, {1470, 13, 0, 29, 0x1, true}, {1499, 13, 0, 0, 0x1, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("LBA " + std::to_string(r.lba));
        const QPosition at = span.at(r.lba);
        EXPECT_EQ(at.track, r.track);
        EXPECT_EQ(at.index, r.index);
        EXPECT_EQ(at.relative, r.relative);
        EXPECT_EQ(at.control, r.control);
        EXPECT_EQ(at.p, r.p);
        EXPECT_EQ(at.address, r.lba);
    }
    // Track 12, index 1, 01:02:03 into the track at LBA 0 (absolute 00:02:00).
    const Pq pq = pqOf({0x0, 12, 1, (60 + 2) * 75 + 3, 0, false});
    EXPECT_EQ((std::vector<uint8_t>(pq.begin(), pq.end())),
              (std::vector<uint8_t>{0x01, 0x12, 0x01, 0x01, 0x02, 0x03, 0x00, 0x00, 0x02, 0x00, 0xF9, 0x61, 0, 0, 0, 0}));
    // Pre-emphasis shows in the control nibble.
    EXPECT_EQ(pqOf({0x1, 1, 1, 0, 0, false})[0], 0x11);
}

TEST(RawAudio, PositionsQCannotHoldAreRefused) {
    const QPosition bad[] = {
        {0, 100, 1, 0, 0, false},      // a 100th track
        {0, 0, 1, 0, 0, false},        // track 0 is the lead-in's
        {0, 5, 100, 0, 0, false},      // a 100th index
        {0, 5, -1, 0, 0, false},       // no index below 0
        {0, 5, 1, -1, 0, false},       // no time below 0
        {0, 5, 1, 450000, 0, false},   // past 99:59:74
        {0, 5, 1, 0, -151, false},     // before 00:00:00 absolute
        {0, 5, 1, 0, 449850, false},   // absolute past 99:59:74
    };
    for (const QPosition& at : bad) {
        Pq out;
        out.fill(0x5A);
        EXPECT_FALSE(putPq(at, out)) << "track " << at.track << " index " << at.index << " rel " << at.relative;
        EXPECT_EQ(out[0], 0x5A) << "nothing written";
    }
    // The highest track and index there are still go.
    Pq out{};
    EXPECT_TRUE(putPq({0, 99, 99, 0, 0, false}, out));
    EXPECT_EQ(out[1], 0x99);
    EXPECT_EQ(out[2], 0x99);

    // Raw blocks of a span that runs into a position Q cannot hold are not built.
    TrackSpan span;
    span.number = 100;
    span.end = 10;
    std::vector<uint8_t> audio(size_t(2) * kAudioBlockBytes), raw;
    EXPECT_FALSE(buildRawBlocks(audio, 2, span, 0, raw));
}

TEST(RawAudio, RawBlocksAreTheAudioThenItsSubchannel) {
    TrackSpan span;
    span.number = 1;
    span.start = 0;
    span.end = 100;
    std::vector<uint8_t> audio(size_t(3) * kAudioBlockBytes);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i * 13);
    std::vector<uint8_t> raw;
    ASSERT_TRUE(buildRawBlocks(audio, 3, span, -1, raw));
    ASSERT_EQ(raw.size(), size_t(3) * kRawBlockBytes);
    for (size_t b = 0; b < 3; ++b) {
        const uint8_t* block = raw.data() + b * kRawBlockBytes;
        EXPECT_TRUE(std::equal(block, block + kAudioBlockBytes, audio.begin() + long(b * kAudioBlockBytes)));
        EXPECT_EQ(block[kAudioBlockBytes + 2], b == 0 ? 0x00 : 0x01) << "index of block " << b;
    }
}

TEST(RawAudio, OnlyAllAudioDiscAtOnceLayoutsOnRawDrivesAreWrittenRaw) {
    auto layout = [](int32_t flags, std::vector<int32_t> modes) {
        Layout l;
        l.flags = flags;
        for (int32_t m : modes) {
            LayoutTrack t;
            t.mode = m;
            l.tracks.push_back(t);
        }
        return l;
    };
    struct Row {
        uint32_t bugs;
        int32_t flags;
        std::vector<int32_t> modes;
        bool raw;
    };
    const Row rows[] = {
        {0x2E, op_flag::discAtOnce, {0, 0}, true},  {0x3E, op_flag::discAtOnce, {0}, true},
        {0x1F, op_flag::discAtOnce, {0, 0}, false}, {0x2E, op_flag::trackAtOnce, {0, 0}, false},
        {0x20, op_flag::discAtOnce, {0, 1}, false}, {0x20, op_flag::discAtOnce, {}, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(writesRawAudio(layout(r.flags, r.modes), r.bugs), r.raw) << std::hex << r.bugs << " " << r.flags;
}
