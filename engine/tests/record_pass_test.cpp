// The ring, the feeder and the writers against scripted recorders: every recorder gets the
// whole source, one failing recorder fails alone, verify and abort end as the program expects.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <algorithm>
#include <cstring>

#include "record/mastering_source.h"
#include "record/mmc_recorder.h"
#include "record/pass.h"
#include "record/start_writing.h"
#include "record/ring.h"

using namespace qo::record;

namespace {

// Each byte depends on the track number, the byte offset and, through offset / 2048, the sector,
// so a sector that is missing, repeated or moved changes the disc; for example, track 1 at offset
// 2048 gives 14336 + 1 + 31 = 14368, which truncates to 32.
uint8_t patternByte(int32_t track, int64_t offset) { return static_cast<uint8_t>(offset * 7 + offset / 2048 + track * 31); }

class PatternSource final : public SectorSource {
public:
    // Each open restarts the pattern at offset 0 for the new track and counts the open, so tests
    // can check that a track was opened once, not once per recorder.
    int32_t openTrack(const LayoutTrack& t) override {
        track_ = t.number;
        offset_ = 0;
        ++opened;
        return 1;
    }
    // The sector count is ignored: the whole span is filled and offset_ advances by its size, so
    // the caller's node size sets how far the pattern moves.
    int32_t read(std::span<uint8_t> out, int32_t) override {
        for (auto& b : out) b = patternByte(track_, offset_++);
        return 1;
    }
    int opened = 0;

private:
    int32_t track_ = 0;
    int64_t offset_ = 0;
};

// Every write or verify that is accepted appends its bytes to disc and its sectors to written, so
// disc ends as everything that recorder was given, in order.
struct ScriptedRecorder final : Recorder {
    explicit ScriptedRecorder(int32_t d) : drive_(d) {}
    int32_t drive() const override { return drive_; }
    int32_t prepare(const Layout&) override { return prepareResult; }
    int32_t beginTrack(const Layout&, size_t) override { return 1; }
    int32_t write(std::span<const uint8_t> data, int32_t sectors) override {
        // The write that would carry written past failAtSector returns -10 before storing
        // anything; with 16-sector writes and failAtSector 40, the third write (32 + 16 = 48) is
        // the one that fails.
        if (failAtSector >= 0 && written + sectors > failAtSector) return -10;
        // A nonzero delay slows this recorder, so the ring has to wait for it before reusing a
        // node.
        if (delay.count()) std::this_thread::sleep_for(delay);
        disc.insert(disc.end(), data.begin(), data.end());
        written += sectors;
        return 1;
    }
    // The address reported in bad is the disc position of the first changed sector, written + s; a
    // clean block is recorded like a write, so written also counts verified sectors.
    int32_t verify(std::span<const uint8_t> data, int32_t sectors, int32_t& bad) override {
        for (int32_t s = 0; s < sectors; ++s)
            if (written + s == changedSector) {
                bad = written + s;
                return -18;
            }
        disc.insert(disc.end(), data.begin(), data.end());
        written += sectors;
        return 1;
    }
    // Each call is counted, and endedStopped stays true once any track ends stopped.
    int32_t endTrack(const Layout&, size_t, bool stopped, bool) override {
        ++tracksEnded;
        if (stopped) endedStopped = true;
        return 1;
    }

