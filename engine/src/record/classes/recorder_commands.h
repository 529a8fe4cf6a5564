// Commands the recorder families share beyond the standard path: writes that are repeated
// while the drive's buffer is full, waits on a busy drive, and the answers they read.
#pragma once
#include <cstdint>
#include <span>

#include "commands/builders.h"
#include "disc/command_port.h"

namespace qo::record {

// Not ready with ASC 0x04: the buffer is full or a long write is in progress.
bool notReadyBusy(const Reply& r);

// Sends `c` again after `pauseMs` for as long as the drive answers busy; the last result.
int32_t sendWhileBusy(CommandPort& port, const Command& c, std::span<const uint8_t> data, uint32_t pauseMs);

// WRITE(10) of `sectors` at `lba` with the command block's control byte (byte 9).
Command write10(int32_t lba, int32_t sectors, uint8_t control = 0);

// Polls every `everyMs` up to `limit` times until the command answers; a drive that never
// does is not a failure, the sequence goes on.
void pollUntilAnswering(CommandPort& port, Op op, uint32_t everyMs, int limit);

// READ TRACK INFORMATION of the invisible track: the next writable address, or the failure.
int32_t nextWritableAddress(CommandPort& port, int32_t& out);

// WRITE(10) of `data` at `address`, repeated while the drive is busy; the address advances
// past the blocks written.
int32_t writeAndAdvance(CommandPort& port, int32_t& address, std::span<const uint8_t> data, int32_t sectors,
                        uint8_t control = 0);

// Reads `sectors` 2048-byte blocks at `address` with READ(10) and compares them with `data`:
// 1, -18 with the first differing block in `badAddress`, or the read's failure after three
// attempts.
int32_t verifyByRead10(CommandPort& port, int32_t address, std::span<const uint8_t> data, int32_t sectors,
                       int32_t& badAddress);
// The same, the address advancing past blocks found equal.
int32_t verifyAndAdvance(CommandPort& port, int32_t& address, std::span<const uint8_t> data, int32_t sectors,
                         int32_t& badAddress);

// How a verify pass reads one track back: from its first block, in its own form. Audio is
// read with `audioRead` (READ CD, or the vendor CD-DA read of the older recorders), Mode 2
// with READ CD (sub-header and user data), Mode 1 with READ(10).
struct VerifyForm {
    int32_t mode = 1;
    int32_t sectorSize = 2048;
    bool userDataOnly = false;  // the drive made the sub-headers: compare the user data only
    uint8_t audioRead = 0xBE;
};
// Reads `sectors` blocks at `address` in `form` and compares them with `data`, up to three
// times: 1 with the address advanced, or -18 with the first differing block in `badAddress`.
int32_t verifyInForm(CommandPort& port, int32_t& address, const VerifyForm& form, std::span<const uint8_t> data,
                     int32_t sectors, int32_t& badAddress);

// Vendor mode page 0x30, byte 3 bit 0: underrun protection on drives of Flags bit 1. A
// drive without the page keeps its own setting.
void setVendorUnderrunProtection(CommandPort& port, bool on);

// SYNCHRONIZE CACHE, with or without the immediate bit: the command result.
int32_t synchronizeCache(CommandPort& port, bool immediate);

inline uint8_t bcd(int32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

}  // namespace qo::record
