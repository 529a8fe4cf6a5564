// The RIFF walk on hand-made layouts, including the ones writers get wrong.
#include "riff_wav.h"

#include <gtest/gtest.h>

#include "vardo/base/le_record.h"

namespace vardo::audio {
namespace {

// One chunk to write; a nonzero declared size lets a test state a size that differs from the body.
struct ChunkSpec {
    const char* id;
    std::vector<uint8_t> body;
    uint32_t declared = 0;  // 0: the body's size
};

std::vector<uint8_t> fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t bytesPerSecond, uint16_t bits,
                             size_t size = 16) {
    LeWriter w;
    // Block align is derived from channels and bits, so only bytesPerSecond can be made to
    // disagree with them.
    w.u16(tag), w.u16(channels), w.u32(rate), w.u32(bytesPerSecond), w.u16(uint16_t(channels * bits / 8)), w.u16(bits);
    // A size above 16 pads the body with zeros, giving a longer fmt chunk.
    w.zeros(size - 16);
    return w.take();
}

std::vector<uint8_t> cdFmt() { return fmtBody(1, 2, 44100, 176400, 16); }

std::vector<uint8_t> riff(const std::vector<ChunkSpec>& chunks, uint32_t riffSize = 0) {
    LeWriter w;
    w.fixedText("RIFF", 4);
    w.u32(0);
    w.fixedText("WAVE", 4);
    for (const auto& c : chunks) {
        w.fixedText(c.id, 4);
        // The declared size leaves out the pad byte that is added below for odd bodies.
        w.u32(c.declared ? c.declared : uint32_t(c.body.size()));
        w.bytes(c.body);
        if (c.body.size() & 1) w.u8(0);
    }
    // The RIFF size is patched in last, once the total is known: everything after its first 8
    // bytes, unless a test forces a value.
    w.patchU32(4, riffSize ? riffSize : uint32_t(w.size() - 8));
    return w.take();
}

std::optional<WavLayout> parse(const std::vector<uint8_t>& bytes) { return parseWav(MemoryBytes(bytes)); }

TEST(QoWaveRiff, FindsTheDataWhereverTheChunksLie) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        uint64_t offset, size;
        int64_t sectors;
    };
    // 2353 bytes are one sector plus a byte, so sectors rounds up to 2.
    std::vector<uint8_t> oneSectorAndAByte(2353, 7);
    // The canonical offset of 44 is 12 bytes of RIFF header, 8 + 16 of fmt and 8 of data header;
    // the long fmt adds 8 + 18, then padded junk takes 8 + 3 + 1, giving 58; data placed first
    // sits at 12 + 8 = 20. Declared sizes that run past the end are cut to the bytes present.
    const Case cases[] = {
        {"canonical", riff({{"fmt ", cdFmt()}, {"data", std::vector<uint8_t>(4704)}}), 44, 4704, 2},
        {"one byte over a sector", riff({{"fmt ", cdFmt()}, {"data", oneSectorAndAByte}}), 44, 2353, 2},
        {"long fmt, odd chunk padded",
         riff({{"fmt ", fmtBody(1, 2, 44100, 176400, 16, 18)}, {"junk", {1, 2, 3}}, {"data", {1, 2, 3, 4}}}),
         12 + 26 + 12 + 8, 4, 1},
        {"data before fmt", riff({{"data", {1, 2, 3, 4}}, {"fmt ", cdFmt()}}), 20, 4, 1},
        {"trailing chunk", riff({{"fmt ", cdFmt()}, {"data", {1, 2, 3, 4}}, {"LIST", {9, 9, 9, 9}}}), 44, 4, 1},
        {"unfinished sizes", riff({{"fmt ", cdFmt()}, {"data", {1, 2, 3, 4}, 0xFFFFFFFF}}, 0xFFFFFFFF), 44, 4, 1},
        {"data cut short", riff({{"fmt ", cdFmt()}, {"data", {1, 2, 3, 4, 5, 6}, 100000}}), 44, 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = parse(c.file);
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->isCdAudio());
        EXPECT_EQ(w->dataOffset, c.offset);
        EXPECT_EQ(w->dataSize, c.size);
        EXPECT_EQ(w->sectors(), c.sectors);
    }
}

TEST(QoWaveRiff, RefusesWhatIsNoWave) {
    auto notRiff = riff({{"fmt ", cdFmt()}, {"data", {1, 2, 3, 4}}});
    // Only the first byte of the RIFF tag, and below of the WAVE tag, is spoiled; the rest stays
    // well formed.
    notRiff[0] = 'X';
    auto notWave = riff({{"fmt ", cdFmt()}, {"data", {1, 2, 3, 4}}});
    notWave[8] = 'A';
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"empty", {}},
        {"not RIFF", notRiff},
        {"not WAVE", notWave},
        {"no fmt", riff({{"data", {1, 2, 3, 4}}})},
        {"short fmt", riff({{"fmt ", std::vector<uint8_t>(14)}, {"data", {1, 2, 3, 4}}})},
        {"no data", riff({{"fmt ", cdFmt()}})},
        {"empty data", riff({{"fmt ", cdFmt()}, {"data", {}}})},
        {"data header only", [] {
             auto f = riff({{"fmt ", cdFmt()}, {"data", {1, 2}}});
             // The data chunk still claims 2 bytes, but its body is removed, leaving a bare header
             // at the end.
             f.resize(f.size() - 2);
             return f;
         }()},
        {"chunk size past the end", riff({{"fmt ", cdFmt()}, {"junk", {1, 2}, 0xFFFFFFF0}, {"data", {1, 2, 3, 4}}})},
    };
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(parse(bytes)) << name;
}

TEST(QoWaveRiff, OnlySixteenBitStereoAt44100IsCdAudio) {
    struct Case {
        const char* name;
        std::vector<uint8_t> fmt;
        uint32_t derivedBits;
    };
    // The expected derivedBits follow bytes per second: 176400 * 8 / (44100 * 2) = 16 even when
    // the bits field says 8, and a zero rate or channel count gives 0.
    const Case cases[] = {
        {"22050 Hz", fmtBody(1, 2, 22050, 88200, 16), 16},
        {"mono", fmtBody(1, 1, 44100, 88200, 16), 16},
        {"8 bit", fmtBody(1, 2, 44100, 88200, 8), 8},
        {"float", fmtBody(3, 2, 44100, 352800, 32), 32},
        {"bits field disagrees", fmtBody(1, 2, 44100, 176400, 8), 16},
        {"rate 0", fmtBody(1, 2, 0, 176400, 16), 0},
        {"no channels", fmtBody(1, 0, 44100, 176400, 16), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = parse(riff({{"fmt ", c.fmt}, {"data", {1, 2, 3, 4}}}));
        ASSERT_TRUE(w);
        // Every case parses as a WAV but must be refused as CD audio.
        EXPECT_FALSE(w->isCdAudio());
        EXPECT_EQ(w->derivedBits(), c.derivedBits);
    }
}

}  // namespace
}  // namespace vardo::audio
