/*
 * Passes one buffer back and forth between a reader and a build thread under a single mutex and
 * condition variable. `request` lends the buffer and blocks until it is given back. The builder
 * gets free space from `room` and counts filled blocks with `advance`. The buffer goes back when
 * `room` finds it full or when `finish` runs, and `stop` wakes either side.
 */
#include "sector_handoff.h"

namespace vardo::mas {

bool SectorHandoff::request(uint8_t* buffer, int32_t count, int32_t* delivered) {
    std::unique_lock lock(mutex_);
    if (finished_ || stopped_) {
        *delivered = 0;
        return false;
    }
    buffer_ = buffer;
    capacity_ = static_cast<size_t>(count);
    used_ = 0;
    lent_ = true;
    changed_.notify_all();
    // The wait ends when the builder gives the buffer back or `stop` is called; on a stop the
    // blocks filled so far are still reported.
    changed_.wait(lock, [&] { return !lent_ || stopped_; });
    *delivered = static_cast<int32_t>(used_);
    lent_ = false;
    return true;
}

bool SectorHandoff::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

int32_t SectorHandoff::result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

std::span<uint8_t> SectorHandoff::room() {
    std::unique_lock lock(mutex_);
    // Giving back a full buffer before waiting lets the reader return with all its blocks; e.g. 16
    // lent and 16 used wakes the reader, and the builder then waits for the next request.
    if (lent_ && used_ == capacity_) giveBackLocked();
    changed_.wait(lock, [&] { return (lent_ && used_ < capacity_) || stopped_; });
    if (stopped_) throw BuildStopped{};
    // Offsets are in bytes: with a 2336-byte block and 3 blocks used, the span starts at byte 7008
    // and covers the remaining blocks.
    return {buffer_ + used_ * blockSize_, (capacity_ - used_) * blockSize_};
}

void SectorHandoff::advance(size_t blocks) {
    std::lock_guard lock(mutex_);
    used_ += blocks;
}

void SectorHandoff::finish(int32_t result) {
    std::lock_guard lock(mutex_);
    finished_ = true;
    result_ = result;
    // With no buffer lent, the next `request` sees `finished_` and returns false at once.
    if (lent_) giveBackLocked();
}

void SectorHandoff::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

void SectorHandoff::giveBackLocked() {
    lent_ = false;
    changed_.notify_all();
}

}  // namespace vardo::mas
