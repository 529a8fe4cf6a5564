// The one executor every device command goes through: it hands the command to the drive's
// transport, waits for completion up to the command's time-out plus the transport's grace
// time, and leaves a failed command's block and sense in the calling context.
#pragma once
#include <chrono>
#include <cstdint>
#include <span>

#include "commands/command.h"
#include "frame/engine.h"

namespace qo {

class OperationContext;

// 1, -8 transport failure, -9 time-out, -10 check condition, -30 device cannot be opened,
// -3 for a malformed command, -5 when no buffer can be had. With a context, a failure is
// kept in its slots for the drive (drive indexes below 96 only). `transferred` receives the
// number of bytes the device moved.
int32_t executeCommand(const DriveRef& drive, const Command& command, std::span<uint8_t> data,
                       OperationContext* ctx, uint32_t* transferred = nullptr);

// Commands whose caller stopped waiting may still be running in the transport. Waits up to
// `limit` for them to end; false if some still run.
bool waitForAbandonedCommands(std::chrono::milliseconds limit);

// A MODE SENSE(10) answer with a 4-byte header (byte 4 non-zero) rewritten in place to the
// 8-byte header callers expect, within the buffer's own length.
void repairAtapiModeHeader(std::span<uint8_t> data);

}  // namespace qo
