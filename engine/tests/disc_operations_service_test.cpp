// Erasing, formatting, closing and the tray through the whole engine on the drive service's
// emulated recorders, with discs pressed from sources written here; disc analysis tells the
// outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench_fixture.h"

using qo::test::BenchDevice;
using qo::test::PressedDiscBench;

namespace {

// The erase mode values passed to Qo_EraseDisc.
constexpr int32_t kQuick = 0x1, kFull = 0x2;
// Passed as the extra seventh field of the SLOW drive's entry only.
const char* const kSlowFormatScale = "0.016";

// The four numbers of one disc analysis, compared as a whole by the defaulted ==. operator<< lets
// gtest print the values on a mismatch.
struct Analysis {
    int32_t kind = 0, medium = 0, state = 0, tracks = 0;
    bool operator==(const Analysis&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Analysis& a) {
    return o << "{kind " << a.kind << ", medium " << a.medium << ", state " << a.state << ", tracks " << a.tracks << "}";
}

class DiscOperations : public qo::test::BenchFixture {
protected:
    // The discs are built once for the whole suite. setupError is set before the sources are
    // written, so a failed write returns with that message and starts no drive.
    static void SetUpTestSuite() {
        bench = std::make_unique<PressedDiscBench>();
        auto& b = *bench;
        setupError = "genisoimage failed";
        if (!b.writeDataSources()) return;
        const std::string hp = "HP", m820 = "CD-Writer+ M820", hpDvd = "dvd-writer";
        // Each entry gives a tag, vendor, product, two media lists ("none" for READ) and a disc
        // image from press or blank. The NONE drive gets an empty image.
        startWith({
                      {"RWQK", hp, m820, "cd", "cd", b.press("data.iso", "quick.disc", {"--medium", "cdrw"})},
                      {"RWFL", hp, m820, "cd", "cd", b.press("multi.cue", "full.disc", {"--medium", "cdrw", "--open"})},
                      {"NONE", hp, m820, "cd", "cd", ""},
                      {"OPEN", hp, m820, "cd", "cd", b.press("multi.cue", "open.disc", {"--medium", "cdr", "--open"})},
                      {"READ", "GENERIC", "DVD-ROM READER", "cd,dvd", "none", b.press("data.iso", "rom.disc")},
                      {"PLRW", hp, hpDvd, "cd,dvd", "cd,dvd", b.blank("dvdplusrw", "plusrw.disc")},
                      // Formats in the background for a few seconds, as a real drive does for an hour.
                      {"SLOW", hp, hpDvd, "cd,dvd", "cd,dvd", b.blank("dvdplusrw", "slow.disc"), kSlowFormatScale},
                      {"PLDT", hp, hpDvd, "cd,dvd", "cd,dvd", b.press("data.iso", "plusdata.disc", {"--medium", "dvdplusrw"})},
                      {"TRAY", hp, m820, "cd", "cd", b.press("data.iso", "tray.disc")},
                      {"DVRW", "PIONEER", "DVD-RW DVR-2000", "cd,dvd", "cd,dvd",
                       b.press("data.iso", "dvdrw.disc", {"--medium", "dvdrw", "--open"})},
                  },
                  {"NONE"});
    }

