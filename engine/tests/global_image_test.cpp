// The global image file: what is written reads back as the same description, and a damaged
// or hostile file is refused with the engine's codes instead of being trusted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "image/global_image.h"
#include "vardo/base/le_record.h"

using namespace qo;
using namespace qo::image;
namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the X's to create a fresh folder for each test. The destructor removes the
// folder with everything the test left in it.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "qo_image_XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// Builds five tracks over three sessions, ending with a blank entry of length 0. Only track 0 has
// pre-emphasis, and odd tracks have copy permission. With defaultPregaps false, two tracks get
// their own pregaps, which makes the writer add a pregap chunk.
DiscDescription sampleDisc(bool defaultPregaps) {
    DiscDescription d;
    d.discKind = disc_kind::cdExtra;
    d.medium = medium::cdR;
    d.discState = disc_state::appendable;
    d.usedSectors = 1200;
    d.freeSectors = 300000;
    d.nextWritable = 11550;
    d.discId = 0x12345;
    d.reserved = 7;
    std::snprintf(d.catalog.data(), d.catalog.size(), "%s", "0123456789012");
    auto track = [&](int i, int session, int start, int length, int mode, const char* isrc) {
        TrackEntry& t = d.tracks[i];
        t.session = session;
        t.start = start;
        t.length = length;
        t.mode = mode;
        t.copyPermitted = i % 2;
        t.preEmphasis = i == 0;
        std::snprintf(t.isrc.data(), t.isrc.size(), "%s", isrc);
        t.present = true;
    };
    track(0, 1, 0, 3, track_mode::audio, "JPABC0100001");
    track(1, 1, 3, 2, track_mode::audio, "");
    track(2, 2, 11400, 4, track_mode::mode2, "");
    track(3, 2, 11404, 1, track_mode::mode1, "");
    track(4, 3, 0, 0, track_mode::blank, "");
    d.trackCount = 5;
    if (!defaultPregaps) {
        d.pregaps[1] = 150;
        d.pregaps[2] = -183;  // a measured pregap is stored negated
    }
    // A short CD-TEXT block that must come back byte for byte.
    d.cdText = {0, 4, 0, 0, 0x80, 0, 0};
    return d;
}

// Sector bytes that tell track and block apart.
std::vector<uint8_t> sectorsOf(const TrackEntry& t, int index) {
    // Size is length times the mode's sector size, and byte i is i*7 + index*31, truncated to 8
    // bits. For example, track 1 starts 31, 38, 45. A blank track of length 0 yields an empty
    // vector.
    std::vector<uint8_t> out(size_t(t.length) * size_t(sectorSizeOf(t.mode)));
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + index * 31);
    return out;
}

// Writes in the order the writer expects: create, writeDescription, then beginTrack and
// appendSectors for each track, then finish. A failed ASSERT leaves only this helper, and the
// calling test continues.
void writeImage(const fs::path& file, const DiscDescription& d) {
    GlobalImageWriter w;
    ASSERT_EQ(w.create(file), 1);
    ASSERT_EQ(w.writeDescription(d), 1);
    for (int i = 0; i < d.trackCount; ++i) {
        ASSERT_EQ(w.beginTrack(d, i), 1);
        ASSERT_EQ(w.appendSectors(sectorsOf(d.tracks[i], i)), 1);
    }
    ASSERT_EQ(w.finish(), 1);
}

