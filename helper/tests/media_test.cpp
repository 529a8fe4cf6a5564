// Pressing, the disc file and exports, with outside readers as the judges.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sys/stat.h>

#include "cd_math.h"
#include "cd_text.h"
#include "export.h"
#include "fixtures.h"
#include "medium.h"
#include "press.h"
#include "sector_forms.h"

using namespace qohelper;
using namespace qohelper::test;

namespace {

Medium press(const fs::path& source, const fs::path& disc) {
    std::string why;
    auto plan = planFromSource(source, &why);
    EXPECT_TRUE(plan) << why;
    auto m = pressPlan(*plan, disc, &why);
    EXPECT_TRUE(m) << why;
    return std::move(*m);
}

}  // namespace

TEST(Press, TocKeepsPregapsIndexesIsrcMcnFlagsAndText) {
    TempDir dir;
    // The expectations below are the metadata of the source that makeAudioToc writes into dir: an
    // MCN, three tracks with pregaps, ISRCs, copy and pre-emphasis flags, one extra index, and
    // CD-TEXT.
    Medium m = press(makeAudioToc(dir.path()), dir / "audio.qodisc");
    const DiscLayout& d = m.layout();
    ASSERT_EQ(d.tracks.size(), 3u);
    EXPECT_EQ(d.mcn, "0123456789012");
    // Block addresses per track: pregapStart is where the pregap begins, start is index 1, and end
    // is one past the last block. Track 2 therefore spans 375 to 713, which is 338 blocks.
    struct Want {
        int32_t pregapStart, start, end;
        const char* isrc;
        bool copy, pre;
    };
    // 3 s = 225 blocks; 4.5 s rounds up to 338 after a 150-block pregap; 2 s of which 30
    // blocks are pregap.
    const Want want[] = {{0, 0, 225, "JPABC2600001", false, false},
                         {225, 375, 713, "JPABC2600002", true, false},
                         {713, 743, 863, "", false, true}};
    // Streaming i into each expectation tags any failure with the index of the track that broke.
    for (size_t i = 0; i < 3; ++i) {
        const Track& t = d.tracks[i];
        EXPECT_EQ(t.pregapStart, want[i].pregapStart) << i;
        EXPECT_EQ(t.start, want[i].start) << i;
        EXPECT_EQ(t.end, want[i].end) << i;
        EXPECT_EQ(t.isrc, want[i].isrc) << i;
        EXPECT_EQ(t.copyPermitted, want[i].copy) << i;
        EXPECT_EQ(t.preEmphasis, want[i].pre) << i;
    }
    // Track 2 has one extra index, 150 blocks (2 s at 75 blocks a second) after its start, at
    // block 525.
    ASSERT_EQ(d.tracks[1].indexes.size(), 1u);
    EXPECT_EQ(d.tracks[1].indexes[0], 375 + 150);
    // CD-TEXT sits in the layout as raw packs. Decoding them and keying each item by (pack type,
    // track) lets single entries be looked up, with track 0 standing for the whole disc.
    auto text = decodeCdText(d.cdText);
    ASSERT_TRUE(text);
    std::map<std::pair<int, int>, std::string> got;
    for (const auto& it : text->items) got[{it.type, it.track}] = it.text;
    EXPECT_EQ((got[{0x80, 0}]), "Test Album");
    EXPECT_EQ((got[{0x81, 2}]), "Bob");
    EXPECT_EQ((got[{0x80, 3}]), "Third");

    // The disc file reads back to the same layout.
    std::string why;
    // Reloading the written file and re-encoding both layouts compares every field of the layout
    // in one step.
    auto again = Medium::load(dir / "audio.qodisc", &why);
    ASSERT_TRUE(again) << why;
    EXPECT_EQ(encodeDiscFile(again->layout()), encodeDiscFile(d));
}

TEST(Press, IsoComesBackByteForByteAndInOutsideReaders) {
    // Skips rather than fails when the outside tools that build and inspect the image are absent.
    if (!haveTool("genisoimage") || !haveTool("isoinfo")) GTEST_SKIP() << "genisoimage/isoinfo missing";
    TempDir dir;
    fs::path iso = makeIso(dir.path(), "src");
    Medium m = press(iso, dir / "iso.qodisc");
    std::string why;
    // exportIso returns the image files it wrote. Exactly one is expected here, and on failure why
    // carries the reason.
    auto files = exportIso(m, dir / "back.iso", &why);
    ASSERT_EQ(files.size(), 1u) << why;
    EXPECT_EQ(readBytes(files[0]), readBytes(iso));
    std::string out;
    // isoinfo -d prints the image's volume information. VARDOTEST is the volume text the fixture
    // image carries, so finding it shows an outside reader accepts the export.
    ASSERT_EQ(run("isoinfo -d -i '" + files[0].string() + "'", &out), 0);
    EXPECT_NE(out.find("VARDOTEST"), std::string::npos) << out;
}

