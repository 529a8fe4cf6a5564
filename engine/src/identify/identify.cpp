/*
 * Fills a DriveEntry's abilities for one device, keyed by the vendor and product fields of its
 * INQUIRY data. A device found in the drive table gets that row's type bits, speeds and settings,
 * plus two probes. GET CONFIGURATION can add DVD-RW writing to a DVD-R writer that lists a
 * restricted-overwrite profile. The capabilities mode page decides CD-Text when the row lacks the
 * CD-Text flag. A device outside the table is described from the capabilities page alone.
 * applyUnidentifiedDefaults gives fixed values to a device left unplaced.
 */
#include "identify/identify.h"

#include <optional>

#include "commands/builders.h"

namespace qo {
namespace {

constexpr uint8_t kCapabilitiesPage = 0x2A;
constexpr uint16_t kCapabilitiesAllocation = 38;
// Only the first 22 bytes of the page are examined, out of 38 requested, which include the 8-byte
// mode parameter header.
constexpr size_t kCapabilitiesUsed = 22;
constexpr uint16_t kProfileDvdRwRestricted = 0x0013;

struct TypeBit {
    int32_t bit;
    Capability cap;
};
constexpr TypeBit kTypeBits[] = {
    {kTypeReadCd, kCapReadCd},         {kTypeWriteCdR, kCapWriteCdR},       {kTypeWriteCdRw, kCapWriteCdRw},
    {kTypeWriteDdcdR, kCapWriteDdcdR}, {kTypeWriteDdcdRw, kCapWriteDdcdRw}, {kTypeReadDvdRom, kCapReadDvdRom},
    {kTypeWriteDvdR, kCapWriteDvdR},   {kTypeWriteDvdRw, kCapWriteDvdRw},   {kTypeBit11, kCapTypeBit11},
    {kTypeBit12, kCapTypeBit12},       {kTypeWriteDvdRam, kCapWriteDvdRam},
};

// Big-endian 16-bit value at the given offset.
uint16_t be16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] << 8 | d[at + 1]); }

// The first 22 bytes of the capabilities page, asked twice as some drives need a second
// request after power-up. Nothing when the page does not fit in what the drive returned.
std::optional<std::array<uint8_t, kCapabilitiesUsed>> readCapabilitiesPage(const CommandRunner& run) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::array<uint8_t, kCapabilitiesAllocation> buf{};
        uint32_t moved = 0;
        // A failed command uses up one of the two attempts just as a short page does.
        if (run(modeSense10(kCapabilitiesPage, kCapabilitiesAllocation), buf, &moved) != 1) continue;
        // The page starts after the 8-byte header plus the block descriptor length in bytes 6-7.
        // With length 0 it sits at 8, and 8+22=30 fits the 38-byte buffer; any descriptor length
        // above 8 does not fit.
        size_t pageAt = 8 + be16(buf, 6);
        if (pageAt + kCapabilitiesUsed > buf.size()) continue;
        std::array<uint8_t, kCapabilitiesUsed> page{};
        std::copy_n(buf.begin() + static_cast<ptrdiff_t>(pageAt), kCapabilitiesUsed, page.begin());
        return page;
    }
    return std::nullopt;
}

// Byte 7 of the page, bit 0x20, is the bit read as CD-Text support.
bool rwInLeadIn(const std::array<uint8_t, kCapabilitiesUsed>& page) { return (page[7] & 0x20) != 0; }

// A current or non-current DVD-RW restricted overwrite profile in the profile list.
bool hasRestrictedOverwriteProfile(const CommandRunner& run) {
    std::array<uint8_t, 256> buf{};
    uint32_t moved = 0;
    if (run(getConfiguration(0, 0, static_cast<uint16_t>(buf.size())), buf, &moved) != 1) return false;
    // The end is clamped to the bytes moved, then to the header's data length plus its own 4
    // bytes. Fewer than 12 bytes cannot hold the header and the first feature header.
    size_t end = std::min<size_t>(moved, buf.size());
    if (end < 12) return false;
    size_t declared = 4 + (size_t(buf[0]) << 24 | size_t(buf[1]) << 16 | size_t(buf[2]) << 8 | buf[3]);
    end = std::min(end, declared);
    if (be16(buf, 8) != 0) return false;  // the profile list is feature 0
    // Byte 11 is feature 0's additional length, and each profile descriptor takes 4 bytes with the
    // profile number first. For example, additional length 8 covers bytes 12-19, which is two
    // profiles.
    size_t listEnd = std::min(end, size_t(12) + buf[11]);
    for (size_t at = 12; at + 4 <= listEnd; at += 4)
        if (be16(buf, at) == kProfileDvdRwRestricted) return true;
    return false;
}