    int32_t drive_;
    int32_t prepareResult = 1;
    // A value of -1 turns off the write failure; the same holds for changedSector below.
    int32_t failAtSector = -1;
    int32_t changedSector = -1;
    std::chrono::milliseconds delay{0};
    std::vector<uint8_t> disc;
    int32_t written = 0;
    int tracksEnded = 0;
    bool endedStopped = false;
};

// Per-drive slots are indexed by drive number (0 to 95), and a PassReport from report() points
// back at this Bench, so the Bench must outlive the pass.
struct Bench {
    std::array<std::atomic<int32_t>, 96> status{};
    std::array<std::atomic<int32_t>, 96> progress{};
    std::atomic<bool> abortNow{false};
    std::atomic<bool> abortAfterTrack{false};
    std::mutex m;
    std::vector<std::pair<int32_t, int32_t>> mismatches;
    PassReport report() {
        PassReport r;
        r.driveStatus = status;
        r.progress = progress;
        r.abortNow = &abortNow;
        r.abortAfterTrack = &abortAfterTrack;
        // Calls are serialized through m, so mismatch reports that arrive at the same time do not
        // race on the vector.
        r.mismatch = [this](int32_t d, int32_t a) {
            std::lock_guard l(m);
            mismatches.emplace_back(d, a);
        };
        return r;
    }
};

// Two tracks, the second of a length that leaves a short last node.
Layout twoTracks(int32_t flags = op_flag::trackAtOnce) {
    Layout l;
    l.flags = flags;
    l.tracks.push_back({0, 1, 1, 2048, 0, 100, 150, 0});
    l.tracks.push_back({1, 2, 1, 2048, 252, 37, 150, 0});
    return l;
}

// The bytes are rebuilt in layout order, length * sectorSize per track, so a correct recorder's
// disc equals this vector.
std::vector<uint8_t> expectedDisc(const Layout& l) {
    std::vector<uint8_t> out;
    for (const auto& t : l.tracks)
        for (int64_t o = 0; o < int64_t(t.length) * t.sectorSize; ++o) out.push_back(patternByte(t.number, o));
    return out;
}

// The raw pointers do not own anything; recs keeps ownership and must outlive runPass.
std::vector<Recorder*> pointers(std::vector<std::unique_ptr<ScriptedRecorder>>& recs) {
    std::vector<Recorder*> out;
    for (auto& r : recs) out.push_back(r.get());
    return out;
}

std::vector<std::unique_ptr<ScriptedRecorder>> recorders(std::initializer_list<int32_t> drives) {
    std::vector<std::unique_ptr<ScriptedRecorder>> out;
    for (int32_t d : drives) out.push_back(std::make_unique<ScriptedRecorder>(d));
    return out;
}

}  // namespace

TEST(RecordPass, EveryRecorderGetsTheWholeSourceReadOnceWhateverTheBufferCount) {
    const Layout layout = twoTracks();
    const auto want = expectedDisc(layout);
    // Zero and negative counts must still give a working ring, as BufferRing(0) in the ring test
    // shows, and 1 means a ring of a single node.
    for (int32_t buffers : {0, -5, 1, 2, 3, 64}) {
        SCOPED_TRACE(buffers);
        Bench b;
        auto recs = recorders({0, 4, 95});
        recs[1]->delay = std::chrono::milliseconds(1);  // a slow recorder holds the ring back
        PatternSource src;
        EXPECT_EQ(runPass(layout, src, pointers(recs), buffers, b.report()), 1);
        // The source is read once per track, even though three recorders consume it.
        EXPECT_EQ(src.opened, 2);
        for (auto& r : recs) {
            EXPECT_EQ(b.status[size_t(r->drive())], 1);
            // 137 sectors is the layout's 100 + 37 sectors.
            EXPECT_EQ(b.progress[size_t(r->drive())], 137);
            EXPECT_EQ(r->disc, want);
            EXPECT_EQ(r->tracksEnded, 2);
        }
    }
}

TEST(RecordPass, ARecorderFailingMidWriteOrInPreparationFailsAlone) {
    const Layout layout = twoTracks();
    Bench b;
    auto recs = recorders({1, 2, 3});
    // Drive 1 fails at its write, and drive 3 fails in prepare with -30; the pass itself still
    // returns 1, and drive 2 must get the full disc.
    recs[0]->failAtSector = 40;
    recs[2]->prepareResult = -30;
    PatternSource src;
    EXPECT_EQ(runPass(layout, src, pointers(recs), 4, b.report()), 1);
    EXPECT_EQ(b.status[1], -10);
    EXPECT_EQ(b.status[3], -30);
    EXPECT_EQ(b.status[2], 1);
    EXPECT_EQ(recs[1]->disc, expectedDisc(layout));
}

TEST(RecordPass, VerifyMismatchFailsThatDriveWithTheAddress) {
    Layout layout = twoTracks(op_flag::trackAtOnce | op_flag::verify);
    Bench b;
    auto recs = recorders({0, 7});
    // Recorder 7 reports sector 53 as bad, so the mismatch callback must receive exactly one
    // (drive, address) pair, (7, 53).
    recs[1]->changedSector = 53;
    PatternSource src;
    EXPECT_EQ(runPass(layout, src, pointers(recs), 8, b.report()), 1);
    EXPECT_EQ(b.status[0], 1);
    EXPECT_EQ(b.status[7], -18);
    ASSERT_EQ(b.mismatches.size(), 1u);
    EXPECT_EQ(b.mismatches[0], std::make_pair(7, 53));
}

