// Disc analysis of discs pressed by the drive service from sources written here: for each,
// the kind, medium, state, sessions, tracks and pregaps the source lays down.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "image/global_image.h"

#include "bench_fixture.h"

using qo::test::BenchDevice;
using qo::test::PressedDiscBench;

namespace {

// Flag bits for Qo_GetDiscInfo, named by what each test below expects them to add: measured
// pregaps, the catalog number and the ISRCs.
constexpr int32_t kMeasurePregaps = 0x2, kCatalog = 0x4000, kIsrc = 0x8000;

// Expected Qo_GetTrackInfo values for one track; a mode of 69 appears on the rows for blank discs
// and open sessions.
struct Track {
    int session;
    int32_t start, length, mode;
};

// The analysis expected from one bench device, compared value for value with what the engine
// reports.
struct Row {
    std::string tag;
    int32_t kind, medium, state;
    std::vector<Track> tracks;
    std::vector<std::pair<int, int32_t>> pregaps;  // track index, value in the pregap table
};

// The bench is built once for the whole suite, so every test shares the same discs, and a fault
// injected by one test has to be cleared before it ends.
class PressedDiscs : public qo::test::BenchFixture {
protected:
    static void SetUpTestSuite() {
        // setupError is set before each step that can fail, so an early return leaves it naming
        // that step.
        bench = std::make_unique<PressedDiscBench>();
        auto& b = *bench;
        // At 2352 bytes per audio block these are 300, 300 and 375 blocks, which at 75 blocks a
        // second match the 4 s, 4 s and 5 s lengths in audio.toc.
        b.writeBytes("t1.raw", 2352 * 300, 1);
        b.writeBytes("t2.raw", 2352 * 300, 2);
        b.writeBytes("t3.raw", 2352 * 375, 3);
        // Track 2 gets a 150-block pregap and is laid out from 300 + 150 = 450. The START of track
        // 3 makes its first 1 s 30 frames (105 blocks) a pregap, so track 3 begins at 450 + 300 +
        // 105 = 855 and keeps 375 - 105 = 270 blocks. These are the AUDI row's values.
        b.write("audio.toc", R"(CD_DA
CATALOG "4988001234567"
CD_TEXT {
  LANGUAGE_MAP { 0 : EN }
  LANGUAGE 0 { TITLE "Pressed Audio Disc" PERFORMER "The Test Ensemble" }
}
TRACK AUDIO
ISRC "JPTST2600001"
CD_TEXT { LANGUAGE 0 { TITLE "Opening Theme" PERFORMER "First Performer" } }
FILE "t1.raw" 0 00:04:00
TRACK AUDIO
ISRC "JPTST2600002"
CD_TEXT { LANGUAGE 0 { TITLE "Second Piece" PERFORMER "Second Performer" } }
PREGAP 00:02:00
FILE "t2.raw" 0 00:04:00
TRACK AUDIO
CD_TEXT { LANGUAGE 0 { TITLE "Third Movement" PERFORMER "Third Performer" } }
FILE "t3.raw" 0 00:05:00
START 00:01:30
)");
        setupError = "genisoimage failed";
        if (!b.writeDataSources()) return;
        // A 175-block Mode 1 data track followed by an audio track with a 150-block pregap, so the
        // audio starts at 175 + 150 = 325, as the MIXD row expects.
        b.write("mixed.toc", "CD_ROM\nTRACK MODE1\nDATAFILE \"data.iso\"\nTRACK AUDIO\nPREGAP 00:02:00\nFILE \"t1.raw\" 0\n");
        // 2336 bytes per block gives 400 Mode 2 blocks for the second session of extra.cue.
        b.writeBytes("xa.bin", 2336 * 400, 4);
        // Session 2 starts 11400 blocks after the end of session 1, both here (600 + 11400 =
        // 12000) and on the MULT disc (175 + 11400 = 11575).
        b.write("extra.cue", R"(REM SESSION 01
FILE "t1.raw" BINARY
  TRACK 01 AUDIO
    INDEX 01 00:00:00
FILE "t2.raw" BINARY
  TRACK 02 AUDIO
    INDEX 01 00:00:00
REM SESSION 02
FILE "xa.bin" BINARY
  TRACK 03 MODE2/2336
    INDEX 01 00:00:00
)");
        setupError = "ffmpeg or vcdimager failed";
        // ffmpeg makes a one-second PAL VCD clip from a generated picture and tone, and vcdimager
        // turns it into vcd.cue and vcd.bin in the bench folder.
        if (!b.run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=1:size=352x288:rate=25", "-f",
                    "lavfi", "-i", "sine=duration=1", "-target", "pal-vcd", "clip.mpg"}) ||
            !b.run({"vcdimager", "-t", "vcd2", "-c", "vcd.cue", "-b", "vcd.bin", "clip.mpg"}))
            return;

