// A class 3500 writer given a DVD+RW that was never formatted (or formatted and empty) has it
// formatted before the pass starts. The format runs as an operation of its own on a temporary
// context, as the program would start it, so that its commands and waits are the drive tools'.
#pragma once
#include <atomic>
#include <cstdint>

#include "disc/command_port.h"
#include "frame/engine.h"

namespace qo::record {

inline constexpr int32_t kNothingToFormat = 0;
inline constexpr int32_t kFormattedNow = 1;

// kNothingToFormat, kFormattedNow (the drive goes on formatting in the background, so each
// track's end must wait for it), 81 when `abortNow` was set while it ran, or the format's
// failure, which ends this recorder's part of the operation.
int32_t formatBeforeWriting(const DriveRef& drive, CommandPort& port, int32_t sectors,
                            const std::atomic<bool>& abortNow);

}  // namespace qo::record
