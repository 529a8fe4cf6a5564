// A decoder on a thread of its own, handing one request at a time to the caller.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "audio_source.h"
#include "pcm_stream.h"

namespace vardo::audio {

class ThreadedSource final : public AudioSource {
public:
    explicit ThreadedSource(std::unique_ptr<PcmStream> stream);
    ~ThreadedSource() override;  // stops and joins the decoding thread
    ThreadedSource(const ThreadedSource&) = delete;
    ThreadedSource& operator=(const ThreadedSource&) = delete;

    ReadResult read(std::span<uint8_t> out) override;

private:
    void run();

    std::unique_ptr<PcmStream> stream_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::span<uint8_t> request_;
    bool requested_ = false;
    bool stop_ = false;
    bool ended_ = false;
    std::thread thread_;  // last: it starts once everything above exists
};

}  // namespace vardo::audio
