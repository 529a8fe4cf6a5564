/*
 * Pulls decoded bytes for a caller through a buffer. read copies from pending_ and asks decodeMore
 * for more whenever pending_ is used up, until out is full. Bytes appended by the call that
 * returns false are still delivered; after that, reads return only what is left, then 0.
 */
#include "pcm_stream.h"

#include <algorithm>
#include <cstring>

namespace vardo::audio {

size_t PcmStream::read(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        if (pendingPos_ == pending_.size()) {
            pending_.clear();
            pendingPos_ = 0;
            if (finished_) break;
            if (!decodeMore(pending_)) finished_ = true;
            continue;
        }
        size_t n = std::min(out.size() - done, pending_.size() - pendingPos_);
        std::memcpy(out.data() + done, pending_.data() + pendingPos_, n);
        pendingPos_ += n;
        done += n;
    }
    return done;
}

}  // namespace vardo::audio
