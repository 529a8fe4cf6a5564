// OperationContext: one analysed disc or image and one running operation. The program holds
// it as a 32-bit handle from the context table; workers hold it by shared_ptr, so freeing
// the handle never frees a context under a running thread.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/command.h"
#include "disc/disc_description.h"

namespace qo {

// Per-drive slots exist for drive indexes 0..95; a drive beyond cannot take part.
inline constexpr int32_t kMaxDriveSlots = 96;

// Operation and per-drive status values.
inline constexpr int32_t kStatusFinished = 1;
inline constexpr int32_t kStatusNeverStarted = 17;
inline constexpr int32_t kStatusRunning = 80;
inline constexpr int32_t kStatusAborted = 81;
inline constexpr int32_t kTrackPending = 3;
inline constexpr int32_t kTrackFlagAbortAfter = 0x100;

struct OperationParameters {
    int32_t sourceDrive = -1;
    std::vector<int32_t> targetDrives;  // at most kMaxDriveSlots
    int32_t speed = 0;
    int32_t flags = 0;
    std::vector<std::string> fileNames;
    int32_t masteringHandle = 0;
    std::array<std::string, 4> volumeTexts;
    // Source flags of each track of a write layout; 0x100 lets an abort finish the track.
    std::array<int32_t, kMaxTrackEntries> trackSourceFlags{};
};

struct DriveErrorRecord {
    std::array<uint8_t, kLastCommandLength> lastCommand{};
    SenseRecord sense{};
};

class OperationContext {
public:
    OperationContext();
    ~OperationContext();
    OperationContext(const OperationContext&) = delete;
    OperationContext& operator=(const OperationContext&) = delete;

    DiscDescription disc;
    OperationParameters params;

    // Copies the disc description and the operation parameters of `other`; the operation
    // state (thread, status, progress, errors) stays this context's own.
    void copyDescriptionFrom(const OperationContext& other);

    // Starts `body` on the context's operation thread; its result becomes the operation
    // status. -19 while a thread is set, -16 when no thread can be started.
    int32_t start(std::function<int32_t(OperationContext&)> body, bool writing = false);
    bool threadSet() const;
    // Releases the thread of a finished operation (the poller's part of the protocol).
    void releaseFinishedThread();

    // Status words: one aligned 32-bit value each, written by one thread, read without locks.
    std::atomic<int32_t> status{kStatusNeverStarted};
    std::atomic<bool> abortNow{false};
    std::atomic<bool> abortAfterTrack{false};
    // A format started for a recording: it ends once the disc can be written, and the
    // recording's track ends wait for the background format instead.
    bool formatForWriting = false;
    std::atomic<bool> writing{false};
    std::atomic<int32_t> totalSectors{0};
    std::array<std::atomic<int32_t>, kMaxDriveSlots> progress{};
    std::array<std::atomic<int32_t>, kMaxDriveSlots> driveStatus{};

    // The executor's record of a failed command, per drive. `drive` must be < kMaxDriveSlots.
    void keepError(int32_t drive, std::span<const uint8_t> cdb, const SenseRecord* sense);
    DriveErrorRecord error(int32_t drive) const;

    // The poller's abort request: abort-now, or abort-after-track when the first pending
    // track of a write layout asks for it.
    void requestAbort();

private:
    mutable std::mutex errorMutex_;
    std::array<DriveErrorRecord, kMaxDriveSlots> errors_{};
    mutable std::mutex threadMutex_;
    std::thread thread_;
};

}  // namespace qo
