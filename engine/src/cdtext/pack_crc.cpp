/*
 * Computes the pack check word as an MSB-first CRC-16 with polynomial 0x1021 and inverts the
 * result. packCrcValid compares it with the big-endian word in pack bytes 16-17.
 */
#include "cdtext.h"

namespace qo::cdtext {

uint16_t packCrc(std::span<const uint8_t> bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= static_cast<uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

bool packCrcValid(std::span<const uint8_t, kPackSize> pack) {
    uint16_t stored = static_cast<uint16_t>((pack[16] << 8) | pack[17]);
    return packCrc(pack.first(16)) == stored;
}

}  // namespace qo::cdtext
