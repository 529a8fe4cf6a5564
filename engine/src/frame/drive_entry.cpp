/*
 * Turns a device's INQUIRY data into a display name and maps a drive entry to a kind code.
 * `driveKind` picks one code by capability priority. `driveKindEx` also builds a mask with one bit
 * per present capability, and its priority order differs: DVD-RW outranks DVD-R there, and the two
 * type bits give 79 and 77 instead of 9 and 8.
 */
#include "frame/drive_entry.h"

#include <unistd.h>

namespace qo {

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// INQUIRY strings are ASCII by standard; anything else would make the name invalid UTF-8.
char printable(uint8_t c) { return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?'; }

// Blanks are collapsed across fields too, because the check looks at the output so far. A field is
// always closed by exactly one blank; for example, "ACME    " becomes "ACME ".
void appendCollapsed(std::string& out, std::span<const uint8_t> field) {
    for (uint8_t b : field) {
        char c = printable(b);
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    if (out.empty() || out.back() != ' ') out += ' ';
}

}  // namespace

std::string driveNameFromInquiry(std::span<const uint8_t> inquiry) {
    // A reply shorter than 36 bytes yields an empty name.
    if (inquiry.size() < kInquiryLength) return {};
    std::string name;
    // Vendor at bytes 8-15, product at 16-31, revision at 32-35. A revision of "1.0 " becomes
    // "1.0_".
    appendCollapsed(name, inquiry.subspan(8, 8));
    appendCollapsed(name, inquiry.subspan(16, 16));
    for (uint8_t b : inquiry.subspan(32, 4)) name += b == ' ' ? '_' : printable(b);
    return name;
}

int32_t driveKind(const DriveEntry& e) {
    switch (e.deviceType) {
    case 0: return 14;
    case 1: return 87;
    case 4: return 15;
    case 8: return 11;
    // Only type 5 goes on to the capability checks below; types other than 0, 1, 4 and 8 give 16.
    case 5: break;
    default: return 16;
    }
    if (e.has(kCapWriteCdRw) || e.has(kCapWriteDdcdRw)) return 6;
    if (e.has(kCapWriteCdR) || e.has(kCapWriteDdcdR)) return 5;
    if (e.has(kCapWriteDvdR)) return 8;
    if (e.has(kCapWriteDvdRw)) return 9;
    if (e.has(kCapTypeBit11)) return 8;
    if (e.has(kCapTypeBit12)) return 9;
    if (e.has(kCapWriteDvdRam)) return 10;
    if (e.has(kCapReadDvdRom)) return 7;
    return 4;
}

int32_t driveKindEx(const DriveEntry& e, int32_t* capabilityBits) {
    // A device other than type 5 reports no capability bits.
    if (e.deviceType != 5) {
        if (capabilityBits) *capabilityBits = 0;
        return driveKind(e);
    }
    struct Step {
        Capability cap;
        int32_t bit;
        int32_t kind;  // 0: the bit alone
    };
    // Each present capability adds its bit, and the first one in this order with a non-zero kind
    // sets the kind. A drive with CD-R and DVD-ROM, for example, gives bits 0x102 and kind 5. Read
    // CD only adds 0x1, so a drive with nothing else stays kind 4.
    static constexpr Step kSteps[] = {
        {kCapWriteCdRw, 0x4, 6},    {kCapWriteCdR, 0x2, 5},     {kCapReadCd, 0x1, 0},
        {kCapWriteDdcdRw, 0x40, 6}, {kCapWriteDdcdR, 0x20, 5},  {kCapWriteDvdRw, 0x400, 9},
        {kCapWriteDvdR, 0x200, 8},  {kCapTypeBit12, 0x1000, 79}, {kCapTypeBit11, 0x800, 77},
        {kCapReadDvdRom, 0x100, 7}, {kCapWriteDvdRam, 0x10000, 10},
    };
    int32_t kind = 4;
    int32_t bits = 0;
    for (const Step& s : kSteps) {
        if (!e.has(s.cap)) continue;
        bits |= s.bit;
        if (kind == 4 && s.kind != 0) kind = s.kind;
    }
    if (capabilityBits) *capabilityBits = bits;
    return kind;
}

}  // namespace qo