        // An image of an even number of blocks, so that two layers hold half each.
        b.writeBytes("dvd.img", 2048 * 2000, 5);

        // Vendor and product strings for the bus; drives are found by the four-letter tags, not by
        // these.
        const std::string hp = "HP", m820 = "CD-Writer+ M820";
        const std::string pioneer = "PIONEER", dvr = "DVD-RW DVR-2000";
        const std::string generic = "GENERIC", dvdRom = "DVD-ROM READER", hpDvd = "dvd-writer";
        // Every press and blank runs before start. A failed one yields an empty path, which the
        // bus describes as a drive with no medium, and that device's row then fails.
        startWith({
            {"CDR1", hp, m820, "cd", "cd", b.blank("cdr", "cdr.disc")},
            {"CDRW", hp, m820, "cd", "cd", b.blank("cdrw", "cdrw.disc")},
            {"AUDI", hp, m820, "cd", "cd", b.press("audio.toc", "audio.disc")},
            {"EXTR", hp, m820, "cd", "cd", b.press("extra.cue", "extra.disc")},
            {"MIXD", hp, m820, "cd", "cd", b.press("mixed.toc", "mixed.disc")},
            {"VCD2", hp, m820, "cd", "cd", b.press("vcd.cue", "vcd.disc")},
            {"ISO1", hp, m820, "cd", "cd", b.press("data.iso", "iso.disc")},
            {"MULT", hp, m820, "cd", "cd", b.press("multi.cue", "multi.disc")},
            {"DVDR", pioneer, dvr, "cd,dvd", "cd,dvd", b.blank("dvdr", "dvdr.disc")},
            {"OPEN", hp, m820, "cd", "cd", b.press("multi.cue", "open.disc", {"--medium", "cdr", "--open"})},
            {"DVD1", generic, dvdRom, "cd,dvd", "none", b.press("dvd.img", "dvd1.disc", {"--medium", "dvdrom"})},
            {"DVDP", generic, dvdRom, "cd,dvd", "none", b.press("dvd.img", "dvdp.disc", {"--medium", "dvdrom", "--layers", "2"})},
            {"DVDO", generic, dvdRom, "cd,dvd", "none",
             b.press("dvd.img", "dvdo.disc", {"--medium", "dvdrom", "--layers", "2", "--opposite-path"})},
            {"PLRW", hp, hpDvd, "cd,dvd", "cd,dvd", b.press("data.iso", "plusrw.disc", {"--medium", "dvdplusrw", "--open"})},
        });
    }

    // A missing file reads as an empty vector.
    static std::vector<uint8_t> bytesOf(const std::filesystem::path& f) {
        std::ifstream in(f, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The slice is clipped at the end of the vector and is empty when from lies past it, so a
    // short source fails the comparison instead of being read out of range.
    static std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
        if (from > v.size()) return {};
        return {v.begin() + static_cast<ptrdiff_t>(from), v.begin() + static_cast<ptrdiff_t>(std::min(v.size(), from + n))};
    }
};

}  // namespace

