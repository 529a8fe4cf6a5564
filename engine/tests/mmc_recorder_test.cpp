// The standard recorder's commands for one track-at-once and one disc-at-once disc, through a
// scripted drive that answers like an MMC recorder.
#include <gtest/gtest.h>

#include <vector>

#include "record/mmc_recorder.h"

using namespace qo;
using namespace qo::record;

namespace {

struct Sent {
    uint8_t op;
    std::vector<uint8_t> cdb;
    std::vector<uint8_t> data;
};

class ScriptedDrive final : public CommandPort {
public:
    Reply send(const Command& c, std::span<uint8_t> data) override {
        log.push_back({c.opcode(), {c.cdb.begin(), c.cdb.begin() + c.length}, {data.begin(), data.end()}});
        Reply r;
        switch (c.opcode()) {
        case 0x5A: {  // MODE SENSE(10): header and the write parameters page
            std::fill(data.begin(), data.end(), 0);
            data[1] = 6 + 0x34;
            data[8] = 0x05;
            data[9] = 0x32;
            r.transferred = 8 + 0x34;
            break;
        }
        case 0x55: page = std::vector<uint8_t>(data.begin() + 8, data.end()); break;
        case 0x52:  // READ TRACK INFORMATION: next writable address valid
            std::fill(data.begin(), data.end(), 0);
            data[7] = 0x01;
            data[15] = static_cast<uint8_t>(nextWritable);
            break;
        case 0x35:
            if ((c.cdb[1] & 0x02) && refuseImmediateSync) {
                r.result = -10;
                r.sense[2] = 5;
                r.sense[12] = 0x24;
            }
            break;
        default: break;
        }
        return r;
    }
    void pause(uint32_t) override {}

    std::vector<uint8_t> ops() const {
        std::vector<uint8_t> out;
        for (const auto& s : log)
            if (out.empty() || s.op != 0x2A || out.back() != 0x2A) out.push_back(s.op);
        return out;
    }
    std::vector<Sent> writes() const {
        std::vector<Sent> out;
        for (const auto& s : log)
            if (s.op == 0x2A) out.push_back(s);
        return out;
    }
    static int32_t lbaOf(const Sent& s) {
        return static_cast<int32_t>(uint32_t(s.cdb[2]) << 24 | uint32_t(s.cdb[3]) << 16 | uint32_t(s.cdb[4]) << 8 | s.cdb[5]);
    }

    std::vector<Sent> log;
    std::vector<uint8_t> page;
    int32_t nextWritable = 0;
    bool refuseImmediateSync = false;
};

Layout oneMode1Track(int32_t flags) {
    Layout l;
    l.flags = flags;
    l.tracks.push_back({0, 1, 1, 2048, 0, 40, 150, 0});
    return l;
}

// Writes the whole layout as the pass would: prepare, begin, nodes of 16, end.
void writeLayout(MmcRecorder& rec, const Layout& l) {
    ASSERT_EQ(rec.prepare(l), 1);
    ASSERT_EQ(rec.beginTrack(l, 0), 1);
    std::vector<uint8_t> node(16 * 2048, 0x5A);
    for (int32_t left = l.tracks[0].length; left > 0; left -= 16) {
        const int32_t n = std::min(16, left);
        ASSERT_EQ(rec.write(std::span(node).first(size_t(n) * 2048), n), 1);
    }
    ASSERT_EQ(rec.endTrack(l, 0, false, true), 1);
}

}  // namespace

TEST(MmcRecorder, TrackAtOnceDiscIsWrittenAtTheNextWritableAddressAndClosed) {
    ScriptedDrive drive;
    drive.nextWritable = 32;
    MmcRecorder rec(drive, 0, {1500, 0, 0, false});
    writeLayout(rec, oneMode1Track(op_flag::trackAtOnce));
    EXPECT_EQ(drive.ops(), (std::vector<uint8_t>{0x01, 0x5A, 0x55, 0x52, 0x54, 0x2A, 0x35, 0x00, 0x5B, 0x00}));
    ASSERT_GE(drive.page.size(), 5u);
    EXPECT_EQ(drive.page[2] & 0x0F, 1);  // write type: track-at-once
    EXPECT_EQ(drive.page[3] & 0x0F, 4);  // data track
    EXPECT_EQ(drive.page[4] & 0x0F, 8);  // Mode 1
    const auto w = drive.writes();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(ScriptedDrive::lbaOf(w[0]), 32);
    EXPECT_EQ(ScriptedDrive::lbaOf(w[2]), 64);
    EXPECT_EQ(w[2].cdb[8], 8);  // the last, shorter node
}

TEST(MmcRecorder, DiscAtOnceDiscSendsTheCueSheetAndWritesThePregapWithTrackDescriptors) {
    ScriptedDrive drive;
    MmcRecorder rec(drive, 0, {1500, 0, 0, false});
    writeLayout(rec, oneMode1Track(op_flag::discAtOnce));
    const auto ops = drive.ops();
    EXPECT_EQ(ops, (std::vector<uint8_t>{0x01, 0x5A, 0x55, 0x52, 0x5D, 0x2A, 0x35, 0x00}));
    EXPECT_EQ(drive.page[2] & 0x0F, 2);
    const auto w = drive.writes();
    // 150 pregap blocks from -150 in requests of 16, then the track from 0.
    ASSERT_EQ(w.size(), 10u + 3u);
    EXPECT_EQ(ScriptedDrive::lbaOf(w[0]), -150);
    EXPECT_EQ(ScriptedDrive::lbaOf(w[10]), 0);
    EXPECT_EQ(std::string(w[0].data.begin(), w[0].data.begin() + 3), "TDI");
    EXPECT_EQ(w[0].data[6], 0x01);
}

TEST(MmcRecorder, EndOfTrackFlushVariants) {
    {  // a refused immediate flush is sent again without the immediate bit, and no poll follows
        ScriptedDrive drive;
        drive.refuseImmediateSync = true;
        MmcRecorder rec(drive, 0, {1010, 0, 0, false});
        Layout l = oneMode1Track(op_flag::discAtOnce);
        ASSERT_EQ(rec.endTrack(l, 0, false, false), 1);
        EXPECT_EQ(drive.ops(), (std::vector<uint8_t>{0x35, 0x35}));
        EXPECT_EQ(drive.log[1].cdb[1] & 0x02, 0);
    }
    {  // class 3300 flushes without the immediate bit and does not poll
        ScriptedDrive drive;
        MmcRecorder rec(drive, 0, {3300, 0, 0, false});
        ASSERT_EQ(rec.endTrack(oneMode1Track(op_flag::discAtOnce), 0, false, false), 1);
        EXPECT_EQ(drive.ops(), (std::vector<uint8_t>{0x35}));
        EXPECT_EQ(drive.log[0].cdb[1] & 0x02, 0);
    }
    {  // a test write on class 1100 ends with REZERO UNIT and the test bit cleared, no close
        ScriptedDrive drive;
        MmcRecorder rec(drive, 0, {1100, 0, 0, false});
        ASSERT_EQ(rec.endTrack(oneMode1Track(op_flag::trackAtOnce | op_flag::test), 0, false, true), 1);
        EXPECT_EQ(drive.ops(), (std::vector<uint8_t>{0x35, 0x51, 0x01, 0x5A, 0x55}));
        EXPECT_EQ(drive.page[2] & 0x10, 0);
    }
}
