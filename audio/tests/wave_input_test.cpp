// Live capture with a scripted sound card: the captured stream reaches the reader whole,
// whatever the sizes of device reads and requests, and failures end in silence, not a hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "audio_codes.h"
#include "qowave_api.h"
#include "wave_input_source.h"

namespace vardo::audio {
namespace {

uint8_t patternByte(uint64_t i) { return uint8_t((i * 2654435761u) >> 13); }

struct Script {
    int32_t openResult = kDone;
    int32_t startResult = kDone;
    uint64_t failAfter = UINT64_MAX;  // bytes captured before the device fails
    std::atomic<bool> stopped{false};
};

class ScriptedCapture final : public CaptureBackend {
public:
    explicit ScriptedCapture(Script& s) : s_(s) {}
    int32_t open() override { return s_.openResult; }
    int32_t start() override { return s_.startResult; }
    long capture(std::span<uint8_t> out, int) override {
        static constexpr size_t kSizes[] = {1000, 0, 37632, 5, 9999, 4096};
        size_t want = kSizes[calls_++ % std::size(kSizes)];
        if (want == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 0;
        }
        if (produced_ >= s_.failAfter) return -1;
        size_t n = std::min<uint64_t>({out.size(), want, s_.failAfter - produced_});
        for (size_t i = 0; i < n; ++i) out[i] = patternByte(produced_ + i);
        produced_ += n;
        return long(n);
    }
    void stop() override { s_.stopped = true; }

private:
    Script& s_;
    size_t calls_ = 0;
    uint64_t produced_ = 0;
};

std::unique_ptr<WaveInputSource> openScripted(Script& s, int32_t* error) {
    return WaveInputSource::open(std::make_unique<ScriptedCapture>(s), error);
}

TEST(QoWaveInput, DeviceFailuresGiveTheirCodes) {
    const std::pair<int32_t, int32_t> cases[] = {
        {kNoInputDevice, kDone}, {kInputOpen, kDone}, {kInputBuffers, kDone}, {kDone, kInputStart}};
    for (auto [openResult, startResult] : cases) {
        Script s;
        s.openResult = openResult;
        s.startResult = startResult;
        int32_t error = 0;
        EXPECT_EQ(openScripted(s, &error), nullptr);
        EXPECT_EQ(error, openResult != kDone ? openResult : startResult);
    }
}

TEST(QoWaveInput, RequestsOfAnySizeGetTheCapturedStreamInOrder) {
    Script s;
    int32_t error = 0;
    auto source = openScripted(s, &error);
    ASSERT_TRUE(source);
    uint64_t position = 0;
    for (int32_t sectors : {3, 20, 1, 16, 7}) {
        std::vector<uint8_t> out(size_t(sectors) * kSectorBytes);
        ReadResult r = source->read(out);
        EXPECT_EQ(r.status, kDone);
        EXPECT_EQ(r.count, sectors);
        EXPECT_EQ(r.endFlag, 0);
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != patternByte(position + i)) FAIL() << "byte " << position + i << " of the stream";
        position += out.size();
    }
    source.reset();
    EXPECT_TRUE(s.stopped);
}

TEST(QoWaveInput, AFailingDeviceEndsInSilence) {
    Script s;
    s.failAfter = 5000;
    int32_t error = 0;
    auto source = openScripted(s, &error);
    ASSERT_TRUE(source);
    for (int round = 0; round < 2; ++round) {
        std::vector<uint8_t> out(4 * kSectorBytes, 0xAA);
        ReadResult r = source->read(out);
        EXPECT_EQ(r.status, kDone);
        EXPECT_EQ(r.count, 4);
        // What was captured before the failure arrives, then silence.
        size_t audio = round == 0 ? 5000 : 0;
        for (size_t i = 0; i < audio; ++i) ASSERT_EQ(out[i], patternByte(i));
        EXPECT_TRUE(std::all_of(out.begin() + std::ptrdiff_t(audio), out.end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST(QoWaveInput, ThisMachineHasNoCaptureDevice) {
    if (std::filesystem::exists("/dev/snd")) GTEST_SKIP() << "a sound card is present";
    int32_t handle = 99;
    EXPECT_EQ(OpenAudioFile(&handle, "/nonexistent/live.TPO"), -2006);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(OpenAudioFileAs(&handle, 256, ""), -2006);
}

}  // namespace
}  // namespace vardo::audio
