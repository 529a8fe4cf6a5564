/*
 * Builds and sends the raw commands the recorder families share. These are busy retries around a
 * command, polls of a drive that is settling, the next writable address, read-back verifies, a
 * vendor mode-page switch and the flush. The verifies return 1, -18 for a mismatch, or the failing
 * read's result. The functions ending in AndAdvance move the caller's running address only on
 * success, so a failed step can be repeated at the same address.
 */
#include "record/classes/recorder_commands.h"

#include <algorithm>
#include <vector>

#include "disc/disc_commands.h"
#include "disc/mode_page.h"
#include "record/verify_compare.h"

namespace qo::record {

// The result -10 with sense key 2 (NOT READY) and ASC 0x04 at sense byte 12.
bool notReadyBusy(const Reply& r) { return r.result == -10 && r.senseKey() == 2 && r.sense[12] == 0x04; }

int32_t sendWhileBusy(CommandPort& port, const Command& c, std::span<const uint8_t> data, uint32_t pauseMs) {
    // The port may fill what it is given; the caller's data stays as it was.
    std::vector<uint8_t> copy(data.begin(), data.end());
    for (;;) {
        Reply r = port.send(c, copy);
        // Any answer that is not busy, success or failure, is returned at once; an abort also ends
        // the loop, returning the busy result.
        if (!notReadyBusy(r) || port.aborted()) return r.result;
        port.pause(pauseMs);
    }
}

Command write10(int32_t lba, int32_t sectors, uint8_t control) {
    Command c = makeCommand(Op::Write10);
    c.direction = Direction::ToDevice;
    // The LBA goes in bytes 2 to 5 and the block count in bytes 7 and 8, so the count is cut to 16
    // bits.
    putBe32(c, 2, static_cast<uint32_t>(lba));
    putBe16(c, 7, static_cast<uint16_t>(sectors));
    c.cdb[9] = control;
    return c;
}

void pollUntilAnswering(CommandPort& port, Op op, uint32_t everyMs, int limit) {
    for (int i = 0; i < limit && !port.aborted(); ++i) {
        Command c = makeCommand(op);
        std::vector<uint8_t> info;
        // Only the two read commands get a buffer (34 or 28 bytes) and an allocation length; any
        // other op, such as TEST UNIT READY, is sent without data.
        if (op == Op::ReadDiscInformation || op == Op::ReadTrackInformation) {
            info.resize(op == Op::ReadDiscInformation ? 34 : 28);
            c.direction = Direction::FromDevice;
            if (op == Op::ReadTrackInformation) {
                c.cdb[1] = 0x01;
                putBe32(c, 2, 0xFF);
            }
            putBe16(c, 7, static_cast<uint16_t>(info.size()));
        }
        // The first successful answer ends the poll; after `limit` tries the function simply
        // returns.
        if (port.send(c, info).ok()) return;
        port.pause(everyMs);
    }
}

int32_t nextWritableAddress(CommandPort& port, int32_t& out) {
    Command c = makeCommand(Op::ReadTrackInformation);
    c.direction = Direction::FromDevice;
    c.cdb[1] = 0x01;      // by track number
    putBe32(c, 2, 0xFF);  // the invisible track: where writing goes on
    std::vector<uint8_t> info(28);
    putBe16(c, 7, static_cast<uint16_t>(info.size()));
    Reply r = port.send(c, info);
    if (!r.ok()) return r.result;
    // Byte 7 bit 0 of the track information is the flag that the next writable address is valid.
    if (!(info[7] & 0x01)) return -20;  // no valid next writable address
    out = static_cast<int32_t>(uint32_t(info[12]) << 24 | uint32_t(info[13]) << 16 | uint32_t(info[14]) << 8 | info[15]);
    return 1;
}

int32_t verifyByRead10(CommandPort& port, int32_t address, std::span<const uint8_t> data, int32_t sectors,
                       int32_t& badAddress) {
    std::vector<uint8_t> back(data.size());
    // The block size comes from the data itself: 65536 bytes over 32 sectors gives 2048. Zero
    // sectors falls back to 2048.
    const size_t sectorSize = sectors > 0 ? data.size() / size_t(sectors) : 2048;
    int32_t result = -18;
    // A failed read and a mismatch both lead to another attempt, up to three in all.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Command c = makeCommand(Op::Read10);
        c.direction = Direction::FromDevice;
        putBe32(c, 2, static_cast<uint32_t>(address));
        putBe16(c, 7, static_cast<uint16_t>(sectors));
        if (Reply r = port.send(c, back); !r.ok()) {
            result = r.result;
            continue;
        }
        auto diff = std::mismatch(data.begin(), data.end(), back.begin());
        if (diff.first == data.end()) return 1;
        // The index of the differing byte, divided by the block size, gives the block; byte 5000
        // with 2048-byte blocks is address + 2.
        badAddress = address + static_cast<int32_t>(size_t(diff.first - data.begin()) / std::max<size_t>(1, sectorSize));
        result = -18;
    }
    // When the last attempt was a failed read, the start address is reported, even if an earlier
    // attempt had found a mismatch.
    if (result != -18) badAddress = address;
    return result;
}