TEST(RecordPass, AbortStopsEveryRecorderWith81AndEndsItsTrack) {
    Layout layout;
    layout.flags = op_flag::trackAtOnce;
    // At 100000 sectors and 2 ms per write, the track cannot finish before the aborter, which
    // waits for drive 0's progress to reach 64, sets abortNow.
    layout.tracks.push_back({0, 1, 1, 2048, 0, 100000, 150, 0});
    Bench b;
    auto recs = recorders({0, 1});
    for (auto& r : recs) r->delay = std::chrono::milliseconds(2);
    PatternSource src;
    std::thread aborter([&] {
        while (b.progress[0] < 64) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        b.abortNow = true;
    });
    EXPECT_EQ(runPass(layout, src, pointers(recs), 4, b.report()), 81);
    aborter.join();
    for (auto& r : recs) {
        EXPECT_EQ(b.status[size_t(r->drive())], 81);
        // A stopped recorder still has endTrack called, with stopped set to true.
        EXPECT_TRUE(r->endedStopped);
        EXPECT_LT(r->written, 100000);
    }
}

TEST(RecordPass, AbortAfterTrackEndsTheLayoutAtTheTrackEnd) {
    const Layout layout = twoTracks();
    Bench b;
    // Because the flag is set before the pass starts, only track 1's 100 sectors are written, and
    // track 2's source is never opened.
    b.abortAfterTrack = true;
    auto recs = recorders({0});
    PatternSource src;
    EXPECT_EQ(runPass(layout, src, pointers(recs), 4, b.report()), 1);
    EXPECT_EQ(recs[0]->written, 100);
    EXPECT_EQ(src.opened, 1);
}

