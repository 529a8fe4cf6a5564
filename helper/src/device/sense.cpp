/*
 * Packs a Sense into the 18-byte fixed-format sense block a device returns for REQUEST SENSE or a
 * check condition.
 */
#include "sense.h"

namespace qohelper {

std::array<uint8_t, 18> fixedSense(const Sense& s) {
    std::array<uint8_t, 18> b{};
    b[0] = static_cast<uint8_t>(0x70 | (s.infoValid ? 0x80 : 0));
    b[2] = static_cast<uint8_t>((s.key & 0x0F) | (s.filemark ? 0x80 : 0) | (s.eom ? 0x40 : 0) | (s.ili ? 0x20 : 0));
    // A negative info goes out as its two's-complement bit pattern, so -1 becomes FF FF FF FF; the
    // bytes are written even without infoValid.
    uint32_t info = static_cast<uint32_t>(s.info);
    b[3] = static_cast<uint8_t>(info >> 24);
    b[4] = static_cast<uint8_t>(info >> 16);
    b[5] = static_cast<uint8_t>(info >> 8);
    b[6] = static_cast<uint8_t>(info);
    // Additional sense length: 10 bytes follow byte 7, for 18 in all.
    b[7] = 10;
    b[12] = s.asc;
    b[13] = s.ascq;
    if (s.progressValid) {
        b[15] = 0x80;
        b[16] = static_cast<uint8_t>(s.progress >> 8);
        b[17] = static_cast<uint8_t>(s.progress);
    }
    return b;
}

}  // namespace qohelper
