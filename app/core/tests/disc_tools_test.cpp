// The explorer's and the drive tools' logic without a drive: the file tree of an untrusted
// ISO image and its extraction, the extraction names, the erase time table, the disc
// picture's geometry and the small windows' texts.
#include <gtest/gtest.h>

#include <cstring>

#include "hostile_iso.h"
#include "test_support.h"
#include "vardo/app/disc_explorer.h"
#include "vardo/app/drive_tools.h"
#include "vardo/app/erase_session.h"
#include "vardo/app/file_extraction.h"
#include "vardo/app/iso_tree.h"

namespace vardo::app {
namespace {

namespace fs = std::filesystem;

// Reads an in-memory image placed at `base` on the disc.
UserBlockReader memoryReader(const std::vector<uint8_t>& image, int32_t base = 0) {
    // The lambda holds the image by reference, so the vector must outlive the reader. Block lba
    // maps to byte (lba - base) × 2048 in 64 bits: with base 11400, block 11416 reads from byte
    // 32768. A read before base, past the image's end, or into a buffer too small for count blocks
    // returns false without copying.
    return [&image, base](int32_t lba, int32_t count, std::span<uint8_t> out) {
        const int64_t from = int64_t(lba - base) * 2048, bytes = int64_t(count) * 2048;
        if (from < 0 || from + bytes > int64_t(image.size()) || out.size() < size_t(bytes)) return false;
        std::memcpy(out.data(), image.data() + from, size_t(bytes));
        return true;
    };
}

// Linear search by full path. It returns null when the path is absent, which the tests assert
// before dereferencing.
const IsoEntry* entry(const IsoVolume& v, const std::string& path) {
    for (const auto& e : v.entries)
        if (e.path == path) return &e;
    return nullptr;
}

// Each listed path must exist with exactly its expected error, where an empty error means the
// entry is readable.
TEST(IsoTree, HostileDirectoryEntriesAreMarkedAndTheRestIsRead) {
    const auto image = test::hostileIso();
    const IsoVolume v = readIsoVolume(memoryReader(image), 0, test::kHostileBlocks);
    ASSERT_TRUE(v.present);
    EXPECT_EQ(v.error, "");
    EXPECT_EQ(v.volumeId, "HOSTILE");
    EXPECT_EQ(v.created, "(2024-01-02 12:30)");
    struct Case { const char* path; const char* error; };
    const Case cases[] = {
        {"GOOD.TXT", ""}, {"../../x", kIsoBadName}, {"FAR.TXT", kIsoOutside}, {"SUB", ""},
        {"/ETC/PASSWD", kIsoBadName}, {"LOOP", kIsoDamaged}, {"SUB/IN.TXT", ""},
    };
    for (const auto& c : cases) {
        const IsoEntry* e = entry(v, c.path);
        ASSERT_NE(e, nullptr) << c.path;
        EXPECT_EQ(e->error, c.error) << c.path;
    }
    int duplicates = 0;
    for (const auto& e : v.entries) duplicates += e.error == kIsoDuplicate;
    EXPECT_EQ(duplicates, 1) << "the second GOOD.TXT";
    // Every folder comes before what it holds.
    for (size_t i = 0; i < v.entries.size(); ++i) {
        // Top-level entries have a negative parent and are not checked.
        if (v.entries[i].parent >= 0) {
            EXPECT_LT(size_t(v.entries[i].parent), i);
        }
    }
}

TEST(IsoTree, ExtractionStaysInsideTheFolder) {
    const auto image = test::hostileIso();
    const IsoVolume v = readIsoVolume(memoryReader(image), 0, test::kHostileBlocks);
    test::TempDir dir;
    // out is two levels below the temporary folder, so an entry escaping by ../../x would reach
    // the folder's root, where the walk below would see it.
    const fs::path out = dir / "a" / "b";
    fs::create_directories(out);
    const auto all = entriesToExtract(v, {});
    const FileExtraction r = extractFiles(v, all, out, memoryReader(image), false);
    EXPECT_EQ(r.filesWritten, 2);
    EXPECT_EQ(r.failures.size(), 5u);  // ../../x, FAR.TXT, the duplicate, /ETC/PASSWD, LOOP
    std::vector<std::string> found;
    // Walks the whole temporary folder, not just out, so anything written outside out shows up in
    // found.
    for (const auto& p : fs::recursive_directory_iterator(dir.path())) found.push_back(fs::relative(p.path(), dir.path()).string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"a", "a/b", "a/b/GOOD.TXT", "a/b/SUB", "a/b/SUB/IN.TXT"}));
    const auto good = test::readBytes(out / "GOOD.TXT");
    EXPECT_EQ(std::string(good.begin(), good.end()), test::kGoodText);

