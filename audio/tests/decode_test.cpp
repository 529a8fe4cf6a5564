// Every kind of file, made by outside tools, decodes through the exports to the sectors the
// probe promises, with the samples ffmpeg decodes from the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "fixtures.h"
#include "qowave_api.h"
#include "vardo/base/le_record.h"

namespace vardo::audio::test {
namespace {

constexpr int kSector = 2352;

TempDir* dir = nullptr;

// A WAV with an 18-byte fmt chunk, an odd-sized chunk (padded) before the data and a chunk
// after it, holding the samples of `pcm`.
std::vector<uint8_t> unusualLayoutWav(const std::vector<uint8_t>& pcm) {
    LeWriter w;
    w.fixedText("RIFF", 4);
    size_t riffSize = w.size();
    w.u32(0);
    w.fixedText("WAVE", 4);
    w.fixedText("fmt ", 4);
    w.u32(18);
    w.u16(1), w.u16(2), w.u32(44100), w.u32(176400), w.u16(4), w.u16(16), w.u16(0);
    w.fixedText("junk", 4);
    w.u32(3);
    w.bytes(std::vector<uint8_t>{1, 2, 3, 0});
    w.fixedText("data", 4);
    w.u32(uint32_t(pcm.size()));
    w.bytes(pcm);
    if (pcm.size() & 1) w.u8(0);
    w.fixedText("id3 ", 4);
    w.u32(8);
    w.bytes(std::vector<uint8_t>(8, 0x55));
    w.patchU32(riffSize, uint32_t(w.size() - 8));
    return w.take();
}

class QoWaveDecode : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        auto f = [](const char* n) { return shellQuote(dir->file(n)); };
        // Two different channels and a length that ends inside a sector.
        run("sox -n -r 44100 -c 2 -b 16 " + f("cd.wav") + " synth 2.5037 sine 440 pinknoise vol 0.5");
        run("sox " + f("cd.wav") + " -r 48000 " + f("cd48.wav"));
        run("sox " + f("cd.wav") + " -c 1 " + f("mono.wav"));
        run("lame --quiet -b 128 " + f("cd.wav") + " " + f("cbr44.mp3"));
        run("lame --quiet -V 4 " + f("cd.wav") + " " + f("vbr44.mp3"));
        run("lame --quiet -b 160 " + f("cd48.wav") + " " + f("cbr48.mp3"));
        run("lame --quiet -V 2 " + f("cd48.wav") + " " + f("vbr48.mp3"));
        run("lame --quiet -b 64 " + f("mono.wav") + " " + f("mono44.mp3"));
        run("lame --quiet -m m --resample 22.05 -b 32 " + f("mono.wav") + " " + f("mono22.mp3"));
        run("ffmpeg -v error -nostdin -i " + f("cd.wav") + " -i " + f("mono.wav") + " -map 0 -metadata title=Track -c copy " +
            f("list.wav") + " -map 0 -c:a wmav2 -b:a 128k " + f("stereo.wma") + " -map 1 -ar 22050 -c:a wmav1 -b:a 48k " +
            f("mono22.wma"));
        auto pcm = readBytes(dir->file("cd.wav"));
        pcm.erase(pcm.begin(), pcm.begin() + 44);  // sox's canonical header
        pcm.pop_back();                            // an odd data size
        writeBytes(dir->file("layout.wav"), unusualLayoutWav(pcm));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
};

struct Case {
    const char* file;
    int32_t kind, channels, rate;
    bool exact;
    const char* filter;  // ffmpeg's reference: mono widened at full level, as we do
};

const Case kCases[] = {
    {"cd.wav", 4, 2, 44100, true, ""},
    {"list.wav", 4, 2, 44100, true, ""},
    {"layout.wav", 4, 2, 44100, true, ""},
    {"cbr44.mp3", 3, 2, 44100, false, ""},
    {"vbr44.mp3", 3, 2, 44100, false, ""},
    {"cbr48.mp3", 3, 2, 48000, false, ""},
    {"vbr48.mp3", 3, 2, 48000, false, ""},
    {"mono44.mp3", 3, 1, 44100, false, "pan=stereo|c0=c0|c1=c0"},
    {"mono22.mp3", 3, 1, 22050, false, "pan=stereo|c0=c0|c1=c0"},
    {"stereo.wma", 5, 2, 44100, false, ""},
    {"mono22.wma", 5, 2, 44100, false, "pan=stereo|c0=c0|c1=c0"},
};

std::vector<uint8_t> readSectors(int32_t handle, int32_t sectors, int32_t perRequest) {
    std::vector<uint8_t> out(size_t(sectors) * kSector);
    for (int32_t done = 0; done < sectors;) {
        int32_t n = std::min(perRequest, sectors - done), got = -1, end = -1;
        int32_t rc = ReadAudioSectors(handle, n, &got, out.data() + size_t(done) * kSector, &end);
        EXPECT_GE(rc, 0);
        EXPECT_EQ(got, n);
        done += n;
    }
    return out;
}

TEST_F(QoWaveDecode, EachKindDecodesToItsSectorsAndMatchesFfmpeg) {
    std::vector<std::pair<std::string, std::string>> references;
    for (const Case& c : kCases) references.emplace_back(dir->file(c.file), c.filter);
    auto decoded = ffmpegPcmAll(references);
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.file);
        std::string path = dir->file(c.file);
        int32_t kind = 0, valid = 0, channels = 0, rate = 0, sectors = 0;
        EXPECT_EQ(GetAudioFileInfo(path.c_str(), &kind, &valid, &channels, &rate, &sectors), c.kind);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(valid, 1);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(rate, c.rate);

