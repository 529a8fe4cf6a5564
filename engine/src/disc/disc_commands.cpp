/*
 * Builds the command blocks that disc analysis and reading send. Each builder starts from
 * makeCommand for its operation, sets the transfer direction, then writes fields into the cdb
 * bytes, with multi-byte values stored big-endian through putBe16 and putBe32. The helper from()
 * covers commands that only read data back under an allocation length. The helper blocks10 covers
 * the 10-byte read and write forms. Nothing is sent here: callers hand the result to a CommandPort
 * together with a data span.
 */
#include "disc_commands.h"

namespace qo::cmd {
namespace {

// allocationOffset defaults to 7, so the allocation length lands in bytes 7-8; READ DVD STRUCTURE
// passes 8 to put it in bytes 8-9.
Command from(Op op, uint16_t allocation, size_t allocationOffset = 7) {
    Command c = makeCommand(op);
    c.direction = Direction::FromDevice;
    putBe16(c, allocationOffset, allocation);
    return c;
}

}  // namespace

Command readToc(uint8_t format, bool msf, uint8_t trackOrSession, uint16_t allocation) {
    Command c = from(Op::ReadToc, allocation);
    // Bit 1 of byte 1 asks for addresses as minute/second/frame instead of LBA.
    c.cdb[1] = msf ? 0x02 : 0;
    c.cdb[2] = format & 0x0F;
    c.cdb[6] = trackOrSession;
    return c;
}

// Byte 2 stays at format 0, and the requested format's low two bits go into the top two bits of
// byte 9; for example, format 2 gives 0x80.
Command readTocVendorForm(uint8_t format, bool msf, uint8_t trackOrSession, uint16_t allocation) {
    Command c = readToc(0, msf, trackOrSession, allocation);
    c.cdb[9] = static_cast<uint8_t>((format & 0x03) << 6);
    return c;
}

Command readDiscInformation(uint16_t allocation) { return from(Op::ReadDiscInformation, allocation); }

Command readTrackInformation(uint32_t trackNumber, uint16_t allocation) {
    Command c = from(Op::ReadTrackInformation, allocation);
    c.cdb[1] = 0x01;  // address is a track number
    putBe32(c, 2, trackNumber);
    return c;
}

Command readSubChannel(uint8_t format, uint8_t track, bool msf, uint16_t allocation) {
    Command c = from(Op::ReadSubChannel, allocation);
    c.cdb[1] = msf ? 0x02 : 0;
    c.cdb[2] = 0x40;  // sub-Q data
    c.cdb[3] = format;
    c.cdb[6] = track;
    return c;
}

Command readDvdStructure(uint8_t layer, uint8_t format, uint16_t allocation) {
    Command c = from(Op::ReadDvdStructure, allocation, 8);
    c.cdb[6] = layer;
    c.cdb[7] = format;
    return c;
}

Command readCd(int32_t lba, uint32_t count, uint8_t selection, uint8_t subchannel, uint8_t sectorType) {
    Command c = makeCommand(Op::ReadCd);
    c.direction = Direction::FromDevice;
    // Sector type takes bits 2-4 of byte 1; for example, type 1 gives 0x04, and bits above the low
    // three are dropped.
    c.cdb[1] = static_cast<uint8_t>((sectorType & 0x07) << 2);
    // A negative LBA is stored as its two's-complement bit pattern.
    putBe32(c, 2, static_cast<uint32_t>(lba));
    // The block count is a 24-bit field over bytes 6-8, so any bits of count above bit 23 are
    // lost.
    c.cdb[6] = static_cast<uint8_t>(count >> 16);
    c.cdb[7] = static_cast<uint8_t>(count >> 8);
    c.cdb[8] = static_cast<uint8_t>(count);
    c.cdb[9] = selection;
    c.cdb[10] = subchannel;
    return c;
}

// Unlike READ CD, the block count here is a full 32-bit field at bytes 6-9, and byte 10 carries
// the sub-code selection.
Command readCdDa(int32_t lba, uint32_t count, uint8_t subcode) {
    Command c = makeCommand(Op::ReadCdDa);
    c.direction = Direction::FromDevice;
    putBe32(c, 2, static_cast<uint32_t>(lba));
    putBe32(c, 6, count);
    c.cdb[10] = subcode;
    return c;
}

namespace {

// Shared by read10 and write10: LBA in bytes 2-5 and a 16-bit block count in bytes 7-8.
Command blocks10(Op op, Direction direction, int32_t lba, uint16_t count) {
    Command c = makeCommand(op);
    c.direction = direction;
    putBe32(c, 2, static_cast<uint32_t>(lba));
    putBe16(c, 7, count);
    return c;
}

}  // namespace

Command read10(int32_t lba, uint16_t count) { return blocks10(Op::Read10, Direction::FromDevice, lba, count); }

Command write10(int32_t lba, uint16_t count) { return blocks10(Op::Write10, Direction::ToDevice, lba, count); }

Command modeSelect10(uint16_t parameterLength) {
    Command c = makeCommand(Op::ModeSelect10);
    c.direction = Direction::ToDevice;
    c.cdb[1] = 0x10;  // page format
    putBe16(c, 7, parameterLength);
    return c;
}

Command modeSelect6(uint8_t parameterLength) {
    Command c = makeCommand(Op::ModeSelect6);
    c.direction = Direction::ToDevice;
    c.cdb[1] = 0x10;
    c.cdb[4] = parameterLength;
    return c;
}

// No direction is set because the command moves no data; measurePregap passes an empty span with
// it.
Command playAudio10(int32_t lba, uint16_t count) {
    Command c = makeCommand(Op::PlayAudio10);
    putBe32(c, 2, static_cast<uint32_t>(lba));
    putBe16(c, 7, count);
    return c;
}

}  // namespace qo::cmd