TEST(Export, CueReadsInCdInfoWithTheSameTracksAndText) {
    if (!haveTool("cd-info")) GTEST_SKIP() << "cd-info missing";
    TempDir dir;
    Medium m = press(makeAudioToc(dir.path()), dir / "audio.qodisc");
    std::string why;
    ASSERT_TRUE(exportCue(m, dir / "out.cue", &why)) << why;
    std::string out;
    // The exit status is not checked; only the text cd-info prints is judged.
    run("cd-info --no-header --no-device-info --cue-file '" + (dir / "out.cue").string() + "'", &out);
    // LSNs of the tracks as the disc has them, the flags, the MCN and the CD-TEXT.
    EXPECT_NE(out.find("1: 00:02:00  000000 audio  false  no    2        no"), std::string::npos) << out;
    // cd-info's MSF column adds a 150-block offset to the LSN. For track 2 that is 375 + 150 = 525
    // blocks = 7 s; for track 3 it is 743 + 150 = 893 = 11 s and 68 frames. The yes on track 2 and
    // on track 3's last column are its copy and pre-emphasis flags.
    EXPECT_NE(out.find("2: 00:07:00  000375 audio  false  yes   2        no"), std::string::npos) << out;
    EXPECT_NE(out.find("3: 00:11:68  000743 audio  false  no    2        yes"), std::string::npos) << out;
    // The lead-out LSN equals track 3's end in the layout.
    EXPECT_NE(out.find("000863 leadout"), std::string::npos) << out;
    EXPECT_NE(out.find("0123456789012"), std::string::npos) << out;
    EXPECT_NE(out.find("TITLE: Second"), std::string::npos) << out;
}

TEST(Press, CueCdExtraPutsTheDataSessionAfterTheGap) {
    if (!haveTool("genisoimage") || !haveTool("cd-info")) GTEST_SKIP() << "tools missing";
    TempDir dir;
    makeWav(dir / "a.wav", 2, 500);
    fs::path iso = makeIso(dir.path(), "extra");
    // REM SESSION 02 opens a second session. The ISO becomes its only track, in MODE1/2048, after
    // the single audio track of session 1.
    writeText(dir / "extra.cue",
              "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
              "REM SESSION 02\nFILE \"extra.iso\" BINARY\n  TRACK 02 MODE1/2048\n    INDEX 01 00:00:00\n");
    Medium m = press(dir / "extra.cue", dir / "extra.qodisc");
    const DiscLayout& d = m.layout();
    ASSERT_EQ(d.sessions.size(), 2u);
    ASSERT_EQ(d.tracks.size(), 2u);
    // The audio takes 150 blocks, so the first session's lead-out is block 150. The data track
    // must then start the 11400-block gap later, at 11550, in session 2.
    EXPECT_EQ(d.sessions[0].leadout, 150);
    EXPECT_EQ(d.tracks[1].start, 150 + 11400);
    EXPECT_EQ(d.tracks[1].session, 2);
    std::string why;
    // The ISO export must pick out the data track alone and reproduce the image byte for byte.
    auto files = exportIso(m, dir / "session.iso", &why);
    ASSERT_EQ(files.size(), 1u) << why;
    EXPECT_EQ(readBytes(files[0]), readBytes(iso));
    ASSERT_TRUE(exportCue(m, dir / "extra-out.cue", &why)) << why;
    std::string out;
    run("cd-info --no-header --no-device-info --cue-file '" + (dir / "extra-out.cue").string() + "'", &out);
    // cd-info must see both tracks in the exported cue, and the word data somewhere in its
    // listing.
    EXPECT_NE(out.find("CD-ROM Track List (1 - 2)"), std::string::npos) << out;
    EXPECT_NE(out.find("data"), std::string::npos) << out;
}

TEST(Press, TocRoundTripsThroughExport) {
    TempDir dir;
    Medium m = press(makeAudioToc(dir.path()), dir / "a.qodisc");
    std::string why;
    // Exporting to .toc and pressing that file again must give the same layout. It must also give
    // the same stored sectors, which sit in the .sectors file beside each disc file.
    ASSERT_TRUE(exportToc(m, dir / "again.toc", &why)) << why;
    Medium m2 = press(dir / "again.toc", dir / "b.qodisc");
    EXPECT_EQ(encodeDiscFile(m2.layout()), encodeDiscFile(m.layout()));
    EXPECT_EQ(readBytes(dir / "a.qodisc.sectors"), readBytes(dir / "b.qodisc.sectors"));
}

