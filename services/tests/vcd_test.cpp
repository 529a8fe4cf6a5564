// VideoCD preparation: the MPEG analysis, the track images and the patched data track, and
// the whole as a disc image that vcd-info reads and vcdxrip takes apart again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "qosub.h"
#include "test_folder.h"
#include "vcd_template.h"

namespace {

using qosub_test::TestFolder;
namespace fs = std::filesystem;

// A Mode 2 sector keeps 2336 bytes after its 16-byte sync and header: an 8-byte subheader, 2324
// bytes of pack, and 4 more. A test pack is therefore exactly one kChunk.
constexpr size_t kBlock = 2336, kChunk = 2324;

// The defaults are the "ntsc" case: 352×240 with MPEG-1 frame-rate code 4 at 1150000 bit/s. The
// cases table also uses code 1 ("film") and code 3 ("pal").
struct Picture {
    int width = 352, height = 240, rate = 4;
    int64_t bitRate = 1150000;
};

// One 2324-byte pack: pack header, then a video packet (with a sequence header when asked)
// or an audio packet holding a layer II frame header at `sampleRate`.
std::vector<uint8_t> pack(bool audio, const Picture* sequence = nullptr, int rateIndex = 0, uint8_t fill = 0x11) {
    // The rest of the pack is filled with `fill`. Because stream passes the pack index, every
    // pack's bytes differ and misplaced data shows up.
    std::vector<uint8_t> p(kChunk, fill);
    const uint8_t header[12] = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91};
    std::memcpy(p.data(), header, 12);
    // The packet length field counts the bytes after itself up to the end of the pack. For
    // example, 2324 - 18 = 2306, which is written as 0x09 0x02. The 18 is the 12-byte pack header
    // plus the 6-byte start code and length.
    const uint8_t packet[] = {0, 0, 1, uint8_t(audio ? 0xC0 : 0xE0), uint8_t((kChunk - 18) >> 8), uint8_t(kChunk - 18), 0x0F};
    std::memcpy(p.data() + 12, packet, sizeof packet);
    // The payload starts at offset 19, past the 12-byte pack header and the 7-byte packet start.
    uint8_t* body = p.data() + 12 + sizeof packet;
    if (audio) {
        // The sampling-frequency index sits in bits 2–3 of the third header byte. Index 0 is 44.1
        // kHz and index 1 is 48 kHz, which is what the "48 kHz sound" case relies on.
        const uint8_t frame[4] = {0xFF, 0xFD, uint8_t(0xC0 | rateIndex << 2), 0x04};
        std::memcpy(body, frame, 4);
    } else if (sequence) {
        // The sequence header stores the bit rate in 18 bits, in units of 400 bit/s. For example,
        // 1150000 gives 2875 and 1152400 gives 2881; these are split across three bytes with a
        // marker bit. Width and height take 12 bits each, so 352×240 becomes 0x16 0x00 0xF0.
        const uint32_t br = uint32_t(sequence->bitRate / 400);
        const uint8_t seq[12] = {0, 0, 1, 0xB3, uint8_t(sequence->width >> 4),
                                 uint8_t((sequence->width & 15) << 4 | sequence->height >> 8), uint8_t(sequence->height),
                                 uint8_t(0x10 | sequence->rate), uint8_t(br >> 10), uint8_t(br >> 2),
                                 uint8_t((br & 3) << 6 | 0x20), 0};
        std::memcpy(body, seq, 12);
    }
    return p;
}

