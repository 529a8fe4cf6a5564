/*
 * Tests the WAVE reader and the two sound services: parseWave takes file bytes and yields rate,
 * channels and a frame count, or nothing along with a reason; builtInTune yields the same kind of
 * description for a tune number. wave() writes a minimal RIFF file so each header field can be
 * varied on its own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "qosub.h"
#include "test_folder.h"
#include "vardo/base/le_record.h"
#include "wave_sound.h"

namespace {

// Byte rate and block align are derived as a real writer would: 16-bit stereo at 44100 gives
// 176400 and 4. The RIFF size stays 0, so the parser must not depend on it.
std::vector<uint8_t> wave(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, size_t dataBytes,
                          bool extraChunk = false) {
    vardo::LeWriter w;
    w.fixedText("RIFF", 4);
    w.u32(0);
    w.fixedText("WAVE", 4);
    if (extraChunk) {
        w.fixedText("LIST", 4);
        // A 3-byte chunk plus one pad byte checks that the reader skips unknown chunks by their
        // size, rounded up to even.
        w.u32(3);
        w.fixedText("abc", 3);
        w.u8(0);  // pad to an even size
    }
    w.fixedText("fmt ", 4);
    w.u32(16);
    w.u16(format);
    w.u16(channels);
    w.u32(rate);
    w.u32(rate * channels * bits / 8);
    w.u16(static_cast<uint16_t>(channels * bits / 8));
    w.u16(bits);
    w.fixedText("data", 4);
    w.u32(static_cast<uint32_t>(dataBytes));
    w.zeros(dataBytes);
    return w.take();
}

}  // namespace

TEST(WaveFiles, AcceptsPcmAndRefusesTheRest) {
    // Frames are data bytes over block align: 4000 / 4 = 1000 and 99 / 1 = 99. In these cases only
    // PCM with one or two channels, 8 or 16 bits and a non-zero rate is accepted.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool ok;
        size_t frames;
    } cases[] = {
        {"16-bit stereo", wave(1, 2, 44100, 16, 4000), true, 1000},
        {"8-bit mono after a LIST chunk", wave(1, 1, 8000, 8, 99, true), true, 99},
        {"compressed", wave(2, 2, 44100, 16, 40), false, 0},
        {"three channels", wave(1, 3, 44100, 16, 60), false, 0},
        {"24 bits", wave(1, 2, 44100, 24, 60), false, 0},
        {"rate zero", wave(1, 2, 0, 16, 40), false, 0},
        {"empty", {}, false, 0},
        {"RIFF only", {'R', 'I', 'F', 'F'}, false, 0},
    };
    for (const auto& c : cases) {
        std::string problem;
        auto w = qosub::parseWave(c.file, &problem);
        EXPECT_EQ(w.has_value(), c.ok) << c.what << ": " << problem;
        if (w) {
            EXPECT_EQ(w->frames(), c.frames) << c.what;
        }
    }
    // A data chunk claiming more than the file holds plays what is there, in whole frames.
    auto cut = wave(1, 2, 44100, 16, 4000);
    // Cutting 1001 bytes leaves 2999 of the 4000 data bytes, and 2999 / 4 = 749 whole frames.
    cut.resize(cut.size() - 1001);
    auto w = qosub::parseWave(cut);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->frames(), 749u);
}

TEST(WaveFiles, ReadsWhatSoxWrites) {
    qosub_test::TestFolder dir;
    auto file = dir.path() / "tone.wav";
    std::string cmd = "sox -n -r 22050 -c 2 -b 16 " + file.string() + " synth 0.5 sine 440 2>/dev/null";
    // Skipped rather than failed when sox is absent; half a second at 22050 is 11025 frames.
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "sox is not installed";
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto w = qosub::parseWave(bytes);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->rate, 22050u);
    EXPECT_EQ(w->channels, 2);
    EXPECT_EQ(w->frames(), 11025u);
}

TEST(Sounds, TunesAndFilesStartAndStop) {
    for (int32_t tune : {1001, 1012, 1014}) {
        auto w = qosub::builtInTune(tune);
        ASSERT_TRUE(w) << tune;
        // Each tune must last longer than a tenth of a second.
        EXPECT_GT(w->frames(), w->rate / 10) << tune;
    }
    EXPECT_FALSE(qosub::builtInTune(1013));
    EXPECT_EQ(SoundATune(1012), 1);
    // Number 0 succeeds while 77 fails.
    EXPECT_EQ(SoundATune(0), 1);
    EXPECT_EQ(SoundATune(77), 0);
    qosub_test::TestFolder dir;
    auto good = dir.file("a.wav", wave(1, 1, 8000, 8, 800));
    auto bad = dir.file("b.wav", std::vector<uint8_t>(100, 'x'));
    EXPECT_EQ(SoundAFile(good.c_str()), 1);
    EXPECT_EQ(SoundAFile(bad.c_str()), 0);
    EXPECT_EQ(SoundAFile((dir.path() / "none.wav").c_str()), 0);
    // An empty path gives 1, unlike a missing or unreadable file.
    EXPECT_EQ(SoundAFile(""), 1);
}
