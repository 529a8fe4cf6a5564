#include "wave_input_source.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "audio_codes.h"

namespace vardo::audio {

std::unique_ptr<WaveInputSource> WaveInputSource::open(std::unique_ptr<CaptureBackend> backend, int32_t* error) {
    int32_t rc = backend->open();
    if (rc == kDone) rc = backend->start();
    if (rc != kDone) {
        *error = rc;
        return nullptr;
    }
    std::unique_ptr<WaveInputSource> source(new WaveInputSource(std::move(backend)));
    source->thread_ = std::thread([s = source.get()] { s->run(); });
    return source;
}

WaveInputSource::~WaveInputSource() {
    {
        std::lock_guard lock(mutex_);
        capturing_ = false;
    }
    drained_.notify_all();
    if (thread_.joinable()) thread_.join();
    backend_->stop();
}

void WaveInputSource::run() {
    std::vector<uint8_t> block(kBlockBytes);
    size_t filled = 0;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            drained_.wait(lock, [this] { return !capturing_ || queue_.size() < kQueueLimit; });
            if (!capturing_) return;
        }
        long got = backend_->capture(std::span(block).subspan(filled), 100);
        if (got < 0) {
            std::lock_guard lock(mutex_);
            block.resize(filled);
            if (!block.empty()) queue_.push_back(std::move(block));
            failed_ = true;
            captured_.notify_all();
            return;
        }
        filled += size_t(got);
        if (filled < block.size()) continue;
        std::lock_guard lock(mutex_);
        queue_.push_back(std::exchange(block, std::vector<uint8_t>(kBlockBytes)));
        filled = 0;
        captured_.notify_all();
    }
}

ReadResult WaveInputSource::read(std::span<uint8_t> out) {
    size_t done = 0;
    std::unique_lock lock(mutex_);
    while (done < out.size()) {
        captured_.wait(lock, [this] { return !queue_.empty() || failed_; });
        if (queue_.empty()) break;
        // Blocks and requests differ in size; what a request leaves stays for the next one.
        const auto& front = queue_.front();
        size_t n = std::min(out.size() - done, front.size() - frontPos_);
        std::memcpy(out.data() + done, front.data() + frontPos_, n);
        done += n;
        frontPos_ += n;
        if (frontPos_ == front.size()) {
            queue_.pop_front();
            frontPos_ = 0;
            drained_.notify_all();
        }
    }
    std::memset(out.data() + done, 0, out.size() - done);
    return {kDone, int32_t(out.size() / kSectorBytes), 0};
}

}  // namespace vardo::audio
