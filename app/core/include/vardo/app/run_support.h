// What the runner and the rounds need beyond the engine: time and pauses, the progress bar,
// the engine calls the drive manager does not make, and the beep.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vardo/app/event_log.h"  // Rgb

namespace vardo::app {

struct QoBindings;

class RunClock {
public:
    virtual ~RunClock() = default;
    virtual int64_t nowMs() = 0;
    // Waits while the program stays responsive (the message pump runs meanwhile).
    virtual void pause(int32_t ms) = 0;
};

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // An empty bar with a text in a colour.
    virtual void reset(std::string_view text, Rgb colour) = 0;
    // The bar filled to done / total with a text.
    virtual void show(std::string_view text, int64_t done, int64_t total) = 0;
    virtual void clear() = 0;
};

class Beeper {
public:
    virtual ~Beeper() = default;
    virtual void beep(int32_t hertz, int32_t ms) = 0;
};

inline constexpr size_t kCommandBlockSize = 12;
inline constexpr size_t kSenseDataSize = 14;

class RecorderEngine {
public:
    virtual ~RecorderEngine() = default;
    virtual int32_t getReadSpeed(int32_t ctx, int32_t drive) = 0;
    virtual int32_t getTestRemember(int32_t drive) = 0;
    virtual int32_t getDriveError(int32_t ctx, int32_t drive, std::array<uint8_t, kCommandBlockSize>& cdb,
                                  std::array<uint8_t, kSenseDataSize>& sense) = 0;
    virtual int32_t classifySense(int32_t drive, const std::array<uint8_t, kCommandBlockSize>& cdb,
                                  const std::array<uint8_t, kSenseDataSize>& sense) = 0;
    virtual int32_t openTrack(int32_t ctx, int32_t drive, int32_t track, int32_t option) = 0;
    // `count` sectors of up to 2352 bytes go to `buffer`, which holds count * 2352 bytes.
    virtual int32_t readSectors(int32_t ctx, int32_t drive, int32_t track, int32_t lba, int32_t count,
                                void* buffer) = 0;
    virtual int32_t closeTrack(int32_t ctx, int32_t drive, int32_t track, int32_t option) = 0;
};

std::unique_ptr<RecorderEngine> makeQoRecorderEngine(const QoBindings& qo);

}  // namespace vardo::app
