/*
 * Runs one operation body on the context's own thread and publishes its result through the atomic
 * `status`. `start` resets the abort flags and sets running before the thread exists; the thread
 * stores the body's result last; the poller watches `status` and calls `releaseFinishedThread` to
 * join once it is no longer running. `threadMutex_` guards the thread object and `errorMutex_`
 * guards the per-drive error records, so the executor and the poller can use them from different
 * threads.
 */
#include "frame/context.h"

#include <algorithm>
#include <system_error>

namespace qo {

OperationContext::OperationContext() {
    // Every drive slot starts as never started (17) rather than zero.
    for (auto& s : driveStatus) s = kStatusNeverStarted;
}

OperationContext::~OperationContext() {
    // A context is only destroyed once no handle names it and no worker holds it, so the
    // thread has ended; a join keeps a thread that is still winding down from outliving it.
    std::lock_guard lock(threadMutex_);
    if (thread_.joinable()) {
        // When the last reference is dropped on the operation thread itself, joining would be a
        // self-join, which `std::thread` rejects, so the thread is detached.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

void OperationContext::copyDescriptionFrom(const OperationContext& other) {
    // A copy from itself is skipped.
    if (&other == this) return;
    disc = other.disc;
    params = other.params;
}

int32_t OperationContext::start(std::function<int32_t(OperationContext&)> body, bool isWriting) {
    std::lock_guard lock(threadMutex_);
    // A finished thread that has not been released is still joinable, so a new start returns -19
    // until `releaseFinishedThread` has run.
    if (thread_.joinable()) return -19;
    abortNow = false;
    abortAfterTrack = false;
    writing = isWriting;
    // Running is set before the thread exists, so a poller never reads the previous operation's
    // status after `start` returns.
    status = kStatusRunning;
    try {
        // The lambda captures `this`; the destructor's join keeps the context alive while the body
        // runs.
        thread_ = std::thread([this, body = std::move(body)] {
            int32_t result;
            try {
                result = body(*this);
            } catch (const std::bad_alloc&) {
                result = -5;
            } catch (...) {
                result = -3;
            }
            status = result;
        });
    } catch (const std::system_error&) {
        status = kStatusNeverStarted;
        return -16;
    }
    return 78;
}

bool OperationContext::threadSet() const {
    std::lock_guard lock(threadMutex_);
    return thread_.joinable();
}

void OperationContext::releaseFinishedThread() {
    std::lock_guard lock(threadMutex_);
    // Joins only after the body has stored a non-running status.
    if (status != kStatusRunning && thread_.joinable()) thread_.join();
}

void OperationContext::keepError(int32_t drive, std::span<const uint8_t> cdb, const SenseRecord* sense) {
    if (drive < 0 || drive >= kMaxDriveSlots) return;
    std::lock_guard lock(errorMutex_);
    auto& rec = errors_[static_cast<size_t>(drive)];
    rec.lastCommand.fill(0);
    // The buffer is zeroed first and then at most its length is copied, so a longer CDB is cut off
    // and a shorter one leaves a zero tail.
    std::copy_n(cdb.begin(), std::min(cdb.size(), rec.lastCommand.size()), rec.lastCommand.begin());
    if (sense)
        rec.sense = *sense;
    else
        rec.sense.fill(0);
}

DriveErrorRecord OperationContext::error(int32_t drive) const {
    if (drive < 0 || drive >= kMaxDriveSlots) return {};
    std::lock_guard lock(errorMutex_);
    return errors_[static_cast<size_t>(drive)];
}

void OperationContext::requestAbort() {
    int32_t pending = -1;
    // The track count is clamped to 0..kMaxTrackEntries, so a bad count cannot index past
    // `tracks`.
    int32_t count = std::clamp<int32_t>(disc.trackCount, 0, kMaxTrackEntries);
    for (int32_t i = 0; i < count && pending < 0; ++i)
        if (disc.tracks[static_cast<size_t>(i)].state == kTrackPending) pending = i;
    // With no pending track the abort is immediate, unless an abort-after-track request is already
    // set. For example, if pending track 2 has flag 0x100, only `abortAfterTrack` is set.
    if (pending < 0) {
        if (!abortAfterTrack) abortNow = true;
    } else if (params.trackSourceFlags[static_cast<size_t>(pending)] & kTrackFlagAbortAfter) {
        abortAfterTrack = true;
    } else {
        abortNow = true;
    }
}

}  // namespace qo