void copyRow(const DriveTableRow& row, DriveEntry& e) {
    // Each type bit in kTypeBits sets or clears its capability; any capability not listed there
    // keeps its earlier value.
    for (const TypeBit& t : kTypeBits) e.capabilities[t.cap] = (row.type & t.bit) ? 1 : 0;
    e.driveClass = row.driveClass;
    e.testRemember = row.testRemember;
    e.feedType = row.feedType;
    e.busType = row.busType;
    e.bugs = row.bugs;
    e.flags = row.flags;
    e.maxReadSpeedCD = row.maxReadSpeedCD;
    // copySpeedList stops at the row's first 0 and zero-fills the rest of the entry's list.
    copySpeedList(row.writeSpeeds, e.writeSpeedsCD);
    copySpeedList(row.rewriteSpeeds, e.rewriteSpeedsCD);
    copySpeedList(row.writeSpeedsDVD, e.writeSpeedsDVD);
    copySpeedList(row.rewriteSpeedsDVD, e.rewriteSpeedsDVD);
    e.maxReadSpeedDVD = row.maxReadSpeedDVD;
    e.readCommand = row.readCommand;
}

// A view straight into the inquiry bytes with INQUIRY's space padding left in; match() compares
// only over the row texts' length, so trailing spaces do not matter.
std::string_view field(const DriveEntry& e, size_t at, size_t n) {
    return {reinterpret_cast<const char*>(e.inquiry.data()) + at, n};
}

}  // namespace

int32_t identifyDevice(const DriveTable& table, DriveEntry& e, const CommandRunner& run) {
    if (const DriveTableRow* row = table.match(field(e, 8, 8), field(e, 16, 16))) {
        copyRow(*row, e);
        // Comes after copyRow, so it adds to the row's type bits instead of being overwritten by
        // them.
        if ((row->type & kTypeWriteDvdR) && hasRestrictedOverwriteProfile(run)) e.capabilities[kCapWriteDvdRw] = 1;
        int32_t cdText = 0;
        // The row's CD-Text flag settles it without a command; otherwise the page decides. A page
        // that cannot be read leaves CD-Text at 0 and still returns 1.
        if (row->flags & kFlagCdText) {
            cdText = 1;
        } else if (auto page = readCapabilitiesPage(run)) {
            cdText = rwInLeadIn(*page) ? 1 : 0;
        }
        e.cdTextRead = e.cdTextWrite = cdText;
        return 1;
    }
    // No row matched. Bugs are cleared before the probe, so no earlier value survives even a
    // kIdentifyNoAnswer return.
    e.bugs = 0;
    auto page = readCapabilitiesPage(run);
    if (!page) return kIdentifyNoAnswer;
    e.capabilities.fill(0);
    e.capabilities[kCapReadCd] = 1;
    // Byte 2, bit 0x08 sets DVD-ROM reading.
    e.capabilities[kCapReadDvdRom] = ((*page)[2] & 0x08) ? 1 : 0;
    // The top three bits of byte 6: 0 gives 60, 1 gives 50, anything else 69.
    switch ((*page)[6] >> 5) {
    case 0: e.feedType = 60; break;
    case 1: e.feedType = 50; break;
    default: e.feedType = 69; break;
    }
    e.readCommand = 0xBE;
    e.driveClass = 0;
    e.cdTextRead = rwInLeadIn(*page) ? 1 : 0;
    e.cdTextWrite = 0;
    return 1;
}

void applyUnidentifiedDefaults(DriveEntry& e) {
    // ATAPI devices get class 2000 and read command 0xBE, others 3100 and 0xD8. A vendor field
    // whose first 7 bytes equal the literal below gets 0x28 on any bus. Speeds are zeroed, but
    // maximum read speeds, feedType, bugs and flags are left as they were.
    const bool atapi = e.busType == kBusAtapi;
    e.driveClass = atapi ? 2000 : 3100;
    e.capabilities.fill(0);
    e.capabilities[kCapReadCd] = 1;
    e.cdTextRead = e.cdTextWrite = 0;
    e.writeSpeedsCD.fill(0);
    e.rewriteSpeedsCD.fill(0);
    e.writeSpeedsDVD.fill(0);
    e.rewriteSpeedsDVD.fill(0);
    if (field(e, 8, 7) == "TOSHIBA")
        e.readCommand = 0x28;
    else
        e.readCommand = atapi ? 0xBE : 0xD8;
}

}  // namespace qo