    int32_t waitForEnd() const { return BenchFixture::waitForEnd(ctx); }
    // Reads kind, medium and track count through Qo_GetDiscInfo, and the state through a separate
    // call. A failed info call records a failure but still returns what was filled.
    Analysis analyse(const std::string& tag) const {
        Analysis a;
        const int32_t drive = bench->drive(tag);
        EXPECT_EQ(Qo_GetDiscInfo(ctx, drive, 0, &a.kind, &a.medium, &a.tracks, nullptr, nullptr, nullptr, nullptr, nullptr), 1)
            << tag;
        a.state = Qo_GetDiscState(ctx, drive);
        return a;
    }
    // The per-drive outcome; the tests expect 1 after success and a negative value after failure.
    int32_t driveStatus(const std::string& tag) const { return Qo_GetDriveStatus(ctx, bench->drive(tag), nullptr, nullptr); }
};

}  // namespace

TEST_F(DiscOperations, ErasingTwoRecordersWhereOneHoldsNoDisc) {
    // Each asynchronous call below returns 78 when the operation starts. waitForEnd then gives the
    // overall end, and driveStatus gives each drive's own result.
    ASSERT_EQ(analyse("RWQK"), (Analysis{209, 6, 74, 1}));
    const int32_t drives[] = {bench->drive("RWQK"), bench->drive("NONE")};
    ASSERT_EQ(Qo_EraseDisc(ctx, 2, drives, kQuick), 78);
    EXPECT_EQ(waitForEnd(), 1) << "the operation ends; the drives report their own outcome";
    EXPECT_EQ(driveStatus("RWQK"), 1);
    EXPECT_LT(driveStatus("NONE"), 0) << "the drive without a disc failed";
    // After a quick erase, the analysis expects kind 187 and state 73 with one track, the same as
    // after the blanks below.
    EXPECT_EQ(analyse("RWQK"), (Analysis{187, 6, 73, 1}));
}

TEST_F(DiscOperations, BlankingRewritables) {
    struct Case { std::string tag; int32_t mode; Analysis before, after; };
    // RWFL holds a three-track multisession CD-RW and is blanked in full; DVRW is blanked with the
    // quick mode.
    const Case cases[] = {
        {"RWFL", kFull, {216, 6, 75, 3}, {187, 6, 73, 1}},  // a multisession CD-RW
        {"DVRW", kQuick, {248, 9, 75, 2}, {187, 9, 73, 1}},  // a DVD-RW on the DVD recorder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        ASSERT_EQ(analyse(c.tag), c.before);
        const int32_t drives[] = {bench->drive(c.tag)};
        ASSERT_EQ(Qo_EraseDisc(ctx, 1, drives, c.mode), 78);
        EXPECT_EQ(waitForEnd(), 1);
        EXPECT_EQ(driveStatus(c.tag), 1);
        EXPECT_EQ(analyse(c.tag), c.after);
    }
}

TEST_F(DiscOperations, ErasingIsRefusedBeforeAnythingStarts) {
    const int32_t reader[] = {bench->drive("READ")};
    // Each refusal returns at once, without 78: -13 for a drive that cannot erase, and -6 for a
    // duplicate drive, a zero count or a null list.
    EXPECT_EQ(Qo_EraseDisc(ctx, 1, reader, kQuick), -13) << "a reader cannot erase";
    const int32_t twice[] = {bench->drive("RWQK"), bench->drive("RWQK")};
    EXPECT_EQ(Qo_EraseDisc(ctx, 2, twice, kQuick), -6) << "one drive named twice";
    EXPECT_EQ(Qo_EraseDisc(ctx, 0, twice, kQuick), -6);
    EXPECT_EQ(Qo_EraseDisc(ctx, 1, nullptr, kQuick), -6);
    EXPECT_EQ(Qo_FormatDisc(ctx, bench->drive("RWQK"), 0, 0, 0, 0), -13) << "formatting needs the DVD+RW writer";
}

TEST_F(DiscOperations, ClosingTheOpenSession) {
    ASSERT_EQ(analyse("OPEN"), (Analysis{216, 5, 75, 3}));
    // A test close sends nothing and leaves the disc open.
    ASSERT_EQ(Qo_CloseSession(ctx, bench->drive("OPEN"), 0, 0x1), 78);
    EXPECT_EQ(waitForEnd(), 1);
    EXPECT_EQ(analyse("OPEN"), (Analysis{216, 5, 75, 3}));

    ASSERT_EQ(Qo_CloseSession(ctx, bench->drive("OPEN"), 0, 0), 78);
    EXPECT_EQ(waitForEnd(), 1);
    EXPECT_EQ(driveStatus("OPEN"), 1);
    // A real close changes the medium from 5 to 4 and the state from 75 to 74, and the track count
    // from 3 to 2.
    EXPECT_EQ(analyse("OPEN"), (Analysis{211, 4, 74, 2})) << "both sessions closed, no room for a third";
    int32_t session = 0, start = 0, length = 0;
    // The track info for 1 is expected in session 2, starting at 11575 and 175 blocks long.
    ASSERT_EQ(Qo_GetTrackInfo(ctx, 1, &session, nullptr, nullptr, &start, &length), 1);
    EXPECT_EQ(session, 2);
    EXPECT_EQ(start, 11575);
    EXPECT_EQ(length, 175);
}

TEST_F(DiscOperations, FormattingTheRewritableDvd) {
    // The analysis expects medium 79 before formatting. After formatting it expects medium 77 and
    // state 76.
    ASSERT_EQ(analyse("PLRW"), (Analysis{187, 79, 73, 1})) << "a DVD+RW as it comes, unformatted";
    ASSERT_EQ(Qo_FormatDisc(ctx, bench->drive("PLRW"), 0, 0, -1, 0), 78) << "the whole disc";
    EXPECT_EQ(waitForEnd(), 1);
    EXPECT_EQ(driveStatus("PLRW"), 1);
    EXPECT_EQ(analyse("PLRW"), (Analysis{187, 77, 76, 1})) << "formatted, no data yet";
}

TEST_F(DiscOperations, FormatProgressRisesWhileTheDriveFormatsInTheBackground) {
    const int32_t drive = bench->drive("SLOW");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Qo_FormatDisc(ctx, drive, 0, 0, -1, 0), 78);
    std::vector<int32_t> seen;
    // Status 80 is reported while the format runs. The loop stops when it changes, or after 60
    // seconds.
    int32_t status = 80;
    while (status == 80 && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
        int32_t done = -1, total = -1;
        status = Qo_GetDriveStatus(ctx, drive, &done, &total);
        // total is 0 until the worker reports progress, and 100 from then on.
        if (total != 0) {
            EXPECT_EQ(total, 100) << "progress in percent once the worker reports it";
        }
        // Only changes are recorded. The list must be non-decreasing and must hold at least two
        // values strictly between 0 and 100.
        if (seen.empty() || seen.back() != done) seen.push_back(done);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(waitForEnd(), 1);
    EXPECT_EQ(driveStatus("SLOW"), 1);
    int32_t done = 0, total = 0;
    Qo_GetDriveStatus(ctx, drive, &done, &total);
    EXPECT_EQ(done, 100);
    EXPECT_EQ(total, 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << ::testing::PrintToString(seen);
    const auto between = std::count_if(seen.begin(), seen.end(), [](int32_t p) { return p > 0 && p < 100; });
    EXPECT_GE(between, 2) << "intermediate steps, not 0 then 100: " << ::testing::PrintToString(seen);
    EXPECT_EQ(analyse("SLOW"), (Analysis{187, 77, 76, 1})) << "formatted to the end";
}

TEST_F(DiscOperations, ErasingTheRewritableDvdOverwritesItsFileSystem) {
    ASSERT_EQ(analyse("PLDT"), (Analysis{243, 79, 74, 1})) << "a DVD+RW holding an ISO 9660 file system";
    const int32_t drives[] = {bench->drive("PLDT")};
    ASSERT_EQ(Qo_EraseDisc(ctx, 1, drives, kQuick), 78);
    EXPECT_EQ(waitForEnd(), 1);
    EXPECT_EQ(driveStatus("PLDT"), 1);
    int32_t done = 0, total = 0;
    Qo_GetDriveStatus(ctx, bench->drive("PLDT"), &done, &total);
    // The done count is 175 blocks, the whole of this small disc and no block past it.
    EXPECT_EQ(done, 175) << "the whole of this small disc, and no block past it";
    EXPECT_EQ(analyse("PLDT"), (Analysis{187, 77, 76, 1})) << "formatted, no data left";
}

TEST_F(DiscOperations, TrayLockAndReadiness) {
    const int32_t drive = bench->drive("TRAY");
    // Calls Qo_TestDrive up to ten times and stops after the first 17. Each answer must match
    // driveStatus.
    auto readiness = [&] {
        std::vector<int32_t> seen;
        for (int i = 0; i < 10 && (seen.empty() || seen.back() != 17); ++i) {
            seen.push_back(Qo_TestDrive(ctx, drive));
            EXPECT_EQ(driveStatus("TRAY"), seen.back()) << "the result is the per-drive status";
        }
        return seen;
    };
    // Drains any pending readiness changes, so the sequences checked below start from a known
    // state.
    readiness();  // whatever the service's start left pending

    // A locked tray stays shut.
    ASSERT_EQ(Qo_LockTray(ctx, drive, 1), 1);
    // The failed move is recorded as START STOP UNIT (0x1B), with sense 5/0x53/0x02, which SPC
    // defines as medium removal prevented.
    EXPECT_EQ(Qo_MoveTray(ctx, drive, 0x1), -10);
    uint8_t command[12] = {}, sense[14] = {};
    ASSERT_EQ(Qo_GetDriveError(ctx, drive, command, sense), 1);
    EXPECT_EQ(command[0], 0x1B);
    // The mask 0x0F keeps only the sense key from byte 2.
    EXPECT_EQ(std::vector<int>({sense[2] & 0x0F, sense[12], sense[13]}), std::vector<int>({5, 0x53, 0x02}));
    EXPECT_EQ(readiness(), std::vector<int32_t>({17}));

    ASSERT_EQ(Qo_LockTray(ctx, drive, 0), 1);
    // The move value with the high bit and 0x1 set opens the tray, after which Qo_TestDrive
    // answers 70.
    ASSERT_EQ(Qo_MoveTray(ctx, drive, static_cast<int32_t>(0x80000001u)), 1);
    EXPECT_EQ(Qo_TestDrive(ctx, drive), 70) << "tray open: not ready";
    ASSERT_EQ(Qo_MoveTray(ctx, drive, 0x2), 1);
    // While the disc spins up the drive is becoming ready; then the change is reported once.
    std::vector<int32_t> seen = readiness();
    while (!seen.empty() && seen.front() == 71) seen.erase(seen.begin());
    EXPECT_EQ(seen, std::vector<int32_t>({82, 17}));
}