std::vector<uint8_t> fileBytes(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void putFile(const fs::path& f, const std::vector<uint8_t>& bytes) {
    std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Frames a chunk as a 4-byte tag, an 8-byte little-endian length and the payload. A claimed value
// other than UINT64_MAX overrides the length, so tests can write a length that lies about the
// payload.
std::vector<uint8_t> chunk(uint32_t tag, std::vector<uint8_t> payload, uint64_t claimed = UINT64_MAX) {
    vardo::LeWriter w;
    w.u32(tag);
    w.u64(claimed == UINT64_MAX ? payload.size() : claimed);
    w.bytes(payload);
    return w.take();
}

// A 20-byte header: magic, a zero word, version, then an 8-byte field. The writer fills that field
// with the file size (see the round trip), but here it stays 0, and the well-formed cases still
// load.
std::vector<uint8_t> header() {
    vardo::LeWriter w;
    w.u32(kMagic);
    w.u32(0);
    w.u32(kVersion);
    w.u64(0);
    return w.take();
}

// A 66-byte disc payload: nine words with the disc kind first, the track count, three more words,
// then 14 zero bytes. The 20-byte payload in the damaged cases is shorter than this.
std::vector<uint8_t> discPayload(int32_t trackCount) {
    vardo::LeWriter w;
    for (int i = 0; i < 9; ++i) w.i32(i == 0 ? disc_kind::audioClosed : 0);
    w.i32(trackCount);
    w.i32(1);
    w.i32(0);
    w.i32(0);
    w.zeros(14);
    return w.take();
}

// A 42-byte descriptor (seven words and 14 zero bytes) followed by the sector bytes. This is why
// the past-the-end case claims 42 + 2*2352.
std::vector<uint8_t> trackPayload(int32_t number, int32_t length, int32_t mode, size_t sectorBytes, int32_t session = 1,
                                  int32_t start = 0) {
    vardo::LeWriter w;
    for (int32_t v : {number, session, start, length, mode, 0, 0}) w.i32(v);
    w.zeros(14);
    w.zeros(sectorBytes);
    return w.take();
}

// Concatenates the parts in order with a fold over insert.
template <typename... Parts>
std::vector<uint8_t> join(const Parts&... parts) {
    std::vector<uint8_t> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

}  // namespace

TEST(GlobalImage, RoundTripKeepsTheDescriptionAndSectors) {
    TempDir dir;
    for (bool defaults : {false, true}) {
        const fs::path file = dir.path / (defaults ? "a.gi" : "b.gi");
        const DiscDescription d = sampleDisc(defaults);
        writeImage(file, d);
        const auto bytes = fileBytes(file);
        // Bytes 12 to 19 of a written image, read as a little-endian 64-bit value, equal the
        // file's length.
        EXPECT_EQ(vardo::loadLe32(bytes.data() + 12) | (uint64_t(vardo::loadLe32(bytes.data() + 16)) << 32), bytes.size());

        DiscDescription back;
        back.trackCount = 99;  // the loader must replace, not merge
        auto r = readImageInfo(file, back);
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(back.discKind, d.discKind);
        EXPECT_EQ(back.medium, d.medium);
        EXPECT_EQ(back.discState, d.discState);
        EXPECT_EQ(back.usedSectors, d.usedSectors);
        EXPECT_EQ(back.freeSectors, d.freeSectors);
        EXPECT_EQ(back.nextWritable, d.nextWritable);
        EXPECT_EQ(back.discId, d.discId);
        EXPECT_EQ(back.reserved, d.reserved);
        EXPECT_EQ(back.trackCount, 5);
        EXPECT_STREQ(back.catalog.data(), "0123456789012");
        EXPECT_EQ(back.pregaps, d.pregaps);
        EXPECT_EQ(back.cdText, d.cdText);
        for (int i = 0; i < d.trackCount; ++i) {
            EXPECT_EQ(back.tracks[i].session, d.tracks[i].session) << i;
            EXPECT_EQ(back.tracks[i].start, d.tracks[i].start) << i;
            EXPECT_EQ(back.tracks[i].length, d.tracks[i].length) << i;
            EXPECT_EQ(back.tracks[i].mode, d.tracks[i].mode) << i;
            EXPECT_EQ(back.tracks[i].copyPermitted, d.tracks[i].copyPermitted) << i;
            EXPECT_EQ(back.tracks[i].preEmphasis, d.tracks[i].preEmphasis) << i;
            EXPECT_STREQ(back.tracks[i].isrc.data(), d.tracks[i].isrc.data()) << i;
            EXPECT_TRUE(back.tracks[i].present);
        }

        // At the chunk level, a pregap chunk appears only when some pregap differs from the
        // default. Each track's sectors sit at the offset findTrack returns.
        GlobalImageReader reader(openFileSource(file));
        ASSERT_TRUE(reader.open().ok());
        Located pregap;
        EXPECT_EQ(reader.findChunk(kPregapTag, pregap).ok(), !defaults) << "pregap chunk only when needed";
        for (int i = 0; i < d.trackCount; ++i) {
            TrackDescriptor td;
            uint64_t offset = 0;
            ASSERT_TRUE(reader.findTrack(i + 1, td, offset).ok());
            const auto want = sectorsOf(d.tracks[i], i);
            std::vector<uint8_t> got(want.size());
            ASSERT_TRUE(reader.source().readAt(offset, got));
            EXPECT_EQ(got, want) << "track " << i + 1;
            // The blank entry must be last, and it carries no sectors, so its data offset is the
            // end of the file.
            if (d.tracks[i].blank()) {
                ASSERT_EQ(i, d.trackCount - 1);
                EXPECT_EQ(offset, bytes.size()) << "a blank entry is a bare descriptor at the end";
            }
        }
    }
}

TEST(GlobalImage, WriterRefusesTrackDataThatDisagreesWithTheDescriptor) {
    TempDir dir;
    const fs::path file = dir.path / "short.gi";
    DiscDescription d = sampleDisc(true);
    {
        GlobalImageWriter w;
        ASSERT_EQ(w.create(file), 1);
        ASSERT_EQ(w.writeDescription(d), 1);
        // Track 0 is audio of length 3, so exactly 3*2352 bytes are expected. Four sectors are
        // refused, and finish refuses the track left short, giving -22 both times.
        ASSERT_EQ(w.beginTrack(d, 0), 1);
        std::vector<uint8_t> tooMuch(4 * 2352);
        EXPECT_EQ(w.appendSectors(tooMuch), -22);
        EXPECT_EQ(w.finish(), -22) << "a track left short cannot be finished";
    }
    // A failed write removes its partial file, leaving the folder empty.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_empty(dir.path)) << "the partial file is removed";

    // An abandoned write leaves an existing image untouched.
    writeImage(file, d);
    const auto before = fileBytes(file);
    {
        GlobalImageWriter w;
        ASSERT_EQ(w.create(file), 1);
        ASSERT_EQ(w.writeDescription(d), 1);
    }
    EXPECT_EQ(fileBytes(file), before);
    GlobalImageWriter w;
    // A path whose folder does not exist fails at create with -22.
    EXPECT_EQ(w.create(dir.path / "no" / "such" / "folder.gi"), -22);
}

TEST(GlobalImage, LoaderRefusesDamagedFiles) {
    TempDir dir;
    const auto disc1 = chunk(kDiscTag, discPayload(1));
    const auto audio1 = chunk(kTrackTag, trackPayload(1, 2, track_mode::audio, 2 * 2352));
    const auto unknown = chunk(0x12345678, std::vector<uint8_t>(10, 0xEE));
    struct Case { const char* what; std::vector<uint8_t> bytes; int32_t code; };
    // Flipping the low bit of the first byte spoils the magic.
    std::vector<uint8_t> badMagic = join(header(), disc1, audio1);
    badMagic[0] ^= 1;
    // As these cases show, -20 marks a bad header or a field value out of range, and -21 a missing
    // chunk or a chunk length that cannot be framed in the file. Unknown and reserved tags are
    // skipped.
    const Case cases[] = {
        {"well formed, with an unknown chunk skipped", join(header(), disc1, unknown, audio1), 1},
        {"reserved chunks skipped", join(header(), disc1, chunk(0x44444444, std::vector<uint8_t>(412)),
                                         chunk(0x55555555, std::vector<uint8_t>(12)), audio1), 1},
        {"no magic", badMagic, -20},
        {"shorter than the header", std::vector<uint8_t>(10, 0xDA), -20},
        {"no disc chunk", join(header(), audio1), -21},
        {"track chunk missing", join(header(), disc1), -21},
        {"ends inside a chunk header", join(header(), disc1, std::vector<uint8_t>(5, 0)), -21},
        {"102 track entries", join(header(), chunk(kDiscTag, discPayload(102)), audio1), -20},
        {"negative track count", join(header(), chunk(kDiscTag, discPayload(-1)), audio1), -20},
        {"chunk length with the top bit set", join(header(), disc1, chunk(kTrackTag, {}, 0x8000000000000010ull)), -21},
        {"chunk length past the end", join(header(), disc1, chunk(kTrackTag, trackPayload(1, 2, 0, 0), 42 + 2 * 2352)), -21},
        {"disc chunk too short", join(header(), chunk(kDiscTag, std::vector<uint8_t>(20)), audio1), -20},
        {"track length disagrees with its chunk", join(header(), disc1, chunk(kTrackTag, trackPayload(1, 3, 0, 2 * 2352))), -20},
        {"negative track length", join(header(), disc1, chunk(kTrackTag, trackPayload(1, -1, 0, 0))), -20},
        {"unknown track mode", join(header(), disc1, chunk(kTrackTag, trackPayload(1, 0, 7, 0))), -20},
        {"session -1", join(header(), disc1, chunk(kTrackTag, trackPayload(1, 2, 0, 2 * 2352, -1))), -20},
        {"session 100", join(header(), disc1, chunk(kTrackTag, trackPayload(1, 2, 0, 2 * 2352, 100))), -20},
        {"start 2147483647", join(header(), disc1, chunk(kTrackTag, trackPayload(1, 2, 0, 2 * 2352, 1, 2147483647))), -20},
        {"start before any disc", join(header(), disc1, chunk(kTrackTag, trackPayload(1, 2, 0, 2 * 2352, 1, -2147483647))), -20},
        {"track chunk shorter than a descriptor", join(header(), disc1, chunk(kTrackTag, std::vector<uint8_t>(30))), -20},
        {"pregap chunk too short", join(header(), disc1, audio1, chunk(kPregapTag, std::vector<uint8_t>(40))), -20},
        {"negative CD-TEXT length", join(header(), disc1, audio1, chunk(kCdTextTag, {0xFF, 0xFF, 0xFF, 0xFF, 1, 2})), -20},
        {"CD-TEXT longer than its chunk", join(header(), disc1, audio1, chunk(kCdTextTag, {100, 0, 0, 0, 1, 2})), -20},
    };
    // Every case overwrites the same file. Any refusal must also carry a non-empty message.
    for (const auto& c : cases) {
        const fs::path f = dir.path / "case.gi";
        putFile(f, c.bytes);
        DiscDescription d;
        auto r = readImageInfo(f, d);
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.message;
        if (!r.ok()) {
            EXPECT_FALSE(r.message.empty()) << c.what;
        }
    }
    DiscDescription d;
    // A missing path and a folder both fail at open with -15, before any parsing.
    EXPECT_EQ(readImageInfo(dir.path / "missing.gi", d).code, -15);
    EXPECT_EQ(readImageInfo(dir.path, d).code, -15) << "a folder is not an image";
}