        const auto& reference = decoded[i];
        int64_t frames = int64_t(reference.size() / 2);
        // WAV: the data rounded up to whole sectors. MP3 and WMA: the playing time, rounded up
        // with a margin of almost four sectors, as the editor sizes tracks; for MP3 that is
        // the gapless length both decoders deliver, for WMA the length the header declares.
        int64_t ms = c.kind == 5 ? ffprobeMilliseconds(path) : frames * 1000 / 44100;
        int64_t expected = c.kind == 4 ? (frames + 587) / 588 : (ms * 75 + 3999) / 1000;
        EXPECT_LE(std::abs(sectors - expected), 1) << "sectors " << sectors << " for " << frames << " frames";
        EXPECT_GE(int64_t(sectors) * 588, frames);

        int32_t handle = 0;
        ASSERT_EQ(OpenAudioFile(&handle, path.c_str()), 1);
        auto ours = samplesOf(readSectors(handle, sectors, 7));

        if (c.exact) {
            ASSERT_GE(ours.size(), reference.size());
            EXPECT_TRUE(std::equal(reference.begin(), reference.end(), ours.begin()));
            // ffmpeg leaves out a partial frame at the end of an odd-sized data chunk; we do not.
            EXPECT_TRUE(std::all_of(ours.begin() + std::ptrdiff_t(reference.size() + 2), ours.end(),
                                    [](int16_t s) { return s == 0; }));
        } else {
            int lag = 99;
            double corr = bestCorrelation(reference, ours, 64, &lag);
            EXPECT_GT(corr, 0.99);
            EXPECT_EQ(lag, 0) << "decoder delay differs from ffmpeg's";
            EXPECT_LT(relativeError(reference, ours, lag), 0.05);
        }

        // Past the end: silence, the end flag, and the outputs filled in.
        std::vector<uint8_t> tail(5 * kSector, 0xAA);
        int32_t got = -1, end = -1;
        int32_t rc = ReadAudioSectors(handle, 5, &got, tail.data(), &end);
        EXPECT_EQ(rc, c.kind == 4 ? 1 : 0);
        EXPECT_EQ(got, 5);
        EXPECT_EQ(end, c.kind == 4 ? 0 : 1);
        EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(CloseAudioFile(handle), 1);
    }
}

TEST_F(QoWaveDecode, RequestSizesDoNotChangeTheStream) {
    // Decoders work in their own chunk sizes: nothing may be lost or repeated between requests.
    for (const char* file : {"vbr48.mp3", "stereo.wma", "layout.wav"}) {
        SCOPED_TRACE(file);
        std::string path = dir->file(file);
        int32_t sectors = 0;
        GetAudioFileInfo(path.c_str(), nullptr, nullptr, nullptr, nullptr, &sectors);
        std::vector<uint8_t> first;
        for (int32_t per : {1, 16, 100}) {
            int32_t handle = 0;
            ASSERT_EQ(OpenAudioFile(&handle, path.c_str()), 1);
            auto bytes = readSectors(handle, sectors, per);
            CloseAudioFile(handle);
            if (first.empty())
                first = bytes;
            else
                EXPECT_TRUE(bytes == first) << per << " sectors per request";
        }
    }
}