int32_t writeAndAdvance(CommandPort& port, int32_t& address, std::span<const uint8_t> data, int32_t sectors,
                        uint8_t control) {
    // Busy retries pause 2 ms each.
    if (int32_t r = sendWhileBusy(port, write10(address, sectors, control), data, 2); r != 1) return r;
    address += sectors;
    return 1;
}

int32_t verifyAndAdvance(CommandPort& port, int32_t& address, std::span<const uint8_t> data, int32_t sectors,
                         int32_t& badAddress) {
    const int32_t r = verifyByRead10(port, address, data, sectors, badAddress);
    if (r == 1) address += sectors;
    return r;
}

int32_t verifyInForm(CommandPort& port, int32_t& address, const VerifyForm& form, std::span<const uint8_t> data,
                     int32_t sectors, int32_t& badAddress) {
    std::vector<uint8_t> back(data.size());
    for (int attempt = 0; attempt < 3; ++attempt) {
        Command c;
        if (form.mode == 1) {
            c = cmd::read10(address, static_cast<uint16_t>(sectors));
        } else if (form.mode == 0 && form.audioRead == 0xD8) {
            c = cmd::readCdDa(address, static_cast<uint32_t>(sectors), 0);
        } else {
            // Audio as it is; Mode 2: sub-header and user data.
            c = cmd::readCd(address, static_cast<uint32_t>(sectors), form.mode == 0 ? 0x10 : 0x58);
        }
        Reply r = port.send(c, back);
        // A failed read just tries again; unlike verifyByRead10, the read's own result is never
        // returned, only -18.
        if (!r.ok()) continue;
        // A negative answer means every block matched; otherwise it is the block index counted
        // from `address`.
        const int32_t bad = firstDifferentSector(form.mode, data, back, sectors, form.sectorSize, form.userDataOnly);
        if (bad < 0) {
            address += sectors;
            return 1;
        }
        badAddress = address + bad;
    }
    // When no compare set it and the caller's value is still 0, the start address is reported.
    if (badAddress == 0) badAddress = address;
    return -18;
}

void setVendorUnderrunProtection(CommandPort& port, bool on) {
    ModePage page(port, 0x30);
    // A missing page, or one shorter than 4 bytes, is left untouched and nothing is written.
    if (!page.read() || page.bytes().size() < 4) return;
    auto p = page.bytes();
    // Only bit 0 of byte 3 changes; the rest of the page goes back as it was read.
    p[3] = static_cast<uint8_t>(on ? p[3] | 0x01 : p[3] & ~0x01);
    page.write();
}

int32_t synchronizeCache(CommandPort& port, bool immediate) {
    Command c = makeCommand(Op::SynchronizeCache);
    // Byte 1 bit 0x02 is the immediate bit; the command carries no data.
    if (immediate) c.cdb[1] = 0x02;
    return port.send(c, {}).result;
}

}  // namespace qo::record
