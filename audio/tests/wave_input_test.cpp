// Live capture with a scripted sound card: the captured stream reaches the reader whole,
// whatever the sizes of device reads and requests, and failures end in silence, not a hang.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio_codes.h"
#include "qowave_api.h"
#include "wave_input_source.h"

namespace vardo::audio {
namespace {

// Each byte depends on its absolute offset in the stream. A byte that is dropped, repeated or
// moved therefore fails the comparison at that offset, and every check below compares against
// patternByte(offset).
uint8_t patternByte(uint64_t i) { return uint8_t((i * 2654435761u) >> 13); }

// The test owns this state and the backend only holds a reference to it, so it must outlive the
// source. produced and stopped are atomic because the test reads them while the source is still
// running.
struct Script {
    int32_t openResult = kDone;
    int32_t startResult = kDone;
    // The default of UINT64_MAX means the device never fails.
    uint64_t failAfter = UINT64_MAX;  // bytes captured before the device fails
    std::atomic<bool> stopped{false};
    std::atomic<uint64_t> produced{0};
};

class ScriptedCapture final : public CaptureBackend {
public:
    explicit ScriptedCapture(Script& s) : s_(s) {}
    int32_t open() override { return s_.openResult; }
    int32_t start() override { return s_.startResult; }
    // Device reads walk through a fixed cycle of sizes: 1000, 0, 37632, 5, 9999, 4096, then 1000
    // again. This gives uneven reads, an empty read and sizes that are not whole sectors.
    long capture(std::span<uint8_t> out, int) override {
        static constexpr size_t kSizes[] = {1000, 0, 37632, 5, 9999, 4096};
        size_t want = kSizes[calls_++ % std::size(kSizes)];
        // A zero entry stands for a read with nothing ready. The short sleep stops the capture
        // loop from spinning on it.
        if (want == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 0;
        }
        // Once failAfter bytes have gone out, every non-empty call returns -1. The zero entry of
        // the cycle still returns 0.
        if (produced_ >= s_.failAfter) return -1;
        // The count is the smallest of the room in out, the scripted size and the bytes left
        // before failure. With failAfter 5000 and enough room, the first call gives 1000 and the
        // third gives 4000, not 37632.
        size_t n = std::min<uint64_t>({out.size(), want, s_.failAfter - produced_});
        for (size_t i = 0; i < n; ++i) out[i] = patternByte(produced_ + i);
        produced_ += n;
        // Publishes the running total so the test can watch capture progress without reading.
        s_.produced = produced_;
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

// Each case makes either open or start fail. The expected error is the open code when open fails,
// otherwise the start code, and the source must come back null.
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
    // The request sizes bear no relation to the device's read sizes, so request boundaries fall
    // inside device reads.
    for (int32_t sectors : {3, 20, 1, 16, 7}) {
        std::vector<uint8_t> out(size_t(sectors) * kSectorBytes);
        ReadResult r = source->read(out);
        EXPECT_EQ(r.status, kDone);
        EXPECT_EQ(r.count, sectors);
        EXPECT_EQ(r.endFlag, 0);
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != patternByte(position + i)) FAIL() << "byte " << position + i << " of the stream";
        // position carries the absolute stream offset from one request to the next.
        position += out.size();
    }
    // Destroying the source must reach the backend's stop().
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
        // The buffer is filled with 0xAA, so any zero in the output was written by the source and
        // is not left over from the buffer.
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

TEST(QoWaveInput, CaptureWaitsWhileAMinuteOfAudioLiesUnread) {
    Script s;
    int32_t error = 0;
    auto source = openScripted(s, &error);
    ASSERT_TRUE(source);
    // Polls every 20 ms until produced stops changing between two polls, or for at most 200 polls,
    // then returns the count.
    auto settled = [&] {
        // Starting from UINT64_MAX makes sure the loop sleeps at least once before comparing.
        uint64_t before = UINT64_MAX;
        for (int i = 0; i < 200 && s.produced != before; ++i) {
            before = s.produced;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return uint64_t(s.produced);
    };
    const uint64_t held = settled();
    // Capture must have stopped near kQueueLimit blocks. The one-block margin on each side allows
    // for a block partly filled or still in flight when capture paused.
    EXPECT_GE(held, (WaveInputSource::kQueueLimit - 1) * WaveInputSource::kBlockBytes);
    EXPECT_LE(held, (WaveInputSource::kQueueLimit + 1) * WaveInputSource::kBlockBytes);
    // The reader still gets the stream from its start, and capture goes on once it has read.
    std::vector<uint8_t> out(32 * kSectorBytes);
    ASSERT_EQ(source->read(out).count, 32);
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != patternByte(i)) FAIL() << "byte " << i << " of the stream";
    // Once the read frees room in the queue, production must resume past the held amount.
    EXPECT_GT(settled(), held);
}

TEST(QoWaveInput, ThisMachineHasNoCaptureDevice) {
    // This case runs only when /dev/snd is absent. Both open calls must then fail with the same
    // code, and the handle must be reset from 99 to 0.
    if (std::filesystem::exists("/dev/snd")) GTEST_SKIP() << "a sound card is present";
    int32_t handle = 99;
    EXPECT_EQ(OpenAudioFile(&handle, "/nonexistent/live.TPO"), -2006);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(OpenAudioFileAs(&handle, 256, ""), -2006);
}

TEST(QoWaveInput, AConfiguredDefaultCapturesWithoutASoundCard) {
    // The sound system's own configuration makes the default capture device a file plug-in
    // that plays a file of known audio: no card of the machine's own is needed.
    const auto dir = std::filesystem::temp_directory_path() / ("qowave_alsa_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> audio(40 * kSectorBytes);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = patternByte(i);
    std::ofstream(dir / "in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(audio.data()), std::streamsize(audio.size()));
    // This ALSA configuration makes the default PCM a file plug-in. It reads in.raw as raw data
    // and sends its output through a null slave to /dev/null.
    std::ofstream(dir / "asound.conf") << "pcm.!default { type file slave.pcm \"silent\" file \"/dev/null\" infile \""
                                       << (dir / "in.raw").string() << "\" format \"raw\" }\npcm.silent { type null }\n";
    ::setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
    int32_t handle = 0;
    // The call succeeds with a path that names no file, so what it opens here is the capture
    // device.
    ASSERT_EQ(OpenAudioFileAs(&handle, 256, "bogus.tpo"), 1);
    std::vector<uint8_t> out(24 * kSectorBytes);
    // end starts at 1 so the check proves the read writes 0 into it.
    int32_t count = 0, end = 1;
    EXPECT_EQ(ReadAudioSectors(handle, 24, &count, out.data(), &end), 1);
    EXPECT_EQ(count, 24);
    EXPECT_EQ(end, 0);
    // The 24 sectors read must equal the start of in.raw byte for byte.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), audio.begin()));
    EXPECT_EQ(CloseAudioFile(handle), 1);
    ::unsetenv("ALSA_CONFIG_PATH");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vardo::audio