TEST_F(QoWaveDecode, SourcesOfOneKindAreIndependent) {
    // Two WMA (and two MP3) sources read turn by turn, with probes of other files in between,
    // give what each gives alone.
    struct Pair {
        const char *a, *b;
        int32_t kind;
    };
    for (auto [a, b, kind] : {Pair{"stereo.wma", "mono22.wma", 5}, Pair{"cbr44.mp3", "mono22.mp3", 3}}) {
        SCOPED_TRACE(a);
        std::string pa = dir->file(a), pb = dir->file(b);
        int32_t ha = 0, hb = 0;
        ASSERT_EQ(OpenAudioFile(&ha, pa.c_str()), 1);
        auto aloneA = readSectors(ha, 150, 150);
        CloseAudioFile(ha);
        ASSERT_EQ(OpenAudioFile(&hb, pb.c_str()), 1);
        auto aloneB = readSectors(hb, 150, 150);
        CloseAudioFile(hb);

        ASSERT_EQ(OpenAudioFile(&ha, pa.c_str()), 1);
        ASSERT_EQ(OpenAudioFile(&hb, pb.c_str()), 1);
        std::vector<uint8_t> sideA, sideB;
        for (int i = 0; i < 10; ++i) {
            auto x = readSectors(ha, 15, 15);
            EXPECT_EQ(GetAudioFileInfo(pb.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), kind);
            auto y = readSectors(hb, 15, 15);
            sideA.insert(sideA.end(), x.begin(), x.end());
            sideB.insert(sideB.end(), y.begin(), y.end());
        }
        EXPECT_TRUE(sideA == aloneA);
        EXPECT_TRUE(sideB == aloneB);
        CloseAudioFile(ha);
        CloseAudioFile(hb);
    }
}

TEST_F(QoWaveDecode, TenSecondsOfMp3Are753Sectors) {
    // The encoder's delay and padding are not playing time: the LAME header tells them apart.
    std::string wav = dir->file("ten.wav"), mp3 = dir->file("ten.mp3");
    run("sox -n -r 44100 -c 2 -b 16 " + shellQuote(wav) + " synth 10 sine 300");
    run("lame --quiet -b 128 " + shellQuote(wav) + " " + shellQuote(mp3));
    int32_t sectors = 0;
    EXPECT_EQ(GetAudioFileInfo(mp3.c_str(), nullptr, nullptr, nullptr, nullptr, &sectors), 3);
    EXPECT_EQ(sectors, 753);
}

TEST_F(QoWaveDecode, OpenByKindIgnoresTheExtension) {
    std::string path = dir->file("cbr44.mp3");
    std::string renamed = dir->file("cbr44.bin");
    std::filesystem::copy_file(path, renamed, std::filesystem::copy_options::overwrite_existing);
    int32_t handle = -1;
    EXPECT_EQ(OpenAudioFile(&handle, renamed.c_str()), -2004);
    EXPECT_EQ(handle, 0);
    ASSERT_EQ(OpenAudioFileAs(&handle, 2, renamed.c_str()), 1);
    int32_t a = 0, b = 0;
    ASSERT_EQ(OpenAudioFileAs(&b, 2, path.c_str()), 1);
    EXPECT_EQ(readSectors(handle, 20, 20), readSectors(b, 20, 20));
    CloseAudioFile(handle);
    CloseAudioFile(b);
    // Upper-case extensions open the same way.
    std::string upper = dir->file("UPPER.WAV");
    std::filesystem::copy_file(dir->file("cd.wav"), upper, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(OpenAudioFile(&a, upper.c_str()), 1);
    CloseAudioFile(a);
}

TEST_F(QoWaveDecode, ClosingMidStreamStopsTheDecoder) {
    // Sources closed after one read, and never read at all, end their threads cleanly.
    for (const char* file : {"cbr44.mp3", "stereo.wma"}) {
        int32_t read = 0, unread = 0, got = 0, end = 0;
        ASSERT_EQ(OpenAudioFile(&read, dir->file(file).c_str()), 1);
        ASSERT_EQ(OpenAudioFile(&unread, dir->file(file).c_str()), 1);
        std::vector<uint8_t> buf(16 * kSector);
        EXPECT_EQ(ReadAudioSectors(read, 16, &got, buf.data(), &end), 0);
        EXPECT_EQ(end, 0);
        EXPECT_EQ(CloseAudioFile(read), 1);
        EXPECT_EQ(CloseAudioFile(unread), 1);
        EXPECT_EQ(ReadAudioSectors(read, 16, &got, buf.data(), &end), -2004);
    }
}

}  // namespace
}  // namespace vardo::audio::test