TEST(Press, RefusesBrokenSources) {
    TempDir dir;
    makeWav(dir / "a.wav", 1, 300);
    // Each pair names a defect and a cue text showing it. 00:61:00 has a seconds field past 59,
    // and INDEX 00 without INDEX 01 leaves the track no start.
    const std::pair<const char*, const char*> cues[] = {
        {"no tracks", "FILE \"a.wav\" WAVE\n"},
        {"missing file", "FILE \"nothere.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"},
        {"track before file", "TRACK 01 AUDIO\n"},
        {"bad time", "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:61:00\n"},
        {"no index 1", "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n"},
        {"index beyond file", "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 10:00:00\n"},
        {"short ISRC", "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    ISRC ABC\n    INDEX 01 00:00:00\n"},
        {"unknown mode", "FILE \"a.wav\" WAVE\n  TRACK 01 MODE9/1234\n    INDEX 01 00:00:00\n"},
    };
    // Every malformed source must be refused with a non-empty reason. The name in each pair tags
    // the failing case in the output.
    for (const auto& [what, text] : cues) {
        writeText(dir / "bad.cue", text);
        std::string why;
        EXPECT_FALSE(planFromCue(dir / "bad.cue", &why)) << what;
        EXPECT_FALSE(why.empty()) << what;
    }
    // .toc defects are checked the same way, through planFromToc.
    const std::pair<const char*, const char*> tocs[] = {
        {"unterminated string", "CD_DA\nTRACK AUDIO\nFILE \"a.wav 0\n"},
        {"audio file in data track", "TRACK MODE1\nFILE \"a.wav\" 0\n"},
        {"start beyond track", "TRACK AUDIO\nFILE \"a.wav\" 0\nSTART 10:00:00\n"},
        {"bad catalog", "CATALOG \"12\"\nTRACK AUDIO\nFILE \"a.wav\" 0\n"},
        {"packed R-W", "TRACK AUDIO RW\nDATAFILE \"a.wav\"\n"},
        {"audio file beside raw R-W", "TRACK AUDIO RW_RAW\nFILE \"a.wav\" 0\n"},
    };
    for (const auto& [what, text] : tocs) {
        writeText(dir / "bad.toc", text);
        std::string why;
        EXPECT_FALSE(planFromToc(dir / "bad.toc", &why)) << what;
        EXPECT_FALSE(why.empty()) << what;
    }
}

