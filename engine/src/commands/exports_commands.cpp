// Raw command access for the program: Qo_ExecuteCommand and Qo_ClassifySense.
#include <algorithm>

#include "commands/classify_sense.h"
#include "commands/executor.h"
#include "qo_api.h"

using qo::Engine;

// Checks run in a fixed order, each returning its own code: context, drive, slot range, command
// block, direction, length and time-out, then the buffer. Only then is a Command built and handed
// to executeCommand with the context, so a failure's sense lands in that context's slots.
extern "C" int32_t Qo_ExecuteCommand(int32_t ctx, int32_t drive, int32_t cdbLength, const uint8_t* cdb,
                                     int32_t dataLength, void* data, int32_t direction, int32_t timeout) {
    auto& engine = Engine::instance();
    std::shared_ptr<qo::OperationContext> c;
    if (int32_t r = engine.findContext(ctx, c); r != 1) return r;
    if (int32_t r = engine.checkDrive(drive); r != 1) return r;
    // The context keeps per-drive slots only below kMaxDriveSlots, so higher indexes get -6 even
    // when the drive exists.
    if (drive >= qo::kMaxDriveSlots) return -6;
    // The command block holds 16 bytes; a longer length would read past the caller's block.
    if (!cdb || !qo::isValidCdbLength(cdbLength)) return -3;
    if (direction < 0 || direction > 2 || dataLength < 0 || timeout < 0) return -3;
    // A data pointer is required only when data moves; with direction 0 or length 0 it may be
    // null.
    if (direction != 0 && dataLength > 0 && !data) return -3;

    auto ref = engine.drive(drive);
    if (!ref) return -2;
    if (ref->entry().isAdapter) return -3;
    qo::Command command;
    std::copy_n(cdb, cdbLength, command.cdb.begin());
    command.length = static_cast<uint8_t>(cdbLength);
    command.direction = static_cast<qo::Direction>(direction);
    command.timeoutMs = static_cast<uint32_t>(timeout);
    // Direction 0 forces an empty buffer: dataLength 512 with direction 0 transfers nothing.
    size_t length = direction == 0 ? 0 : static_cast<size_t>(dataLength);
    std::span<uint8_t> buffer(static_cast<uint8_t*>(data), length);
    return qo::executeCommand(*ref, command, buffer, c.get());
}

// Needs no context. Only the opcode cdb[0] and kReportedSenseLength bytes of sense are read, and
// the drive's class comes from the engine's drive list, -6 when the index lies past it.
extern "C" int32_t Qo_ClassifySense(int32_t drive, const uint8_t* cdb, const uint8_t* sense) {
    auto& engine = Engine::instance();
    if (int32_t r = engine.checkDrive(drive); r != 1) return r;
    if (!cdb || !sense) return -3;
    auto list = engine.drives();
    if (!list || static_cast<size_t>(drive) >= list->size()) return -6;
    qo::SenseRecord record{};
    std::copy_n(sense, qo::kReportedSenseLength, record.begin());
    return qo::classifySense((*list)[static_cast<size_t>(drive)].driveClass, cdb[0], record);
}
