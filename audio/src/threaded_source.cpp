#include "threaded_source.h"

#include <cstring>

#include "audio_codes.h"

namespace vardo::audio {

ThreadedSource::ThreadedSource(std::unique_ptr<PcmStream> stream)
    : stream_(std::move(stream)), thread_([this] { run(); }) {}

ThreadedSource::~ThreadedSource() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

ReadResult ThreadedSource::read(std::span<uint8_t> out) {
    const int32_t sectors = int32_t(out.size() / kSectorBytes);
    std::unique_lock lock(mutex_);
    if (!ended_) {
        request_ = out;
        requested_ = true;
        wake_.notify_all();
        wake_.wait(lock, [this] { return !requested_; });
    } else {
        std::memset(out.data(), 0, out.size());
    }
    return {kDecoderStatus, sectors, ended_ ? 1 : 0};
}

void ThreadedSource::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || requested_; });
        if (stop_) return;
        // The caller waits for this request and touches nothing meanwhile.
        std::span<uint8_t> out = request_;
        lock.unlock();
        size_t got = stream_->read(out);
        std::memset(out.data() + got, 0, out.size() - got);
        bool ended = stream_->finished();
        lock.lock();
        ended_ = ended;
        requested_ = false;
        wake_.notify_all();
    }
}

}  // namespace vardo::audio