// A raw recording's export: big-endian samples, each block followed by 96 bytes of raw R-W.
TEST(Press, TocWithRawRwKeepsEachBlocksSubchannelBesideTheLayoutsPAndQ) {
    TempDir dir;
    constexpr int32_t kBlocks = 310;  // 10 of pregap, then 300 (the 4 s a track needs)
    std::string file;
    // Builds the raw file one block at a time. Each block holds 2352 bytes of audio, where every
    // 16-bit sample is the block number in big-endian order, then 96 subchannel bytes, for 2448
    // bytes a block.
    for (int32_t b = 0; b < kBlocks; ++b) {
        for (int k = 0; k < 2352; k += 2) {
            file.push_back(char(b >> 8));  // big-endian sample: block number
            file.push_back(char(b));
        }
        for (int k = 0; k < 96; ++k) file.push_back(char(0xC0 | ((b + k) & 0x3F)));  // P/Q bits to be ignored
    }
    writeText(dir / "rw.bin", file);
    // RW_RAW declares that the data file interleaves raw subchannel. START 00:00:10 makes the
    // first 10 blocks the pregap, which start − pregapStart = 10 confirms below.
    writeText(dir / "rw.toc", "CD_DA\nTRACK AUDIO RW_RAW\nNO COPY\nDATAFILE \"rw.bin\" #0 " + msfText(kBlocks) +
                                  "\nSTART 00:00:10\n");
    Medium m = press(dir / "rw.toc", dir / "rw.qodisc");
    ASSERT_EQ(m.layout().tracks.size(), 1u);
    const Track& t = m.layout().tracks[0];
    EXPECT_TRUE(t.hasSubchannel);
    EXPECT_EQ(t.start - t.pregapStart, 10);
    EXPECT_EQ(t.end - t.pregapStart, kBlocks);
    // Blocks at both ends of the pregap, the first of the track proper, one in the middle, and the
    // last.
    for (int32_t b : {0, 9, 10, 150, kBlocks - 1}) {
        SCOPED_TRACE(b);
        const int32_t lba = t.pregapStart + b;
        std::vector<uint8_t> audio(2352);
        ASSERT_TRUE(m.readStored(t, lba, audio));
        EXPECT_EQ(audio[0], uint8_t(b)) << "stored samples are little-endian";
        EXPECT_EQ(audio[1], uint8_t(b >> 8));
        std::array<uint8_t, 96> sub{};
        ASSERT_TRUE(m.readStoredSub(t, lba, sub));
        // The six low bits of each stored subchannel byte must be the R-W from the file, (b + k) &
        // 0x3F. The two high bits must be the P and Q bits that subchannelRaw derives from the
        // layout, not the 0xC0 the file carried.
        const auto made = subchannelRaw(m.layout(), t, lba);
        for (int k = 0; k < 96; ++k) {
            ASSERT_EQ(sub[k] & 0x3F, (b + k) & 0x3F) << k;
            ASSERT_EQ(sub[k] & 0xC0, made[k] & 0xC0) << k;
        }
    }
    // Exported again, the file is the same but for the P and Q bits, which it leaves out.
    std::string why;
    ASSERT_TRUE(exportToc(m, dir / "back.toc", &why)) << why;
    // Clears the P and Q bits in the expected copy. i starts at the first block's subchannel,
    // offset 2352, and steps one block, 2448 bytes, at a time.
    for (size_t i = 2352; i < file.size(); i += 2448)
        for (size_t k = 0; k < 96; ++k) file[i + k] = char(file[i + k] & 0x3F);
    // back.bin must match the source framing exactly, big-endian samples and all, apart from those
    // cleared bits.
    EXPECT_EQ(readBytes(dir / "back.bin"), std::vector<uint8_t>(file.begin(), file.end()));
}

// Found by fuzzing: a vertical tab or form feed between words once stalled the reader.
TEST(Press, TocTakesEveryKindOfBlankBetweenWords) {
    TempDir dir;
    makeWav(dir / "a.wav", 1, 300);
    std::string why;
    // \v is the only separator after CD_DA and \f the only one after AUDIO; the parse must still
    // finish with one track.
    auto plan = planFromTocText("CD_DA\vTRACK AUDIO\fFILE \"a.wav\" 0\n", dir / "x.toc", &why);
    ASSERT_TRUE(plan) << why;
    EXPECT_EQ(plan->tracks.size(), 1u);
}

