// MP3 encoding as the engine drives it, checked with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures.h"
#include "qowave_api.h"

namespace vardo::audio::test {
namespace {

// Sixteen CD sectors of 2352 bytes, 37632 bytes; the 529200 bytes of 3 s of pcm make 14 full
// blocks and a last block of one sector.
constexpr size_t kBlock = 16 * 2352;
constexpr int32_t kEngineOutput = 9000;

// Shared by the whole suite: made once in SetUpTestSuite and read by every test.
TempDir* dir = nullptr;
std::vector<uint8_t> pcm;  // 3 s of CD audio

// The engine's way: 16-sector blocks into a 9000-byte buffer, each block offered again
// until it is consumed, then empty calls until one yields nothing.
std::vector<uint8_t> encodeLikeTheEngine(int32_t quality, size_t block = kBlock) {
    // A zero handle means the quality code was refused.
    int32_t enc = CreateMp3Encoder(quality);
    EXPECT_NE(enc, 0);
    std::vector<uint8_t> mp3, out(kEngineOutput);
    for (size_t pos = 0; pos < pcm.size();) {
        size_t end = std::min(pcm.size(), pos + block);
        // The rest of the block is offered again until the encoder has taken all of it, because
        // one call may consume only part of what it is given.
        while (pos < end) {
            int32_t written = -1, consumed = -1;
            EXPECT_EQ(EncodeMp3(enc, int32_t(end - pos), pcm.data() + pos, kEngineOutput, out.data(), &written,
                                &consumed),
                      1);
            // A call that neither writes nor consumes would loop forever, so the run ends here
            // with an empty result.
            if (written <= 0 && consumed <= 0) {
                ADD_FAILURE() << "no progress";
                return {};
            }
            mp3.insert(mp3.end(), out.begin(), out.begin() + written);
            pos += size_t(consumed);
        }
    }
    // Flush: empty calls drain buffered frames until one writes nothing; the cap stops a flush
    // that never ends after at most 12 calls.
    for (int calls = 0;; ++calls) {
        int32_t written = -1, consumed = -1;
        EXPECT_EQ(EncodeMp3(enc, 0, nullptr, kEngineOutput, out.data(), &written, &consumed), 1);
        EXPECT_EQ(consumed, 0);
        if (written == 0 || calls > 10) break;
        mp3.insert(mp3.end(), out.begin(), out.begin() + written);
    }
    EXPECT_EQ(CloseMp3Encoder(enc), 1);
    return mp3;
}

class QoWaveEncode : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        std::string wav = dir->file("in.wav");
        run("sox -n -r 44100 -c 2 -b 16 " + shellQuote(wav) + " synth 3 sine 440 sine 1250 vol 0.6");
        pcm = readBytes(wav);
        // Drops the 44-byte header in front of the samples, so pcm holds only interleaved 16-bit
        // stereo frames.
        pcm.erase(pcm.begin(), pcm.begin() + 44);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
};

TEST_F(QoWaveEncode, QualityCodesGiveConstantRateStreamsOfTheInputsLength) {
    const int32_t kbps[] = {96, 128, 192};
    // Quality 0, 1 and 2 are checked against 96, 128 and 192 kbps by their position in kbps.
    for (int32_t quality = 0; quality < 3; ++quality) {
        SCOPED_TRACE(quality);
        std::string path = dir->file(std::to_string(kbps[quality]) + ".mp3");
        writeBytes(path, encodeLikeTheEngine(quality));

        std::string info = run("ffprobe -v error -select_streams a:0 -show_entries "
                               "stream=codec_name,sample_rate,channels,bit_rate:format=duration -of "
                               "default=noprint_wrappers=1 " + shellQuote(path));
        EXPECT_NE(info.find("codec_name=mp3"), std::string::npos) << info;
        EXPECT_NE(info.find("sample_rate=44100"), std::string::npos) << info;
        EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
        EXPECT_NE(info.find("bit_rate=" + std::to_string(kbps[quality] * 1000)), std::string::npos) << info;
        double duration = std::stod(info.substr(info.find("duration=") + 9));
        EXPECT_NEAR(duration, 3.0, 0.1);

        // Constant rate: every frame is 144 * rate / 44100 bytes, plus a padding byte on some.
        std::istringstream sizes(run("ffprobe -v error -show_entries packet=size -of csv=p=0 " + shellQuote(path)));
        // Integer division truncates: 144 * 128000 / 44100 = 417.9 gives 417, so 128 kbps frames
        // must be 417 or 418 bytes; 96 kbps gives 313 and 192 kbps gives 626.
        int32_t frame = 144 * kbps[quality] * 1000 / 44100, count = 0;
        for (int32_t size; sizes >> size; ++count) EXPECT_TRUE(size == frame || size == frame + 1) << size;
        // Three seconds hold about 115 frames of 1152 samples, so fewer than 100 means the stream
        // was cut short.
        EXPECT_GT(count, 100);

        // And it is the input that comes back, after the encoder's delay.
        auto decoded = ffmpegPcm(path);
        int lag = 0;
        // Lags of up to 2400 stereo frames, about 54 ms, absorb the encoder's delay before the
        // decoded signal is compared.
        EXPECT_GT(bestCorrelation(samplesOf(pcm), decoded, 2400, &lag), 0.98);
    }
}

TEST_F(QoWaveEncode, HowTheInputIsSplitDoesNotChangeTheBytes) {
    auto engine = encodeLikeTheEngine(1);
    ASSERT_FALSE(engine.empty());

    int32_t enc = CreateMp3Encoder(1);
    // Room for the whole stream in one call: twice the input plus 16384 bytes.
    std::vector<uint8_t> out(pcm.size() * 2 + 16384);
    int32_t written = 0, consumed = 0, tail = 0;
    ASSERT_EQ(EncodeMp3(enc, int32_t(pcm.size()), pcm.data(), int32_t(out.size()), out.data(), &written, &consumed), 1);
    EXPECT_EQ(consumed, int32_t(pcm.size()));
    // The flush writes after the first call's output, into the space left over.
    ASSERT_EQ(EncodeMp3(enc, 0, nullptr, int32_t(out.size() - written), out.data() + written, &tail, &consumed), 1);
    out.resize(size_t(written + tail));
    // Nothing is left after one flush into a buffer large enough.
    EXPECT_EQ(EncodeMp3(enc, 0, nullptr, 9000, out.data(), &tail, &consumed), 1);
    EXPECT_EQ(tail, 0);
    CloseMp3Encoder(enc);
    EXPECT_TRUE(out == engine) << "one call: " << out.size() << " bytes, engine blocks: " << engine.size();

    // Pieces that split sample frames.
    EXPECT_TRUE(encodeLikeTheEngine(1, 1001) == engine);
}

TEST_F(QoWaveEncode, RefusesWhatItCannotDo) {
    // Only quality codes 0 to 2 are accepted.
    EXPECT_EQ(CreateMp3Encoder(3), 0);
    EXPECT_EQ(CreateMp3Encoder(-1), 0);
    int32_t enc = CreateMp3Encoder(2);
    ASSERT_NE(enc, 0);
    std::vector<uint8_t> out(1000);
    // Preset to 7 so the test sees a refused call write zero to both outputs.
    int32_t written = 7, consumed = 7;
    // Smaller than the largest frame.
    EXPECT_LT(EncodeMp3(enc, int32_t(kBlock), pcm.data(), 1000, out.data(), &written, &consumed), 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(CloseMp3Encoder(enc), 1);
    // A handle that has been closed is refused with a negative result as well.
    EXPECT_LT(EncodeMp3(enc, int32_t(kBlock), pcm.data(), 1000, out.data(), &written, &consumed), 0);
}

}  // namespace
}  // namespace vardo::audio::test
