// Recorder class pieces against scripted drives: the Bugs fall-backs of a layout, the joint
// flush of class 1700, the DVD recorder's streaming rate.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "record/classes/bugs_fallbacks.h"
#include "record/classes/dvd_recorder.h"
#include "record/classes/joint_flush.h"
#include "record/mmc_recorder.h"

using namespace qo;
using namespace qo::record;

namespace {

// Sector size follows the mode: 0 (audio) gives 2352, 1 (data) 2048, and any other mode 2336.
LayoutTrack track(int32_t mode, int32_t length) {
    LayoutTrack t;
    t.mode = mode;
    t.sectorSize = mode == 0 ? 2352 : mode == 1 ? 2048 : 2336;
    t.length = length;
    return t;
}

// One row of the fall-back table: the drive's bugs mask, the track modes, the layout flags (0x20
// disc-at-once, 0x10 track-at-once, 0x4 session left open), whether a fall-back is expected, and
// the track lengths afterwards.
struct FallbackCase {
    const char* what;
    uint32_t bugs;
    std::vector<int32_t> modes;  // 0 audio, 1 data
    int32_t flags;
    bool fallsBack;
    std::vector<int32_t> lengths;  // after the fall-back, from 1000 blocks each
};

// Every track starts at 1000 blocks, so the expected lengths show the cut. With bit 0 alone each
// track becomes 998. With bit 3 as well, every track before the last becomes 848 (1000 - 152) and
// the last stays at 998.
TEST(BugsFallbacks, DiscAtOnceLayoutsTheDriveCannotWriteBecomeTrackAtOnce) {
    const FallbackCase cases[] = {
        {"no quirks", 0x0, {0, 0}, 0x20, false, {1000, 1000}},
        {"bit 0, audio first", 0x1, {0, 0, 0}, 0x20, true, {998, 998, 998}},
        {"bit 0 with bit 3: inner tracks lose 152", 0x9, {0, 0, 0}, 0x20, true, {848, 848, 998}},
        {"bit 0 leaves data first alone", 0x1, {1}, 0x20, false, {1000}},
        {"bit 1, one data track", 0x2, {1}, 0x20, true, {998}},
        {"bit 1, data then data", 0x2, {1, 1}, 0x20, true, {998, 998}},
        {"bit 1 leaves data then audio alone", 0x2, {1, 0}, 0x20, false, {1000, 1000}},
        {"bit 2, data then audio", 0x4, {1, 0, 0}, 0x20, true, {998, 998, 998}},
        {"bit 2 with bit 4: the first track loses 77", 0x14, {1, 0}, 0x20, true, {923, 998}},
        {"bit 2 with bits 3 and 4", 0x1C, {1, 0, 0}, 0x20, true, {923, 848, 998}},
        {"bit 5 only for a session left open", 0x20, {0}, 0x20, false, {1000}},
        {"bit 5, audio first, session left open", 0x20, {0}, 0x20 | 0x4, true, {998}},
        {"bit 6 only for multisession", 0x40, {1}, 0x20, false, {1000}},
        {"bit 6, multisession data", 0x40, {1}, 0x20 | 0x4, true, {998}},
        {"track-at-once stays as it is", 0x3E, {0, 1}, 0x10, false, {1000, 1000}},
    };
    // Each case builds a fresh layout, so no case sees another's shortened tracks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Layout l;
        l.flags = c.flags;
        for (int32_t m : c.modes) l.tracks.push_back(track(m, 1000));
        EXPECT_EQ(applyBugsFallbacks(l, c.bugs, false), c.fallsBack);
        // The layout counts as track-at-once when it fell back or when its flags already held
        // 0x10.
        EXPECT_EQ(l.trackAtOnce(), c.fallsBack || (c.flags & 0x10));
        std::vector<int32_t> lengths;
        for (const auto& t : l.tracks) lengths.push_back(t.length);
        EXPECT_EQ(lengths, c.lengths);
    }
    // With the third argument true (another session follows), bit 5 applies even though flag 0x4
    // is absent. The "bit 5 only for a session left open" row shows that the same layout does not
    // fall back when that argument is false.
    Layout audioThenNextSession;
    audioThenNextSession.flags = 0x20;
    audioThenNextSession.tracks.push_back(track(0, 500));
    EXPECT_TRUE(applyBugsFallbacks(audioThenNextSession, 0x20, true)) << "bit 5: audio followed by another session";
}