// A stream of `packs` packs: the sequence header first, every third pack audio.
std::vector<uint8_t> stream(size_t packs, const Picture& picture = {}, int rateIndex = 0) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < packs; ++i) {
        // Packs 2, 5 and 8 of ten are audio. Only pack 0 carries the sequence header.
        const auto p = pack(i % 3 == 2, i == 0 ? &picture : nullptr, rateIndex, uint8_t(i));
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

std::vector<uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string readText(const fs::path& p) {
    const auto bytes = readAll(p);
    return {bytes.begin(), bytes.end()};
}

std::string list(const std::vector<fs::path>& paths) {
    std::string out;
    // Each path is followed by CRLF, which is the list form PrepareVcdFiles is given for both
    // sources and targets.
    for (const auto& p : paths) out += p.string() + "\r\n";
    return out;
}

// `command -v` exits 0 only when the program is on PATH.
bool have(const char* program) { return std::system(("command -v " + std::string(program) + " >/dev/null").c_str()) == 0; }

// For example, 0x59 gives 59.
int bcdValue(uint8_t b) { return (b >> 4) * 10 + (b & 15); }

TEST(AnalyzeMpeg, TellsVideoCdStreamsFromOthers) {
    TestFolder dir;
    struct Case {
        const char* name;
        Picture picture;
        int rateIndex;
        int expected;
    } cases[] = {
        {"ntsc", {352, 240, 4, 1150000}, 0, 1},
        {"film", {352, 240, 1, 1150000}, 0, 1},
        {"pal", {352, 288, 3, 1150000}, 0, 1},
        {"too fast", {352, 240, 4, 1152400}, 0, 0},
        {"pal lines at ntsc rate", {352, 288, 4, 1150000}, 0, 0},
        {"wide", {480, 480, 4, 1150000}, 0, 0},
        {"48 kHz sound", {352, 240, 4, 1150000}, 1, 0},
    };
    for (const auto& c : cases) {
        const auto file = dir.file(std::string(c.name) + ".mpg", stream(10, c.picture, c.rateIndex));
        // conforming starts at -1 so that the test proves AnalyzeMpeg wrote it.
        int32_t conforming = -1, width = 0, height = 0, sectors = 0;
        EXPECT_EQ(AnalyzeMpeg(file.c_str(), &conforming, &width, &height, nullptr, nullptr, nullptr, nullptr, &sectors),
                  c.expected)
            << c.name;
        EXPECT_EQ(conforming, c.expected) << c.name;
        EXPECT_EQ(width, c.picture.width) << c.name;
        EXPECT_EQ(height, c.picture.height) << c.name;
        EXPECT_EQ(sectors, 95) << c.name << ": 23240 bytes are 10 data sectors and the margins";
    }
    // Unreadable content answers 0, while a file that cannot be opened answers -1.
    EXPECT_EQ(AnalyzeMpeg(dir.file("text.mpg", 5000, 'x').c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(AnalyzeMpeg((dir.path() / "missing.mpg").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr),
              -1);
    // A RIFF CDXA file counts its raw sectors after the 44-byte header.
    std::vector<uint8_t> cdxa(44 + 10 * 2352, 0);
    std::memcpy(cdxa.data(), "RIFF", 4);
    // "CDXA" is the RIFF form type at offset 8, after the 4-byte size left as zero. Ten raw
    // sectors plus 85 margin sectors give 95.
    std::memcpy(cdxa.data() + 8, "CDXA", 4);
    int32_t sectors = 0;
    AnalyzeMpeg(dir.file("x.dat", cdxa).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &sectors);
    EXPECT_EQ(sectors, 95);
}

TEST(AnalyzeMpeg, MeasuresFfmpegStreams) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    TestFolder dir;
    for (const char* target : {"ntsc-vcd", "pal-vcd"}) {
        const auto file = dir.path() / (std::string(target) + ".mpg");
        const std::string size = std::string(target) == "ntsc-vcd" ? "352x240" : "352x288";
        const std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=3:size=" + size +
                                " -f lavfi -i sine=duration=3 -target " + target + " " + file.string();
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        int32_t conforming = 0, rate = 0, bitRate = 0, sectors = 0;
        float seconds = 0;
        EXPECT_EQ(AnalyzeMpeg(file.c_str(), &conforming, nullptr, nullptr, nullptr, &rate, &bitRate, &seconds, &sectors), 1)
            << target;
        EXPECT_EQ(rate, std::string(target) == "ntsc-vcd" ? 4 : 3);
        EXPECT_EQ(bitRate, 1150000);
        EXPECT_NEAR(seconds, 3.0, 0.5) << target;
        // The expected count is the whole chunks plus the 30 leading and 55 trailing empty
        // sectors.
        EXPECT_EQ(sectors, int32_t(fs::file_size(file) / kChunk + 85));
    }
}

// The members are initialised in declaration order. dir must exist before templatePath writes the
// template into it.
class PrepareVcd : public ::testing::Test {
protected:
    TestFolder dir;
    std::vector<uint8_t> templ = qosub::vcd::buildTemplate();
    fs::path templatePath = dir.file("Vcd.dta", templ);

    std::vector<fs::path> targets(size_t tracks) {
        std::vector<fs::path> out;
        // The result holds tracks + 1 paths: index 0 receives the data track and indexes 1..tracks
        // receive the track images.
        for (size_t i = 0; i <= tracks; ++i) out.push_back(dir.path() / ("~QoJ1T" + std::to_string(i + 1) + ".tmp"));
        return out;
    }
    int32_t prepare(const std::vector<fs::path>& sources, const std::vector<fs::path>& out) {
        // A size of 0 makes the first argument a template file path. A nonzero size passes the
        // template bytes from memory instead, as the refusal test shows.
        return PrepareVcdFiles(templatePath.c_str(), 0, list(sources).c_str(), list(out).c_str());
    }
};

TEST_F(PrepareVcd, ConvertsTracksAndPatchesTheDataTrack) {
    const auto one = dir.file("one.mpg", stream(10));
    const auto two = dir.file("two.mpg", stream(4));
    auto cdxa = std::vector<uint8_t>(44 + 3 * 2352, 0);
    std::memcpy(cdxa.data(), "RIFF", 4);
    std::memcpy(cdxa.data() + 8, "CDXA", 4);
    // Each raw sector's 2336 bytes after its 16-byte header are filled with 0xA0 + s, so sector 1
    // of this track must start with 0xA1.
    for (size_t s = 0; s < 3; ++s) std::memset(cdxa.data() + 44 + s * 2352 + 16, int(0xA0 + s), kBlock);
    const auto three = dir.file("three.dat", cdxa);
    const auto out = targets(3);
    ASSERT_EQ(prepare({one, two, three}, out), 1);

    // Track images: 30 empty sectors, one per whole chunk, 55 empty sectors.
    const auto track = readAll(out[1]);
    // Ten chunks give 30 + 10 + 55 = 95 sectors.
    ASSERT_EQ(track.size(), (30 + 10 + 55) * kBlock);
    // Each sector opens with a 4-byte subheader written twice. Empty, video and audio sectors
    // differ in it.
    const uint8_t empty[8] = {1, 0, 0x60, 0, 1, 0, 0x60, 0};
    EXPECT_EQ(std::memcmp(track.data(), empty, 8), 0);
    EXPECT_EQ(std::memcmp(track.data() + 94 * kBlock, empty, 8), 0);
    const uint8_t video[8] = {1, 1, 0x62, 0x0F, 1, 1, 0x62, 0x0F}, audio[8] = {1, 1, 0x64, 0x7F, 1, 1, 0x64, 0x7F};
    // Sector 30 holds pack 0, which is video, and sector 32 holds pack 2, the first audio pack.
    EXPECT_EQ(std::memcmp(track.data() + 30 * kBlock, video, 8), 0);
    EXPECT_EQ(std::memcmp(track.data() + 32 * kBlock, audio, 8), 0);
    const auto source = readAll(one);
    // The last pack, index 9, lands in sector 39 unchanged, right after the 8-byte subheader.
    EXPECT_EQ(std::memcmp(track.data() + 39 * kBlock + 8, source.data() + 9 * kChunk, kChunk), 0);
    EXPECT_EQ(readAll(out[2]).size(), (30 + 4 + 55) * kBlock);
    const auto raw = readAll(out[3]);
    ASSERT_EQ(raw.size(), (30 + 3 + 55) * kBlock);
    EXPECT_EQ(raw[31 * kBlock], 0xA1) << "a raw sector keeps its last 2336 bytes";
    EXPECT_EQ(track[30 * kBlock], 1);
    EXPECT_EQ(readAll(out[2])[30 * kBlock], 2) << "the file number is the track's place";

    // The data track: addresses, sizes and entries of three tracks, slots 4 to 32 cleared.
    const auto data = readAll(out[0]);
    ASSERT_EQ(data.size(), templ.size());
    // base is the data track's length in sectors. Each track starts 150 sectors after the previous
    // track's end. Their lengths are 10, 4 and 3 payload sectors each plus 85, giving 95, 89 and
    // 88.
    const uint32_t base = uint32_t(templ.size() / kBlock);
    const uint32_t starts[3] = {base + 150, base + 150 + 95 + 150, base + 150 + 95 + 150 + 89 + 150};
    const uint32_t lengths[3] = {95, 89, 88};
    for (int k = 0; k < 3; ++k) {
        // Track records are 60 bytes apart, starting at byte 49160, with the extent read from +2
        // and the size from +10. Byte +54 holds the track's number.
        const uint8_t* record = data.data() + 49160 + 60 * k;
        uint32_t extent = 0, size = 0;
        std::memcpy(&extent, record + 2, 4);
        std::memcpy(&size, record + 10, 4);
        EXPECT_EQ(extent, starts[k]) << k;
        // For example, the 95-sector track gives 85 × 2048 = 174080 bytes.
        EXPECT_EQ(size, (lengths[k] - 10) * 2048) << k;
        EXPECT_EQ(record[54], k + 1);
        // Entries are 4 BCD bytes each: the disc track number (k + 2, since the data track is
        // track 1), then minutes, seconds and frames of start + 150. A minute is 60 × 75 = 4500
        // frames.
        const uint8_t* entry = data.data() + 352756 + 4 * k;
        EXPECT_EQ(bcdValue(entry[0]), k + 2);
        const int time = starts[k] + 150;
        EXPECT_EQ(bcdValue(entry[1]) * 4500 + bcdValue(entry[2]) * 75 + bcdValue(entry[3]), time) << k;
    }
    // The entry count is stored big-endian, just ahead of the entries.
    EXPECT_EQ(data[352754] << 8 | data[352755], 3);
    // The template has 32 slots. Every slot after the last track must come out zeroed.
    for (int k = 3; k < 32; ++k) {
        EXPECT_EQ(data[49160 + 60 * k], 0) << "slot " << k + 1;
        EXPECT_EQ(data[352756 + 4 * k], 0) << "entry " << k + 1;
    }
    uint32_t volume = 0;
    std::memcpy(&volume, data.data() + 37464, 4);
    // The volume size covers the end of the last track plus 150 sectors.
    EXPECT_EQ(volume, starts[2] + 88 + 150);
    EXPECT_EQ(std::memcmp(data.data() + 37392, "CD-RTOS CD-BRIDGE", 17), 0);
    EXPECT_NE(data[38197], '0') << "the creation date is written";
}

TEST_F(PrepareVcd, RefusesBadInputWithItsCode) {
    const auto good = dir.file("good.mpg", stream(3));
    const auto text = dir.file("text.mpg", 5000, 'x');
    const auto missing = dir.path() / "missing.mpg";
    // A source long enough to go past 99:59:74, without its bytes on the disk.
    const auto huge = dir.file("huge.mpg", stream(1));
    // The file becomes a sparse 460000 packs, more than 99:59:74, which is 99×4500 + 59×75 + 74 =
    // 449999 frames.
    fs::resize_file(huge, uint64_t(kChunk) * 460000);

    // Each refusal has its own code: -202 for a source that is not an MPEG stream, -102 for a
    // missing one and -97 for one that runs too long. -98 is for 33 sources or none. -301 and -300
    // are for an unwritable track image and data track.
    EXPECT_EQ(prepare({good, text}, targets(2)), -202);
    EXPECT_EQ(prepare({good, missing}, targets(2)), -102);
    EXPECT_EQ(prepare({good, huge}, targets(2)), -97);
    EXPECT_FALSE(fs::exists(targets(2)[1])) << "nothing is converted before every source is placed";
    EXPECT_EQ(prepare(std::vector<fs::path>(33, good), targets(33)), -98);
    EXPECT_EQ(prepare({}, targets(0)), -98);
    EXPECT_EQ(prepare({good}, {targets(1)[0], dir.path() / "no" / "such" / "folder.tmp"}), -301);
    EXPECT_EQ(prepare({good}, {dir.path() / "no" / "data.tmp", targets(1)[1]}), -300);

    // Templates: missing, short, damaged; in memory the same checks hold.
    templatePath = dir.path() / "absent.dta";
    // A missing template, one cut to 100 blocks, and one with block 151 zeroed are all refused
    // with -100.
    EXPECT_EQ(prepare({good}, targets(1)), -100);
    templatePath = dir.file("short.dta", std::vector<uint8_t>(templ.begin(), templ.begin() + 100 * kBlock));
    EXPECT_EQ(prepare({good}, targets(1)), -100);
    auto damaged = templ;
    std::memset(damaged.data() + 151 * kBlock, 0, kBlock);
    templatePath = dir.file("damaged.dta", damaged);
    EXPECT_EQ(prepare({good}, targets(1)), -100);
    EXPECT_EQ(PrepareVcdFiles(damaged.data(), int32_t(damaged.size()), list({good}).c_str(), list(targets(1)).c_str()), -100);
    EXPECT_EQ(PrepareVcdFiles(templ.data(), int32_t(templ.size()), list({good}).c_str(), list(targets(1)).c_str()), 1);
}

// Writes the data track and the tracks as one cue/bin of raw Mode 2 sectors, each MPEG
// track behind 150 empty sectors, as a recorder lays them out.
fs::path composeDisc(const fs::path& dir, const std::vector<fs::path>& images) {
    const auto bin = dir / "vcd.bin", cue = dir / "vcd.cue";
    std::ofstream out(bin, std::ios::binary);
    std::string sheet = "FILE \"vcd.bin\" BINARY\n";
    uint32_t lba = 0;
    // For example, 59 gives 0x59.
    auto bcd = [](uint32_t v) { return uint8_t((v / 10) << 4 | v % 10); };
    auto sector = [&](const uint8_t* block) {
        // Bytes 0–11 hold the sync pattern and bytes 12–14 the BCD address. For example, lba 0 is
        // absolute 150, which is 00:02:00. Byte 15 is the mode, 2, followed by the 2336-byte
        // block.
        uint8_t raw[2352] = {0};
        std::memset(raw + 1, 0xFF, 10);
        const uint32_t a = lba + 150;
        raw[12] = bcd(a / 4500), raw[13] = bcd(a / 75 % 60), raw[14] = bcd(a % 75), raw[15] = 2;
        std::memcpy(raw + 16, block, kBlock);
        out.write(reinterpret_cast<const char*>(raw), sizeof raw);
        ++lba;
    };
    auto index = [&](int n) {
        char line[64];
        // Cue times count from the start of the bin without the 150 offset. For example, lba 4650
        // prints as 01:02:00.
        std::snprintf(line, sizeof line, "    INDEX %02d %02u:%02u:%02u\n", n, lba / 4500, lba / 75 % 60, lba % 75);
        sheet += line;
    };
    for (size_t i = 0; i < images.size(); ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02zu MODE2/2352\n", i + 1);
        sheet += line;
        // Every track after the first gets INDEX 00 and 150 gap sectors whose two subheader copies
        // have their third byte set. INDEX 01 then marks the start of its data.
        if (i > 0) {
            index(0);
            uint8_t gap[kBlock] = {0};
            gap[2] = gap[6] = 0x20;
            for (int s = 0; s < 150; ++s) sector(gap);
        }
        index(1);
        const auto bytes = readAll(images[i]);
        // Only whole 2336-byte blocks are written; a shorter tail is dropped.
        for (size_t at = 0; at + kBlock <= bytes.size(); at += kBlock) sector(bytes.data() + at);
    }
    std::ofstream(cue) << sheet;
    return cue;
}

TEST_F(PrepareVcd, OutsideToolsReadTheVideoCd) {
    for (const char* tool : {"ffmpeg", "vcd-info", "vcdxrip"})
        if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
    std::vector<fs::path> sources;
    for (const char* target : {"ntsc-vcd", "pal-vcd"}) {
        const auto file = dir.path() / (std::string(target) + ".mpg");
        const std::string size = std::string(target) == "ntsc-vcd" ? "352x240" : "352x288";
        const std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=2:size=" + size +
                                " -f lavfi -i sine=duration=2 -target " + target + " " + file.string();
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        sources.push_back(file);
    }
    const auto out = targets(2);
    ASSERT_EQ(prepare(sources, out), 1);
    const auto cue = composeDisc(dir.path(), out);
    const auto info = dir.path() / "info.txt";
    ASSERT_EQ(std::system(("vcd-info --no-banner --cue-file " + cue.string() + " >" + info.string() + " 2>&1").c_str()), 0)
        << readText(info);
    const std::string report = readText(info);
    EXPECT_NE(report.find("VCD 2.0"), std::string::npos) << report;
    EXPECT_EQ(report.find("WARN"), std::string::npos) << report;
    EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;

    const auto rip = dir.path() / "rip";
    fs::create_directories(rip);
    // vcdxrip writes its files into the current folder, so it runs inside rip. Its log goes to
    // rip.txt in the test folder.
    const std::string cmd = "cd " + rip.string() + " && vcdxrip --cue-file " + cue.string() + " >../rip.txt 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readText(dir.path() / "rip.txt");
    for (size_t k = 0; k < sources.size(); ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "avseq%02zu.mpg", k + 1);
        // A byte-identical rip shows that the conversion neither lost nor altered any pack data.
        EXPECT_EQ(readAll(rip / name), readAll(sources[k])) << name;
    }
}

}  // namespace
