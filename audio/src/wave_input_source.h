// Live capture from the sound card as CD audio.
#pragma once
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_source.h"
#include "capture_backend.h"

namespace vardo::audio {

class WaveInputSource final : public AudioSource {
public:
    // Opens and starts the backend; `error` gets the result code when it returns null.
    static std::unique_ptr<WaveInputSource> open(std::unique_ptr<CaptureBackend> backend, int32_t* error);
    ~WaveInputSource() override;  // stops capture and joins the capture thread
    WaveInputSource(const WaveInputSource&) = delete;
    WaveInputSource& operator=(const WaveInputSource&) = delete;

    // Waits until the request is filled with captured audio; silence only once capture failed.
    ReadResult read(std::span<uint8_t> out) override;

    static constexpr size_t kBlockBytes = 16 * 2352;
    // A minute of audio: capture waits (and the device drops what it cannot hold) while this
    // much is queued unread, so a reader that falls behind never exhausts memory.
    static constexpr size_t kQueueLimit = 282;

private:
    explicit WaveInputSource(std::unique_ptr<CaptureBackend> backend) : backend_(std::move(backend)) {}
    void run();

    std::unique_ptr<CaptureBackend> backend_;
    std::mutex mutex_;
    std::condition_variable captured_;
    std::condition_variable drained_;
    std::deque<std::vector<uint8_t>> queue_;
    size_t frontPos_ = 0;  // bytes of the front block already delivered
    bool capturing_ = true;
    bool failed_ = false;
    std::thread thread_;
};

}  // namespace vardo::audio