// A drive that refuses the immediate flush, as class 1700 drives do, and records when it
// was flushed without it.
class RefusingDrive final : public CommandPort {
public:
    // Zeroes every reply buffer and answers MODE SENSE(10) with a write parameters page and READ
    // TRACK INFORMATION with byte 7 set. A SYNCHRONIZE CACHE with the immediate bit (cdb[1] & 2)
    // is refused with sense key 5. Only flushes without that bit are counted. When failWrites is
    // set, WRITE(10) fails with sense key 3.
    Reply send(const Command& c, std::span<uint8_t> data) override {
        Reply r;
        std::fill(data.begin(), data.end(), 0);
        if (c.opcode() == 0x5A && data.size() >= 8 + 0x34) {
            data[1] = 6 + 0x34;
            data[8] = 0x05;
            data[9] = 0x32;
            r.transferred = 8 + 0x34;
        } else if (c.opcode() == 0x52 && data.size() >= 8) {
            data[7] = 0x01;
        } else if (c.opcode() == 0x35 && (c.cdb[1] & 0x02)) {
            r.result = -10;
            r.sense[2] = 5;
            r.sense[12] = 0x24;
        } else if (c.opcode() == 0x35) {
            flushes.fetch_add(1);
        } else if (c.opcode() == 0x2A && failWrites) {
            r.result = -10;
            r.sense[2] = 3;
            r.sense[12] = 0x0C;
        }
        return r;
    }
    // The recorder polls this while it waits, and the test sets it to let a blocked writer go.
    bool aborted() const override { return abort.load(); }
    void pause(uint32_t) override {}
    // Atomic because the async writer and the main thread both touch it.
    std::atomic<int> flushes{0};
    std::atomic<bool> abort{false};
    bool failWrites = false;
};

// One 16-block data track, track-at-once with flag 0x8. writeAndEnd sends exactly these 16 blocks
// of 2048 bytes.
Layout oneTrack() {
    Layout l;
    l.flags = 0x10 | 0x8;
    l.tracks.push_back(track(1, 16));
    return l;
}

// Returns the first result other than 1 from beginTrack or write; otherwise the result of
// endTrack.
int32_t writeAndEnd(Recorder& r, const Layout& l) {
    std::vector<uint8_t> data(16 * 2048);
    if (int32_t b = r.beginTrack(l, 0); b != 1) return b;
    if (int32_t w = r.write(data, 16); w != 1) return w;
    return r.endTrack(l, 0, false, true);
}