    // A second extraction finds the files, and never writes through a link planted there.
    fs::remove(out / "GOOD.TXT");
    // The link points at dir/victim, which does not exist, so a write that followed the link would
    // create it.
    fs::create_symlink(dir / "victim", out / "GOOD.TXT");
    EXPECT_EQ(existingTargets(v, all, out), (std::vector<std::string>{"GOOD.TXT", "SUB/IN.TXT"}));
    // The last argument is true this time, against false in the first extraction, and both files
    // are written again.
    const FileExtraction again = extractFiles(v, all, out, memoryReader(image), true);
    EXPECT_EQ(again.filesWritten, 2);
    EXPECT_FALSE(fs::exists(dir / "victim"));
    // GOOD.TXT is a regular file again: the link was replaced, not followed.
    EXPECT_FALSE(fs::is_symlink(out / "GOOD.TXT"));
    // A chosen folder brings what it holds.
    size_t sub = 0;
    for (size_t i = 0; i < v.entries.size(); ++i)
        if (v.entries[i].path == "SUB") sub = i;
    // SUB together with what lies below it comes to 2 entries.
    EXPECT_EQ(entriesToExtract(v, std::vector<size_t>{sub}).size(), 2u);
}

TEST(IsoTree, DamagedRecordsAndDescriptorsNeverReadOutOfBounds) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool present;
        bool treeError;
    };
    // Points n bytes into block 18 of the image. The cases damage the record that starts 68 bytes
    // in.
    auto rootRecord = [](std::vector<uint8_t>& img, size_t n) { return &img[18 * 2048 + n]; };
    // Offsets follow ISO 9660. The primary volume descriptor is block 16, and byte 1 starts its
    // identifier. Its root directory record is at byte 156, with the extent at +2 and the size at
    // +10. In a directory record, byte 0 is the length and byte 32 is the name's length. Only a
    // broken descriptor makes the volume absent.
    const Case cases[] = {
        {"no descriptor", [](auto& img) { img[16 * 2048 + 1] = 'X'; }, false, false},
        {"root record shorter than its header", [](auto& img) { img[16 * 2048 + 156] = 20; }, true, true},
        {"root extent past the track", [](auto& img) { test::putBoth32(&img[16 * 2048 + 156 + 2], 0x7FFFFFF0); }, true, true},
        {"root size of 4 GB", [](auto& img) { test::putBoth32(&img[16 * 2048 + 156 + 10], 0xFFFFFFFF); }, true, true},
        {"name longer than its record", [&](auto& img) { rootRecord(img, 68)[32] = 200; }, true, true},
        {"record length below the header", [&](auto& img) { rootRecord(img, 68)[0] = 10; }, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so damages never add up.
        auto image = test::hostileIso();
        c.damage(image);
        const IsoVolume v = readIsoVolume(memoryReader(image), 0, test::kHostileBlocks);
        EXPECT_EQ(v.present, c.present);
        EXPECT_EQ(!v.error.empty(), c.treeError) << v.error;
    }
}

TEST(IsoTree, ImagesPressedWithTheirOwnAddressesAreReadAtTheTrackStart) {
    // The second session of a CD-Extra whose image was mastered from block 0.
    const auto image = test::hostileIso();
    // The reader maps block 11400 onto the image's first byte. Extents come back as disc
    // addresses, so block 21 of the image is reported as 11421.
    const IsoVolume v = readIsoVolume(memoryReader(image, 11400), 11400, test::kHostileBlocks);
    ASSERT_NE(entry(v, "SUB/IN.TXT"), nullptr);
    EXPECT_EQ(entry(v, "SUB/IN.TXT")->error, "");
    EXPECT_EQ(entry(v, "SUB/IN.TXT")->extent, 11400 + 21);
}

