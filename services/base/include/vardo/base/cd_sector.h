// CD-ROM sector error detection and correction (EDC and the Reed-Solomon P and Q parity of
// ECMA-130), shared by the mastering engine, the device engine and the emulated drives, so
// that every producer of sectors agrees byte for byte.
#pragma once
#include <cstdint>
#include <span>

namespace vardo {

inline constexpr size_t kCdRawSectorBytes = 2352;
inline constexpr size_t kCdMode2BlockBytes = 2336;   // a raw sector without sync and header

// CRC-32 of ECMA-130 (polynomial 0x8001801B, bit-reflected, initial value 0).
uint32_t cdEdc(std::span<const uint8_t> bytes);

// Fills EDC, zero bytes and P/Q parity of a raw Mode 1 sector whose sync, header and 2048
// user bytes are already in place.
void fillMode1Ecc(std::span<uint8_t, kCdRawSectorBytes> raw);

// Fills EDC and P/Q parity of a Mode 2 Form 1 block (subheader, its copy and 2048 user bytes
// already in place). The parity of Mode 2 is computed with a zero header, so a block can be
// finished before its address is known.
void fillMode2Form1Ecc(std::span<uint8_t, kCdMode2BlockBytes> block);

// Writes sync, BCD header (address + 150 as minutes, seconds, frames) and mode byte.
void writeRawHeader(std::span<uint8_t, kCdRawSectorBytes> raw, int32_t lba, uint8_t mode);

}  // namespace vardo
