// One pass of a recording operation: a feeder thread filling the ring from the source and
// one writer thread per recorder emptying it, all recorders starting together.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "record/recorder.h"

namespace qo::record {

// Where the pass reports, indexed by drive. Each word is written by the thread owning it.
struct PassReport {
    std::span<std::atomic<int32_t>> driveStatus;
    std::span<std::atomic<int32_t>> progress;
    const std::atomic<bool>* abortNow = nullptr;
    const std::atomic<bool>* abortAfterTrack = nullptr;
    // A source disc that fails to read makes its failure the operation's result; other
    // sources leave it in the recorders' statuses.
    bool sourceFailureEndsOperation = false;
    // The feeder has put the last sectors of a layout entry into the ring; `unfed` of the
    // laid-out sectors never came (a live track the program ended early).
    std::function<void(int32_t entry, int32_t unfed)> trackFed;
    // A verify mismatch: the drive and the failing address.
    std::function<void(int32_t drive, int32_t address)> mismatch;
};

// 81 when aborted, else 1 (each recorder's outcome is in its drive status), or the failing
// source's result when the report asks for it.
int32_t runPass(const Layout& layout, SectorSource& source, std::span<Recorder* const> recorders,
                int32_t bufferCount, const PassReport& report);

}  // namespace qo::record