TEST(ExplorerNames, ExtractionNamesAndSizes) {
    // Several tracks get a space and a two-digit number before the extension; a single track keeps
    // the typed name.
    EXPECT_EQ(trackOutputNames("/out/song.wav", std::vector<int32_t>{3, 5}),
              (std::vector<std::string>{"/out/song 03.wav", "/out/song 05.wav"}));
    EXPECT_EQ(trackOutputNames("/out/song.wav", std::vector<int32_t>{3}), (std::vector<std::string>{"/out/song.wav"}));
    // The dot in /a.b belongs to the folder and is not taken as an extension.
    EXPECT_EQ(numberedName("/a.b/song", 7), "/a.b/song 07");
    struct Case { std::string typed; bool audio; OutputKind kind; std::string name; };
    const Case cases[] = {
        {"/x/disc", true, OutputKind::Wave, "/x/disc.wav"},  {"/x/disc", true, OutputKind::Mp3At192, "/x/disc.mp3"},
        {"/x/disc", false, OutputKind::Wave, "/x/disc.iso"}, {"/x.d/disc", true, OutputKind::Wave, "/x.d/disc.wav"},
        {"/x/disc.raw", true, OutputKind::Wave, "/x/disc.raw"},
    };
    for (const auto& c : cases) EXPECT_EQ(trackImageName(c.typed, c.audio, c.kind), c.name) << c.typed;
    EXPECT_EQ(globalImageName("/x.y/disc"), "/x.y/disc.gi");
    // The extension is matched regardless of case. A typed .mp3 keeps an MP3 kind already chosen
    // and otherwise gets Mp3At128.
    EXPECT_EQ(kindForTypedName("a.MP3", OutputKind::Wave), OutputKind::Mp3At128);
    EXPECT_EQ(kindForTypedName("a.mp3", OutputKind::Mp3At96), OutputKind::Mp3At96);
    EXPECT_EQ(kindForTypedName("a.wav", OutputKind::Mp3At96), OutputKind::Wave);
    EXPECT_EQ(estimatedKB(0, 6400), 14700);
    EXPECT_EQ(estimatedKB(1, 100), 200);
    EXPECT_EQ(estimatedKB(2, 320), 730);
    EXPECT_EQ(ripFlags(OutputKind::Mp3At128, true), 0x800000 | 0x200000 | 512);
    EXPECT_EQ(ripFlags(OutputKind::Wave, false), 0);
    EXPECT_EQ(readSpeedText(750, 1000), "10.0x");
    // 4500 × 3 + 75 × 7 + 4 = 14029 blocks, at 75 a second and 4500 a minute, is 3 min, 7 s and 4
    // frames. The long form adds the frames and the block count padded to six digits.
    EXPECT_EQ(cdTimeText(4500 * 3 + 75 * 7 + 4, false), "3:07");
    EXPECT_EQ(cdTimeText(4500 * 3 + 75 * 7 + 4, true), "3:07.04 (014029)");
    // The eight hex digits, split into two groups of four.
    EXPECT_EQ(serialText(int32_t(0x12AB34CD)), "12AB-34CD");
}

TEST(EraseTimes, ExpectedTimesFollowTheTable) {
    EXPECT_EQ(expectedEraseMs(6, kEraseQuick, 4), 55500);
    EXPECT_EQ(expectedEraseMs(9, kEraseFull, 2), 1100000);
    EXPECT_EQ(expectedEraseMs(89, kEraseFull, 1), 9280000);
    EXPECT_EQ(expectedEraseMs(0, kEraseQuick, 2), expectedEraseMs(6, kEraseQuick, 2)) << "no disc known: a CD-RW";
    EXPECT_EQ(eraseMode(7), kEraseFull);
    // The mode's name is put in front and the accelerator marker is removed.
    EXPECT_EQ(eraseCaption(kEraseQuick, "RWメディアの消去(&A)"), "クイック - RWメディアの消去");
    // Drops a parenthesised accelerator, an ellipsis, a plain & marker and a trailing colon.
    EXPECT_EQ(cleanMenuCaption("フル消去(&F)..."), "フル消去");
    EXPECT_EQ(cleanMenuCaption("&Speed:"), "Speed");
}