TEST_F(PressedDiscs, AnalysisMatchesTheSource) {
    const Row rows[] = {
        {"CDR1", 187, 5, 73, {{1, 0, 0, 69}}, {{0, 150}}},
        {"CDRW", 187, 6, 73, {{1, 0, 0, 69}}, {}},
        // Lengths run to the next track's start; the pregaps are measured.
        {"AUDI", 161, 4, 74, {{1, 0, 450, 0}, {1, 450, 405, 0}, {1, 855, 270, 0}}, {{0, 150}, {1, -150}, {2, -105}}},
        {"EXTR", 164, 4, 74, {{1, 0, 300, 0}, {1, 300, 300, 0}, {2, 12000, 400, 2}}, {{1, 0}, {2, 150}}},
        {"MIXD", 177, 4, 74, {{1, 0, 175, 1}, {1, 325, 300, 0}}, {{1, 150}}},
        {"VCD2", 180, 4, 74, {{1, 0, 300, 2}, {1, 450, 299, 2}}, {{1, 150}}},
        {"ISO1", 209, 4, 74, {{1, 0, 175, 1}}, {}},
        {"MULT", 211, 4, 74, {{1, 0, 175, 1}, {2, 11575, 175, 1}}, {{1, 150}}},
        {"DVDR", 187, 8, 73, {{1, 0, 0, 69}}, {}},
        // An open disc's data tracks end in two run-out blocks, which the analysis leaves out.
        {"OPEN", 216, 5, 75, {{1, 0, 173, 1}, {2, 11575, 173, 1}, {3, 0, 0, 69}}, {{1, 150}}},
        {"DVD1", 243, 7, 74, {{1, 0, 2000, 1}}, {}},
        {"DVDP", 243, 29, 74, {{1, 0, 2000, 1}}, {}},
        {"DVDO", 243, 30, 74, {{1, 0, 2000, 1}}, {}},
        {"PLRW", 248, 79, 75, {{1, 0, 173, 1}, {2, 0, 0, 69}}, {{0, 150}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        const int drive = bench->drive(row.tag);
        ASSERT_GE(drive, 0);
        int32_t kind = 0, medium = 0, count = 0;
        // Only the AUDI disc is analysed with measured pregaps; the other rows expect the pregap
        // table as read without measuring.
        const int32_t flags = row.tag == "AUDI" ? kMeasurePregaps : 0;
        // Qo_GetTrackInfo takes no drive, and the track checks below read from ctx right after
        // this call.
        ASSERT_EQ(Qo_GetDiscInfo(ctx, drive, flags, &kind, &medium, &count, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(kind, row.kind);
        EXPECT_EQ(medium, row.medium);
        EXPECT_EQ(Qo_GetDiscState(ctx, drive), row.state);
        ASSERT_EQ(count, static_cast<int32_t>(row.tracks.size()));
        // Track indexes passed to the engine count from 0, while the failure messages count from
        // 1.
        for (size_t i = 0; i < row.tracks.size(); ++i) {
            int32_t session = 0, mode = 0, pregap = 0, start = 0, length = 0;
            ASSERT_EQ(Qo_GetTrackInfo(ctx, static_cast<int32_t>(i), &session, &mode, &pregap, &start, &length), 1);
            EXPECT_EQ(session, row.tracks[i].session) << "track " << i + 1;
            EXPECT_EQ(start, row.tracks[i].start) << "track " << i + 1;
            EXPECT_EQ(length, row.tracks[i].length) << "track " << i + 1;
            EXPECT_EQ(mode, row.tracks[i].mode) << "track " << i + 1;
        }
        // Only the pregaps listed in the row are checked.
        for (auto [index, value] : row.pregaps) {
            int32_t pregap = 0;
            ASSERT_EQ(Qo_GetTrackInfo(ctx, index, nullptr, nullptr, &pregap, nullptr, nullptr), 1);
            EXPECT_EQ(pregap, value) << "pregap of track " << index + 1;
        }
        // An index equal to the track count is one past the last track and must be refused with
        // -14.
        EXPECT_EQ(Qo_GetTrackInfo(ctx, count, nullptr, nullptr, nullptr, nullptr, nullptr), -14);
    }
}

TEST_F(PressedDiscs, BlankDiscCarriesItsAtipLeadIn) {
    int32_t leadIn = -1, freeBlocks = 0;
    // The lead-in start is the last out parameter, and the free block count is the fifth.
    ASSERT_EQ(Qo_GetDiscInfo(ctx, bench->drive("CDR1"), 0, nullptr, nullptr, nullptr, nullptr, &freeBlocks, nullptr, nullptr, &leadIn), 1);
    EXPECT_GT(leadIn, 0) << "the ATIP lead-in start names the disc's maker";
    EXPECT_GT(freeBlocks, 300000);
}

TEST_F(PressedDiscs, CatalogIsrcAndCdText) {
    const int drive = bench->drive("AUDI");
    int32_t discId = 0;
    // The disc identifier sums each track's start plus 150 as a time at 75 frames a second: 150 is
    // 2 s 0 frames, 600 is 8 s 0 frames, and 1005 is 13 s 30 frames.
    ASSERT_EQ(Qo_GetDiscInfo(ctx, drive, kCatalog | kIsrc, nullptr, nullptr, nullptr, nullptr, nullptr, &discId, nullptr, nullptr), 1);
    // Track starts 0, 450 and 855, each +150, as minutes << 16 | seconds << 8 | frames.
    EXPECT_EQ(discId, (0 << 16 | 2 << 8 | 0) + (0 << 16 | 8 << 8 | 0) + (0 << 16 | 13 << 8 | 30));
    // The buffers start out holding "x", so a call that writes nothing cannot pass. The catalog
    // takes 13 digits and the ISRC 12, each with a terminator.
    char catalog[14] = "x";
    EXPECT_EQ(Qo_ReadCatalog(ctx, drive, catalog), 1);
    EXPECT_STREQ(catalog, "4988001234567");
    char isrc[13] = "x";
    // Track index 1 is the second track; the call for index 2 checks that a track without an ISRC
    // yields an empty string.
    EXPECT_EQ(Qo_ReadISRC(ctx, drive, 1, isrc), 1);
    EXPECT_STREQ(isrc, "JPTST2600002");
    EXPECT_EQ(Qo_ReadISRC(ctx, drive, 2, isrc), 1);
    EXPECT_STREQ(isrc, "") << "track 3 has no ISRC";

    std::vector<char> titles(8192), performers(8192), composers(8192);
    // A CD-TEXT support value of 1 skips the CD-TEXT checks.
    if (Qo_GetCDTextSupport(drive) == 1) GTEST_SKIP() << "this drive model does not read CD-TEXT";
    ASSERT_EQ(Qo_ReadCDText(ctx, drive), 1);
    ASSERT_EQ(Qo_GetCDTextTitles(ctx, drive, titles.data(), performers.data(), composers.data()), 1);
    // The disc-wide entry comes first and then one entry per track, each ending in CR LF. No
    // composers were pressed, so that list is empty.
    EXPECT_STREQ(titles.data(), "Pressed Audio Disc\r\nOpening Theme\r\nSecond Piece\r\nThird Movement\r\n");
    EXPECT_STREQ(performers.data(), "The Test Ensemble\r\nFirst Performer\r\nSecond Performer\r\nThird Performer\r\n");
    EXPECT_STREQ(composers.data(), "");
}

TEST_F(PressedDiscs, DiscToGlobalImageAndBack) {
    auto& b = *bench;
    // The exported .bin holds the pressed disc's blocks from block 0, the reference for the AUDI
    // image.
    ASSERT_TRUE(b.run({b.helper(), "disc", "export", "audio.disc", "--cue", "audio-export.cue"}));
    const auto discBytes = bytesOf(b.dir() / "audio-export.bin");
    const auto iso = bytesOf(b.dir() / "data.iso");
    struct Case { std::string tag; std::vector<uint8_t> source; };
    for (const auto& c : {Case{"AUDI", discBytes}, Case{"ISO1", iso}}) {
        SCOPED_TRACE(c.tag);
        const int drive = b.drive(c.tag);
        int32_t kind = 0, medium = 0, count = 0, used = 0, freeBlocks = 0, id = 0, reserved = 0;
        // The same flags are used for the disc as the image info is expected to reproduce, so that
        // the identifier and every other value can be compared.
        ASSERT_EQ(Qo_GetDiscInfo(ctx, drive, kCatalog | kIsrc, &kind, &medium, &count, &used, &freeBlocks, &id, &reserved, nullptr), 1);
        const auto image = (b.dir() / (c.tag + ".gi")).string();
        // 78 is the answer each background operation in these tests gives on starting; waitForEnd
        // then waits for its end result of 1.
        ASSERT_EQ(Qo_ReadDiscToImage(ctx, drive, image.c_str(), 0), 78);
        ASSERT_EQ(waitForEnd(ctx), 1);
        int32_t progress = 0, total = 0;
        EXPECT_EQ(Qo_GetDriveStatus(ctx, drive, &progress, &total), 1);
        EXPECT_EQ(Qo_GetStatus(ctx, 0, &progress, &total), 1);
        EXPECT_EQ(progress, total);

        // A fresh context reads the image, so its answers cannot come from the disc analysis held
        // in ctx.
        const int32_t other = Qo_NewContext();
        ASSERT_GT(other, 0);
        int32_t k2 = 0, m2 = 0, n2 = 0, u2 = 0, f2 = 0, i2 = 0, r2 = 0;
        ASSERT_EQ(Qo_ReadImageInfo(other, image.c_str(), &k2, &m2, &n2, &u2, &f2, &i2, &r2), 1);
        EXPECT_EQ(std::vector<int32_t>({k2, m2, n2, u2, f2, i2, r2}), std::vector<int32_t>({kind, medium, count, used, freeBlocks, id, reserved}));
        for (int32_t t = 0; t < count; ++t) {
            std::array<int32_t, 5> a{}, z{};
            ASSERT_EQ(Qo_GetTrackInfo(ctx, t, &a[0], &a[1], &a[2], &a[3], &a[4]), 1);
            ASSERT_EQ(Qo_GetTrackInfo(other, t, &z[0], &z[1], &z[2], &z[3], &z[4]), 1);
            EXPECT_EQ(a, z) << "track " << t + 1;
        }
        Qo_FreeContext(other);

        // Each track's sectors in the image are the disc's own blocks.
        qo::image::GlobalImageReader reader(qo::image::openFileSource(image));
        ASSERT_TRUE(reader.open().ok());
        for (int32_t t = 0; t < count; ++t) {
            qo::image::TrackDescriptor td;
            uint64_t offset = 0;
            // Track numbers count from 1 here. The reader gives the track's descriptor and the
            // byte offset of its sectors in the image file.
            ASSERT_TRUE(reader.findTrack(t + 1, td, offset).ok());
            const size_t size = static_cast<size_t>(qo::sectorSizeOf(td.mode));
            std::vector<uint8_t> stored(size_t(td.length) * size);
            ASSERT_TRUE(reader.source().readAt(offset, stored));
            // Both sources begin at block 0 of the disc, so a track's bytes start at its start
            // block times its sector size.
            EXPECT_TRUE(stored == slice(c.source, size_t(td.start) * size, stored.size())) << "track " << t + 1;
        }
    }
}

TEST_F(PressedDiscs, RipToWavDecodesToTheDiscSamples) {
    auto& b = *bench;
    ASSERT_TRUE(b.run({b.helper(), "disc", "export", "audio.disc", "--cue", "rip-source.cue"}));
    const auto disc = bytesOf(b.dir() / "rip-source.bin");
    const int drive = b.drive("AUDI");
    ASSERT_EQ(Qo_GetDiscInfo(ctx, drive, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // Track 2 from block 450, 405 blocks: across its end into the next track's pregap.
    const auto wav = (b.dir() / "rip.wav").string();
    // 450 and 405 are track 2's start and length in the AUDI row.
    ASSERT_EQ(Qo_RipAudio(ctx, drive, 450, 405, 0, 0, 0x80000000, wav.c_str(), 0), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_EQ(Qo_GetDriveStatus(ctx, drive, nullptr, nullptr), 1);
    // sox strips the WAV header and writes the samples as signed 16-bit little-endian, which must
    // equal disc bytes 450 × 2352 through (450 + 405) × 2352.
    ASSERT_TRUE(b.run({"sox", wav, "-t", "raw", "-e", "signed", "-b", "16", "-L", (b.dir() / "rip.raw").string()}));
    EXPECT_TRUE(bytesOf(b.dir() / "rip.raw") == slice(disc, 450 * 2352, 405 * 2352));
}

TEST_F(PressedDiscs, RipToMp3IsValidToFfprobe) {
    auto& b = *bench;
    const int drive = b.drive("AUDI");
    ASSERT_EQ(Qo_GetDiscInfo(ctx, drive, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    const auto mp3 = (b.dir() / "rip.mp3").string();
    // Only the last argument and the output name differ from the WAV rip.
    ASSERT_EQ(Qo_RipAudio(ctx, drive, 0, 300, 0, 0, 0x80000000, mp3.c_str(), 0x800000), 78);
    ASSERT_EQ(waitForEnd(ctx), 1) << "-28 means libQoWave was not loaded beside libQo";
    ASSERT_TRUE(b.run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of",
                       "csv=p=0", "-o", (b.dir() / "probe.txt").string(), mp3}));
    const auto probe = bytesOf(b.dir() / "probe.txt");
    // ffprobe prints the stream's codec name first on its line.
    EXPECT_EQ(std::string(probe.begin(), probe.end()).substr(0, 3), "mp3");
}

TEST_F(PressedDiscs, UnreadableRunOutAndRemovedDisc) {
    auto& b = *bench;
    const int drive = b.drive("ISO1");
    const auto iso = bytesOf(b.dir() / "data.iso");
    ASSERT_EQ(Qo_GetDiscInfo(ctx, drive, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // 173 and 174 are the last two of data.iso's 175 blocks.
    ASSERT_TRUE(b.fault("ISO1", "medium-error=173"));
    ASSERT_TRUE(b.fault("ISO1", "medium-error=174"));
    const auto out = (b.dir() / "track.iso").string();
    ASSERT_EQ(Qo_ExtractTrack(ctx, drive, 0, 175, 0x80000000, out.c_str(), 0), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_EQ(Qo_GetDriveStatus(ctx, drive, nullptr, nullptr), 10001);
    const auto got = bytesOf(out);
    // The file still holds all 175 blocks. The two unreadable blocks come out as zeros, while the
    // 173 before them match the image.
    ASSERT_EQ(got.size(), 175u * 2048);
    EXPECT_TRUE(slice(got, 0, 173 * 2048) == slice(iso, 0, 173 * 2048));
    EXPECT_TRUE(std::all_of(got.begin() + 173 * 2048, got.end(), [](uint8_t v) { return v == 0; }));

    // One block and none: the file still holds exactly the blocks asked for.
    ASSERT_TRUE(b.fault("ISO1", "clear"));
    const auto one = (b.dir() / "one.bin").string();
    ASSERT_EQ(Qo_ExtractTrack(ctx, drive, 16, 1, 0x80000000, one.c_str(), 0), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_TRUE(bytesOf(one) == slice(iso, 16 * 2048, 2048));
    // A request for zero blocks is refused at once with -20 instead of starting, so no wait
    // follows.
    EXPECT_EQ(Qo_ExtractTrack(ctx, drive, 16, 0, 0x80000000, one.c_str(), 0), -20);

    // The disc leaves the drive: the read fails with the drive's result and no file is left.
    ASSERT_TRUE(b.fault("ISO1", "gone"));
    const auto lost = (b.dir() / "lost.iso").string();
    // The removal shows only in the drive's status after the wait; the start still answers 78.
    ASSERT_EQ(Qo_ExtractTrack(ctx, drive, 0, 175, 0x80000000, lost.c_str(), 0), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    const int32_t driveStatus = Qo_GetDriveStatus(ctx, drive, nullptr, nullptr);
    EXPECT_LT(driveStatus, 0) << "never reported as success";
    EXPECT_FALSE(std::filesystem::exists(lost));
    // The bench is shared by the whole suite, so the disc is restored for the tests that run after
    // this one.
    ASSERT_TRUE(b.fault("ISO1", "clear"));
}

TEST_F(PressedDiscs, PressingRefusesWhatTheMediumCannotBe) {
    auto& b = *bench;
    struct Case { std::string source; std::vector<std::string> options; };
    const Case cases[] = {
        {"data.iso", {"--open"}},                                 // a pressed CD-ROM is closed
        {"dvd.img", {"--medium", "dvdrom", "--open"}},            // so is a DVD-ROM
        {"data.iso", {"--layers", "2"}},                          // a CD has one layer
        {"dvd.img", {"--medium", "dvdrom", "--opposite-path"}},   // a track path needs two layers
        {"dvd.img", {"--medium", "dvdrom", "--layers", "3"}},
        {"audio.toc", {"--medium", "dvdr"}},                      // no audio on a DVD
        {"data.iso", {"--medium", "floppy"}},
    };
    for (const auto& c : cases) {
        std::string line = c.source;
        for (const auto& o : c.options) line += " " + o;
        // The same output name is tried for every case, so the file check also shows that no
        // earlier case left a disc behind.
        EXPECT_TRUE(b.press(c.source, "refused.disc", c.options).empty()) << line;
        EXPECT_FALSE(std::filesystem::exists(b.dir() / "refused.disc")) << line;
    }
}
