#include "commands/classify_sense.h"

namespace qo {
namespace {

constexpr uint8_t kWrite10 = 0x2A;

// Drive-class exceptions: errors a class reports that its recordings survive.
bool toleratedByClass(int32_t cls, uint8_t opcode, uint32_t e, uint8_t asc) {
    if (cls == 2300 && asc == 0xBA) return true;
    if (opcode == kWrite10 && e == 0x52100 && (cls == 2400 || cls == 1700)) return true;
    if (e == 0x51002 && (cls == 1500 || cls == 3500)) return true;
    if (opcode == kWrite10 && e == 0x52400 && cls == 1701) return true;
    if (opcode == kWrite10 && e == 0x30C00 && cls == 1060) return true;
    if (opcode == kWrite10 && e == 0x56300 && cls == 1050) return true;
    if (cls == 2104 && (e == 0x30C00 || e == 0x30C08 || e == 0x30C09)) return true;
    if (cls == 1302 && e == 0x52102) return true;
    return false;
}

}  // namespace

int32_t classifySense(int32_t driveClass, uint8_t opcode, const SenseRecord& sense) {
    const uint32_t key = sense[2] & 0x0F;
    const uint8_t asc = sense[12];
    const uint32_t e = key << 16 | uint32_t(asc) << 8 | sense[13];
    if (toleratedByClass(driveClass, opcode, e, asc)) return kSenseTolerated;
    switch (e) {
    case 0x20600:
    case 0x23000:
    case 0x23001:
    case 0x23002:
    case 0x25700:
    case 0x37303:
        return kSenseMediumUnusable;
    case 0x30C00:
    case 0x30C08:
        return kSenseWriteError;
    case 0x30C07:
    case 0x30C09:
    case 0x30C0A:
        return kSenseTolerated;
    case 0x40900:
    case 0x40901:
    case 0x40902:
    case 0x40903:
    case 0x40904:
        return kSenseServo;
    default:
        return kSenseOther;
    }
}

}  // namespace qo
