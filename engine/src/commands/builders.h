// Command builders: each starts from the command table's operation code, length and
// time-out and fills in its own fields. Callers that need other fields set them on the
// returned Command before executing it.
#pragma once
#include <cstdint>

#include "commands/command.h"

namespace qo {

enum class Op {
#define QO_COMMAND(name, opcode, length, timeout) name,
#include "commands/command_table.inc"
#undef QO_COMMAND
};

// The bare command: operation code, length and time-out from the table, no data.
Command makeCommand(Op op);

Command testUnitReady();
Command inquiry(uint8_t allocation = 36);
Command modeSense10(uint8_t page, uint16_t allocation);
Command modeSense6(uint8_t page, uint8_t allocation);
Command getConfiguration(uint8_t requestType, uint16_t startFeature, uint16_t allocation);
Command startStopUnit(uint8_t action, bool immediate);  // 2 eject, 3 load, 1 start, 0 stop
Command preventAllowMediumRemoval(bool lock);
Command readCapacity();
Command setCdSpeed(int32_t speed);  // 0: the maximum, else speed x 176 + 10 KB/s

// Big-endian field helpers for builders and for the parsers of their answers.
void putBe16(Command& c, size_t offset, uint16_t v);
void putBe32(Command& c, size_t offset, uint32_t v);

}  // namespace qo