TEST(JointFlush, RecordersFlushTogetherAndNeverWaitForOneThatFailed) {
    const Layout l = oneTrack();
    const RecorderTraits traits{1700, 0, 0, true};
    {
        auto joint = std::make_shared<JointFlush>();
        RefusingDrive a, b;
        JointFlushRecorder ra(a, 0, traits, joint), rb(b, 1, traits, joint);
        // ra runs on its own thread because its endTrack blocks until rb also reaches the flush.
        // The 300 ms time-out checks that it is still blocked and has not flushed.
        auto first = std::async(std::launch::async, [&] { return writeAndEnd(ra, l); });
        // The first waits for the second before it flushes.
        EXPECT_EQ(first.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        EXPECT_EQ(a.flushes.load(), 0);
        // rb ends on the main thread, and that releases both. The refused immediate flush leaves
        // exactly one counted flush per drive, two in all.
        EXPECT_EQ(writeAndEnd(rb, l), 1);
        ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(first.get(), 1);
        EXPECT_EQ(a.flushes.load() + b.flushes.load(), 2);
    }
    {
        auto joint = std::make_shared<JointFlush>();
        RefusingDrive a, b;
        // Here rb fails its write before ra starts. The joint flush must then go ahead with ra
        // alone rather than wait for rb.
        b.failWrites = true;
        JointFlushRecorder ra(a, 0, traits, joint), rb(b, 1, traits, joint);
        EXPECT_LT(writeAndEnd(rb, l), 0) << "the second recorder's write fails";
        auto first = std::async(std::launch::async, [&] { return writeAndEnd(ra, l); });
        const bool ended = first.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        a.abort = true;  // frees a writer still waiting, so that a failure shows instead of a hang
        EXPECT_TRUE(ended) << "the flush waited for a recorder that had already failed";
        EXPECT_EQ(first.get(), 1);
        // Only the one non-immediate flush of a reaches its drive.
        EXPECT_EQ(a.flushes.load(), 1);
    }
}

// Records the parameter list of SET STREAMING.
class StreamingDrive final : public CommandPort {
public:
    // Keeps the SET STREAMING (0xB6) parameter list and every operation code. It answers MODE
    // SENSE(10) and READ TRACK INFORMATION like RefusingDrive, and leaves other buffers untouched.
    Reply send(const Command& c, std::span<uint8_t> data) override {
        Reply r;
        if (c.opcode() == 0xB6) streaming.assign(data.begin(), data.end());
        if (c.opcode() == 0x5A && data.size() >= 8 + 0x34) {
            std::fill(data.begin(), data.end(), 0);
            data[1] = 6 + 0x34;
            data[8] = 0x05;
            data[9] = 0x32;
            r.transferred = 8 + 0x34;
        } else if (c.opcode() == 0x52 && data.size() >= 16) {
            std::fill(data.begin(), data.end(), 0);
            data[7] = 0x01;
        }
        ops.push_back(c.opcode());
        return r;
    }
    void pause(uint32_t) override {}
    std::vector<uint8_t> streaming, ops;
};

TEST(DvdRecorder, DiscAtOnceStreamsAtTheRequestedRateOr64xForTheMaximum) {
    // Speed 0 means the maximum and expects 64 × 1350 = 86400 per second; speed 4 expects 4 × 1350
    // = 5400.
    for (auto [speed, kbPerSecond] : {std::pair{0, 64 * 1350}, std::pair{4, 4 * 1350}}) {
        StreamingDrive drive;
        DvdRecorder r(drive, 0, {1300, 0, 0, false}, speed);
        Layout l;
        l.flags = 0x20;
        l.tracks.push_back(track(1, 1000));
        ASSERT_EQ(r.prepare(l), 1);
        // A 28-byte list is a single performance descriptor. Offset 8 holds the end block, offset
        // 20 the write size and offset 24 the write time.
        ASSERT_EQ(drive.streaming.size(), 28u);
        const auto be32 = [&](size_t at) {
            return uint32_t(drive.streaming[at]) << 24 | uint32_t(drive.streaming[at + 1]) << 16 |
                   uint32_t(drive.streaming[at + 2]) << 8 | drive.streaming[at + 3];
        };
        // The end block is the layout's last block: 1000 blocks from 0 end at 999.
        EXPECT_EQ(be32(8), 999u) << "over the layout";
        EXPECT_EQ(be32(20), uint32_t(kbPerSecond));
        EXPECT_EQ(be32(24), 1000u);
        // The layout's size is reserved before the write address is read.
        const auto reserve = std::find(drive.ops.begin(), drive.ops.end(), 0x53);
        ASSERT_NE(reserve, drive.ops.end());
        // Reserve track (0x53) is sent, and READ TRACK INFORMATION is the last command, so the
        // reservation comes before the write address is read.
        EXPECT_EQ(drive.ops.back(), 0x52);
    }
}

// A drive whose writes fail, that keeps what it is sent: operation codes, and the write
// parameters page of every MODE SELECT.
class FailingWriteDrive final : public CommandPort {
public:
    // Only writes whose cdb[8] is not 0 fail with sense key 3, so a zero-length WRITE(10) still
    // succeeds. Pages are kept from offset 8, past the MODE SELECT(10) header. ownPause is put at
    // page byte 15, the low byte of the audio pause the drive reports.
    Reply send(const Command& c, std::span<uint8_t> data) override {
        ops.push_back(c.opcode());
        Reply r;
        if (c.opcode() == 0x5A && data.size() >= 8 + 0x34) {
            std::fill(data.begin(), data.end(), 0);
            data[1] = 6 + 0x34;
            data[8] = 0x05;
            data[9] = 0x32;
            data[8 + 15] = ownPause;
            r.transferred = 8 + 0x34;
        } else if (c.opcode() == 0x55) {
            pages.emplace_back(data.begin() + 8, data.end());
        } else if (c.opcode() == 0x52 && data.size() >= 16) {
            std::fill(data.begin(), data.end(), 0);
            data[7] = 0x01;
        } else if (c.opcode() == 0x2A && c.cdb[8] != 0) {
            r.result = -10;
            r.sense[2] = 3;
            r.sense[12] = 0x0C;
        }
        return r;
    }
    void pause(uint32_t) override {}
    size_t count(uint8_t op) const { return size_t(std::count(ops.begin(), ops.end(), op)); }
    std::vector<uint8_t> ops;
    std::vector<std::vector<uint8_t>> pages;
    uint8_t ownPause = 0;
};

// Each case is a class and transport (the fourth traits field tells SCSI from ATAPI), together
// with the flags of the write. It states how many flushes and TEST UNIT READY polls, and whether a
// page with the test bit cleared, follow one failed write.
TEST(MmcClasses, AFailedWriteIsFollowedByTheClassesOwnSequence) {
    struct Case {
        const char* what;
        RecorderTraits traits;
        int32_t flags;
        size_t flushes, testUnitReadies;
        bool testBitCleared;
    };
    const Case cases[] = {
        {"1500 on ATAPI, track-at-once: flush, then 120 TEST UNIT READY", {1500, 0, 0, false}, 0x10, 1, 120, false},
        {"1500 on SCSI: a flush without the immediate bit", {1500, 0, 0, true}, 0x10, 1, 0, false},
        {"1500 disc-at-once: nothing", {1500, 0, 0, false}, 0x20, 0, 0, false},
        {"1900 after a test write: the test bit cleared", {1900, 0, 0, false}, 0x10 | 0x1, 0, 0, true},
        {"1900 real write: nothing", {1900, 0, 0, false}, 0x10, 0, 0, false},
        {"other classes: nothing", {1400, 0, 0, true}, 0x10 | 0x1, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FailingWriteDrive drive;
        MmcRecorder r(drive, 0, c.traits);
        Layout l = oneTrack();
        l.flags = c.flags;
        ASSERT_EQ(r.prepare(l), 1);
        ASSERT_EQ(r.beginTrack(l, 0), 1);
        // Counts start after beginTrack, so only what the failed write triggers is compared.
        const size_t before = drive.ops.size();
        const size_t pagesBefore = drive.pages.size();
        std::vector<uint8_t> data(16 * 2048);
        // The recorder passes on the drive's -10.
        EXPECT_EQ(r.write(data, 16), -10);
        const std::vector<uint8_t> after(drive.ops.begin() + long(before), drive.ops.end());
        EXPECT_EQ(size_t(std::count(after.begin(), after.end(), 0x35)), c.flushes);
        EXPECT_EQ(size_t(std::count(after.begin(), after.end(), 0x00)), c.testUnitReadies);
        // Cleared means a new MODE SELECT went out after the failure and bit 4 of page byte 2 (the
        // test write bit) is 0 in it.
        const bool cleared = drive.pages.size() > pagesBefore && !(drive.pages.back()[2] & 0x10);
        EXPECT_EQ(cleared, c.testBitCleared);
    }
}

// Bugs bit 3: the audio pause of the write parameters stays the drive's own unless it is 0.
TEST(MmcClasses, BugsBit3KeepsTheDrivesOwnAudioPause) {
    struct Case {
        uint32_t bugs;
        uint8_t ownPause;
        int32_t pregap;
        uint8_t sent;
    };
    // Bugs 0 sends the track's pregap, 150 or 0. Bugs 0x8 with an own pause of 75 sends 75 even
    // for pregap 0. Bugs 0x8 with an own pause of 0 sends 150.
    for (const auto& c : {Case{0, 75, 150, 150}, Case{0, 75, 0, 0}, Case{0x8, 75, 0, 75}, Case{0x8, 0, 0, 150}}) {
        SCOPED_TRACE("bugs " + std::to_string(c.bugs) + " own " + std::to_string(c.ownPause));
        FailingWriteDrive drive;
        drive.ownPause = c.ownPause;
        MmcRecorder r(drive, 0, {1400, c.bugs, 0, false});
        Layout l = oneTrack();
        // The track is made audio so the audio pause field of the page is the one written.
        l.tracks[0].mode = 0;
        l.tracks[0].sectorSize = 2352;
        l.tracks[0].pregap = c.pregap;
        ASSERT_EQ(r.beginTrack(l, 0), 1);
        ASSERT_FALSE(drive.pages.empty());
        // The first page is the one beginTrack sent for this track.
        EXPECT_EQ(drive.pages.front()[15], c.sent);
    }
}

}  // namespace