TEST(RecordPass, AnAbortWhileALiveTrackIsFedLetsThatTrackFinish) {
    // Track 2 is live audio (0x100); an abort asked once track 1 is fed ends the layout after it.
    qo::OperationContext c;
    const Layout layout = twoTracks();
    c.disc.trackCount = 2;
    for (const auto& t : layout.tracks) c.disc.tracks[size_t(t.entry)].state = qo::kTrackPending;
    c.params.trackSourceFlags[1] = qo::kTrackFlagAbortAfter;
    Bench b;
    PassReport report = b.report();
    report.abortNow = &c.abortNow;
    report.abortAfterTrack = &c.abortAfterTrack;
    std::atomic<int> fed{0};
    // The hook wraps the engine's marker and counts the calls, so the main thread knows when the
    // first track has been fed.
    report.trackFed = [mark = markFedTracks(c), &fed](int32_t entry, int32_t unfed) {
        mark(entry, unfed);
        ++fed;
    };
    auto recs = recorders({0});
    // With 20 ms per write, the pass is still running when the abort is requested.
    recs[0]->delay = std::chrono::milliseconds(20);
    PatternSource src;
    int32_t result = 0;
    std::thread pass([&] { result = runPass(layout, src, pointers(recs), 4, report); });
    for (int i = 0; i < 5000 && fed == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The checks below expect this request to set abortAfterTrack rather than abortNow, so both
    // tracks, 137 sectors, are still written and the pass returns 1.
    c.requestAbort();
    pass.join();
    EXPECT_FALSE(c.abortNow) << "the first pending track is the live one";
    EXPECT_TRUE(c.abortAfterTrack);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(recs[0]->written, 137);
    EXPECT_EQ(c.disc.tracks[1].state, 4);
}

TEST(RecordRing, NodesHoldSixteenRawSectors) {
    BufferRing ring(0);
    EXPECT_GT(ring.size(), 0u);
    // Even a ring built with 0 has nodes, and each node holds at least 16 sectors of 2368 bytes.
    EXPECT_GE(ring.node(0).data.size(), size_t(16) * 2368);
}

TEST(CueSheet, OneMode1TrackDiscAtOnce) {
    Layout l;
    l.flags = op_flag::discAtOnce;
    l.tracks.push_back({0, 1, 1, 2048, 0, 1000, 150, 0});
    // lead-in, index 0 at 00:00:00, index 1 at 00:02:00, lead-out at 1150 blocks = 00:15:25
    const std::vector<uint8_t> standard = {0x01, 0x00, 0x00, 0x00, 0x00, 0, 0, 0,   //
                                           0x41, 0x01, 0x00, 0x10, 0x80, 0, 0, 0,   //
                                           0x41, 0x01, 0x01, 0x10, 0x80, 0, 2, 0,   //
                                           0x41, 0xAA, 0x01, 0x10, 0x80, 0, 15, 25};
    EXPECT_EQ(buildCueSheet(l, 1500, false), standard);
    auto c1101 = buildCueSheet(l, 1101, false);
    // Class 1101 keeps the same four 8-byte entries and differs at byte 3 of the first entry,
    // which is 0x00 in the standard sheet.
    ASSERT_EQ(c1101.size(), standard.size());
    EXPECT_EQ(c1101[3], 0x01);  // lead-in data form
    // Without a pregap, class 1101 leaves out the index-0 entry; class 1500 keeps it.
    l.tracks[0].pregap = 0;
    // 24 bytes is three 8-byte entries.
    EXPECT_EQ(buildCueSheet(l, 1101, false).size(), 24u);
    // With the third argument true, class 1500 still gives four entries; byte 12 is the fifth byte
    // of the second entry, 0x80 in the standard sheet.
    EXPECT_EQ(buildCueSheet(l, 1500, true).size(), 32u);
    EXPECT_EQ(buildCueSheet(l, 1500, true)[12], 0x00);  // copy permitted: no SCMS
}

TEST(MasteringSource, ShortDeliveriesAndTheEndOfDataAreZeroFilled) {
    // The engine hands out 20 sectors of 0xEE, 7 at most per call, then says no more data.
    int32_t left = 20, calls = 0;
    MasteringSource src(
        [&](int32_t tree, int32_t count, void* buffer, int32_t* delivered) {
            EXPECT_EQ(tree, 9);
            ++calls;
            if (left == 0) return kMasteringNoMoreData;
            const int32_t n = std::min({count, left, 7});
            std::memset(buffer, 0xEE, size_t(n) * 2048);
            *delivered = n;
            left -= n;
            return 1;
        },
        9);
    LayoutTrack t{0, 1, 1, 2048, 0, 48, 150, 0};
    ASSERT_EQ(src.openTrack(t), 1);
    // The node is prefilled with 0xAA, so any zeros found afterwards were written by the source
    // rather than left over.
    std::vector<uint8_t> node(16 * 2048, 0xAA);
    std::vector<uint8_t> track;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(src.read(node, 16), 1);
        track.insert(track.end(), node.begin(), node.end());
    }
    // 7 + 7 + 6 sectors delivered, one per call; the rest of each node is zeros.
    auto sector = [&](int n) { return track[size_t(n) * 2048 + 100]; };
    EXPECT_EQ(sector(6), 0xEE);
    EXPECT_EQ(sector(7), 0x00);
    EXPECT_EQ(sector(16), 0xEE);
    EXPECT_EQ(sector(33), 0xEE);
    EXPECT_EQ(sector(47), 0x00);
    // Exactly three calls means no fourth call follows the last read, so the no-more-data answer
    // is never asked for here.
    EXPECT_EQ(calls, 3);
}

TEST(MasteringSource, AFailureEndsTheFeederAndTrackLengthsFollowTheOptions) {
    MasteringSource src([](int32_t, int32_t, void*, int32_t*) { return -22; }, 1);
    std::vector<uint8_t> node(16 * 2048);
    ASSERT_EQ(src.openTrack({0, 1, 1, 2048, 0, 16, 150, 0}), 1);
    EXPECT_EQ(src.read(node, 16), -22);
    // With option 0, 150 sectors are added (1000 becomes 1150); with 0x8 the length is kept, and
    // 20 becomes 300, more than 20 + 150.
    EXPECT_EQ(masteredTrackLength(1000, 0), 1150);
    EXPECT_EQ(masteredTrackLength(1000, 0x8), 1000);
    EXPECT_EQ(masteredTrackLength(20, 0), 300);
}

TEST(RecordPass, AFailingSourceEndsEveryWriterWithItsResult) {
    MasteringSource src([](int32_t, int32_t, void*, int32_t*) { return -22; }, 1);
    Bench b;
    auto recs = recorders({0, 1});
    // The pass returns 1, but each writer's status carries the source's -22.
    EXPECT_EQ(runPass(twoTracks(), src, pointers(recs), 4, b.report()), 1);
    EXPECT_EQ(b.status[0], -22);
    EXPECT_EQ(b.status[1], -22);
}