TEST(DiscFile, LoaderRefusesDamagedFiles) {
    TempDir dir;
    Medium m = press(makeAudioToc(dir.path()), dir / "d.qodisc");
    // A known-good encoding that each case spoils by one byte or one length change. It must decode
    // cleanly first, or the cases prove nothing.
    const auto good = encodeDiscFile(m.layout());
    ASSERT_TRUE(decodeDiscFile(good));
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // Offsets: magic 8, version 4, kind/state/layers/flags 4, three i32, MCN 13 -> the
    // session count sits at 41.
    const Case cases[] = {
        {"truncated", [](auto& b) { b.resize(b.size() - 5); }},
        {"trailing bytes", [](auto& b) { b.push_back(0); }},
        {"wrong magic", [](auto& b) { b[0] = 'X'; }},
        {"unknown version", [](auto& b) { b[8] = 9; }},
        {"unknown medium", [](auto& b) { b[12] = 42; }},
        {"session count 200", [](auto& b) { b[41] = 200; }},
        {"lead-out before the last track ends", [](auto& b) { b[41 + 1 + 2] = 1; }},
        {"MCN not digits", [](auto& b) { b[28] = 'x'; }},
    };
    // Each case spoils a fresh copy of the good bytes. b[28] is the first MCN byte (8 + 4 + 4 + 12
    // = 28), and b[41 + 1 + 2] lies two bytes past the one-byte session count.
    for (const auto& c : cases) {
        auto b = good;
        c.spoil(b);
        std::string why;
        EXPECT_FALSE(decodeDiscFile(b, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    // A sector file cut short is refused when the disc is loaded.
    fs::resize_file(dir / "d.qodisc.sectors", 1000);
    std::string why;
    EXPECT_FALSE(Medium::load(dir / "d.qodisc", &why));
    EXPECT_NE(why.find("shorter"), std::string::npos) << why;
}

TEST(CdText, PacksCarryCrcsAndDamagedPacksAreSkipped) {
    CdTextBlock b;
    b.items = {{0x80, 0, "Album"}, {0x80, 1, "A very long title that spans packs"}, {0x81, 1, "Someone"}};
    // Packs are 18 bytes each: a 4-byte header, 12 bytes of text and a 2-byte CRC. That is why
    // packs[4] is the first text byte of the first pack.
    auto packs = encodeCdText(b, 1, 1);
    ASSERT_EQ(packs.size() % 18, 0u);
    EXPECT_EQ(packs[packs.size() - 18], 0x8F);  // size information last
    auto back = decodeCdText(packs);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->items.size(), 3u);
    // The long title must be put back together from the several packs it was split over.
    EXPECT_EQ(back->items[1].text, "A very long title that spans packs");
    packs[4 + 0] ^= 0xFF;  // first title pack: CRC no longer matches
    auto damaged = decodeCdText(packs);
    ASSERT_TRUE(damaged);
    // Decoding still succeeds after the flipped byte, but the damaged pack is dropped. So Album,
    // which sat in that first pack, appears in no item.
    for (const auto& it : damaged->items) EXPECT_NE(it.text, "Album");
}

TEST(BlankDisc, IsRecordableOnly) {
    TempDir dir;
    std::string why;
    // A CD-ROM cannot be made blank, so newBlankDisc must refuse it.
    EXPECT_FALSE(newBlankDisc(MediumKind::CdRom, dir / "x.qodisc", &why));
    auto m = newBlankDisc(MediumKind::CdRw, dir / "rw.qodisc", &why);
    ASSERT_TRUE(m) << why;
    auto again = Medium::load(dir / "rw.qodisc", &why);
    ASSERT_TRUE(again) << why;
    // The blank state and the default capacity must survive writing and reloading the disc file.
    EXPECT_EQ(again->layout().state, DiscState::Blank);
    EXPECT_EQ(again->layout().capacity, defaultCapacity(MediumKind::CdRw));
}

TEST(BlankDisc, DvdRamComesFormattedUnlessAskedBareAndTakesNoSpaceUntilWritten) {
    TempDir dir;
    const int32_t capacity = defaultCapacity(MediumKind::DvdRam);
    std::string why;
    ASSERT_TRUE(newBlankDisc(MediumKind::DvdRam, dir / "ram.qodisc", &why)) << why;
    auto sold = Medium::load(dir / "ram.qodisc", &why);
    ASSERT_TRUE(sold) << why;
    const DiscLayout& d = sold->layout();
    // Formatted by default, the disc is Closed, with one track spanning every block from 0 to
    // capacity.
    EXPECT_EQ(d.state, DiscState::Closed);
    ASSERT_EQ(d.tracks.size(), 1u);
    EXPECT_EQ(d.tracks[0].start, 0);
    EXPECT_EQ(d.tracks[0].end, capacity);
    // Every block reads (zeros) at once, the last one too.
    std::vector<uint8_t> sector(2048, 0xEE);
    // The buffer is pre-filled with 0xEE, so a read that left it untouched cannot pass as zeros.
    ASSERT_TRUE(sold->readStored(d.tracks[0], capacity - 1, sector));
    EXPECT_EQ(sector, std::vector<uint8_t>(2048, 0));
    // Nearly 4.6 GB of disc must not cost that much of the test machine's disk.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "ram.qodisc.sectors").c_str(), &st), 0);
    // The sector file has its full logical size, capacity × 2048 bytes. st_blocks counts the
    // 512-byte units actually allocated, and that total must stay under 1 MiB.
    EXPECT_EQ(uint64_t(st.st_size), uint64_t(capacity) * 2048);
    EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(1) << 20);

    // DvdRamForm::Unformatted asks for a bare disc, which must come back Blank and without tracks.
    ASSERT_TRUE(newBlankDisc(MediumKind::DvdRam, dir / "bare.qodisc", &why, DvdRamForm::Unformatted)) << why;
    auto bare = Medium::load(dir / "bare.qodisc", &why);
    ASSERT_TRUE(bare) << why;
    EXPECT_EQ(bare->layout().state, DiscState::Blank);
    EXPECT_TRUE(bare->layout().tracks.empty());
    // Other overwritable media come as before: a DVD+RW is formatted by its first writer.
    ASSERT_TRUE(newBlankDisc(MediumKind::DvdPlusRw, dir / "plus.qodisc", &why)) << why;
    EXPECT_EQ(Medium::load(dir / "plus.qodisc", &why)->layout().state, DiscState::Blank);
}
