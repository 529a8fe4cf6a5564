/*
 * Builds device commands from a table. kShapes and the Op enum expand the same table in the same
 * order, so an Op's value is the index of its row. makeCommand copies the row's operation code,
 * length and time-out. withData also sets a data direction. Each named builder then writes its own
 * fields with the big-endian helpers.
 */
#include "commands/builders.h"

#include <algorithm>

namespace qo {
namespace {

struct CommandShape {
    uint8_t opcode;
    uint8_t length;
    uint32_t timeoutMs;
};

constexpr CommandShape kShapes[] = {
#define QO_COMMAND(name, opcode, length, timeout) {opcode, length, timeout},
#include "commands/command_table.inc"
#undef QO_COMMAND
};

Command withData(Op op, Direction d) {
    Command c = makeCommand(op);
    c.direction = d;
    return c;
}

}  // namespace

Command makeCommand(Op op) {
    // Indexes the table directly, so op must be one of the enumerators.
    const CommandShape& s = kShapes[static_cast<size_t>(op)];
    Command c;
    c.cdb[0] = s.opcode;
    c.length = s.length;
    c.timeoutMs = s.timeoutMs;
    return c;
}

void putBe16(Command& c, size_t offset, uint16_t v) {
    c.cdb[offset] = static_cast<uint8_t>(v >> 8);
    c.cdb[offset + 1] = static_cast<uint8_t>(v);
}

void putBe32(Command& c, size_t offset, uint32_t v) {
    // Writes the high half first, so the four bytes are big-endian.
    putBe16(c, offset, static_cast<uint16_t>(v >> 16));
    putBe16(c, offset + 2, static_cast<uint16_t>(v));
}

Command testUnitReady() { return makeCommand(Op::TestUnitReady); }

Command inquiry(uint8_t allocation) {
    Command c = withData(Op::Inquiry, Direction::FromDevice);
    c.cdb[4] = allocation;
    return c;
}

Command modeSense10(uint8_t page, uint16_t allocation) {
    Command c = withData(Op::ModeSense10, Direction::FromDevice);
    // The page code takes the low six bits; the top two bits stay zero.
    c.cdb[2] = page & 0x3F;
    putBe16(c, 7, allocation);
    return c;
}

Command modeSense6(uint8_t page, uint8_t allocation) {
    Command c = withData(Op::ModeSense6, Direction::FromDevice);
    c.cdb[2] = page & 0x3F;
    c.cdb[4] = allocation;
    return c;
}

Command getConfiguration(uint8_t requestType, uint16_t startFeature, uint16_t allocation) {
    Command c = withData(Op::GetConfiguration, Direction::FromDevice);
    // Only the low two bits of the request type are kept.
    c.cdb[1] = requestType & 0x03;
    putBe16(c, 2, startFeature);
    putBe16(c, 7, allocation);
    return c;
}

Command startStopUnit(uint8_t action, bool immediate) {
    Command c = makeCommand(Op::StartStopUnit);
    c.cdb[1] = immediate ? 1 : 0;
    c.cdb[4] = action & 0x03;
    return c;
}

Command preventAllowMediumRemoval(bool lock) {
    Command c = makeCommand(Op::PreventAllowMediumRemoval);
    c.cdb[4] = lock ? 1 : 0;
    return c;
}

Command readCapacity() { return withData(Op::ReadCapacity, Direction::FromDevice); }

Command setCdSpeed(int32_t speed) {
    Command c = makeCommand(Op::SetCdSpeed);
    // For example, speed 4 gives 4 x 176 + 10 = 714; results above 0xFFFF are capped. Zero or
    // negative gives 0xFFFF. The same value goes into both speed fields.
    uint16_t kbs = speed <= 0 ? 0xFFFF : static_cast<uint16_t>(std::min(speed * 176 + 10, 0xFFFF));
    putBe16(c, 2, kbs);
    putBe16(c, 4, kbs);
    return c;
}

}  // namespace qo
