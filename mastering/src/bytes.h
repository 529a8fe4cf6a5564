// Byte order helpers for the on-disc structures: ISO 9660 and El Torito store numbers
// little-endian, big-endian or both; UDF little-endian.
#pragma once
#include <cstdint>

namespace vardo::mas {

// Writes the low byte first; for example, 0x1234 becomes 34 12.
inline void le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// Writes the high byte first; for example, 0x1234 becomes 12 34.
inline void be16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
// Writes 0x12345678 as 78 56 34 12.
inline void le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Writes 0x12345678 as 12 34 56 78.
inline void be32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void le64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// ISO 9660 "both-byte order": little-endian copy, then big-endian.
inline void both16(uint8_t* p, uint16_t v) {
    // Fills 4 bytes in total at `p`.
    le16(p, v);
    be16(p + 2, v);
}
inline void both32(uint8_t* p, uint32_t v) {
    // Fills 8 bytes in total: the little-endian copy at `p`, then the big-endian copy at `p + 4`.
    le32(p, v);
    be32(p + 4, v);
}
inline uint16_t rdLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t rdLe32(const uint8_t* p) {
    // Each byte is widened to 32 bits before it is shifted, so a top byte of 0x80 or more does not
    // overflow a signed int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t rdBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t rdBe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

}  // namespace vardo::mas