TEST(DiscPicture, WrittenRingStaysBetweenItsLimits) {
    // With 0 written blocks, written is empty. A third argument of 0 makes the picture not solid.
    const DiscGeometry none = discGeometry(1500, 1200, 5, 0);
    EXPECT_EQ(none.outer, 570);
    EXPECT_EQ(none.hub, 570 * 21 / 64);
    EXPECT_EQ(none.inner, none.hub + 30);
    EXPECT_EQ(none.hole, 570 / 9);
    EXPECT_FALSE(none.written);
    // Any written amount sits at least 45 past the inner edge and at most 15 short of the outer
    // one; 180000 blocks lands strictly between.
    EXPECT_EQ(discGeometry(1500, 1200, 5, 1).written, none.inner + 45);
    EXPECT_EQ(discGeometry(1500, 1200, 5, 999999).written, none.outer - 15);
    const int half = *discGeometry(1500, 1200, 5, 180000).written;
    EXPECT_GT(half, none.inner + 45);
    EXPECT_LT(half, none.outer - 15);
    EXPECT_FALSE(discGeometry(1500, 1200, 0, 0).solid);
    EXPECT_EQ(discStyle(6, 4).label, " CD-RW(消去可能)\n    (4x Max)");
    EXPECT_EQ(discStyle(89, 2).label, " DDCD-RW(消去可能)\n    (2x)");
    EXPECT_EQ(discStyle(4, 0).label, " 既製品CD\n (または追記不可メディア)");
    // A negative kind is shown as Busy.
    EXPECT_EQ(discStyle(-1, 0).label, " (Busy)");
    EXPECT_EQ(discStyle(9, 0).written, (Rgb{64, 0, 255}));
}

TEST(DriveWindows, BatteryUnderrunAndCountdownTexts) {
    // The battery image steps from 5 to 4 between 95 and 94 in the third argument.
    EXPECT_EQ(batteryView(1, 60, 95, 600, 1, 0).image, 5);
    EXPECT_EQ(batteryView(1, 60, 94, 600, 1, 0).image, 4);
    const BatteryView low = batteryView(1, 900, 0, 600, 2, 1);
    EXPECT_EQ(low.level, 1);
    EXPECT_EQ(low.bar, (Rgb{255, 64, 64}));
    EXPECT_EQ(low.source, "NiCD");
    EXPECT_EQ(low.remaining, "残り約 10 分");
    EXPECT_FALSE(batteryView(-4, 0, 0, 0, 0, 0).known);
    EXPECT_EQ(underrunText(2, 2, 8192), "");
    EXPECT_EQ(underrunText(2, 1, 8192), "(BURN-Proof)");
    EXPECT_EQ(underrunText(1, 3, 16384), "(JustLink)");
    EXPECT_EQ(durationText(125), "2:05");
    EXPECT_EQ(countdownCaption("作成", 5), "作成 (5)");
}

// Search ignores case, trims the typed text, starts at the given row inclusive and wraps; no match
// gives an empty result.
TEST(SupportedDrives, SearchWrapsAndCopiesMarkTheBus) {
    std::vector<SupportRow> rows(4);
    const char* names[][2] = {{"PLEXTOR", "CD-R PX-W4012A"}, {"HP", "CD-Writer+"}, {"PLEXTOR", "DVDR PX-708A"}, {"TEAC", "CD-R55S"}};
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].vendor = rows[i].columns[0] = names[i][0];
        rows[i].product = rows[i].columns[1] = names[i][1];
        rows[i].columns[3] = "2100";
        rows[i].bus = i == 3 ? 26 : 25;
    }
    EXPECT_EQ(findSupportRow(rows, 0, " plex "), 0u);
    EXPECT_EQ(findSupportRow(rows, 1, "plex"), 2u);
    EXPECT_EQ(findSupportRow(rows, 3, "plex"), 0u) << "wraps to the first row";
    EXPECT_FALSE(findSupportRow(rows, 0, "sony"));
    // One CRLF-ended line per row: vendor, product and the fourth column, marked (S) for the row
    // on bus 26 and (A) for the rows on bus 25.
    const std::string shortCopy = copyShort(rows);
    EXPECT_NE(shortCopy.find("TEAC,CD-R55S,2100(S)\r\n"), std::string::npos);
    EXPECT_NE(shortCopy.find("HP,CD-Writer+,2100(A)\r\n"), std::string::npos);
    // The vendor's bytes in hex, padded with spaces (20) to a fixed width.
    EXPECT_EQ(supportRowHex(rows[1]).substr(0, 36), "Brand (Hex): 48 50 20 20 20 20 20 20");
}

}  // namespace
}  // namespace vardo::app
