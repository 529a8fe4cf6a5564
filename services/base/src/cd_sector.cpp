/*
 * Completes raw CD sectors: it writes the sync and the BCD address header, computes the EDC
 * checksum and fills both parity families. The lookup tables are built at compile time and shared
 * by every call. fillParity always works on a full 2352-byte layout, so a Mode 2 block is first
 * copied into one whose header is zero.
 */
#include "vardo/base/cd_sector.h"

#include <array>
#include <cstring>

namespace vardo {
namespace {

struct Tables {
    std::array<uint8_t, 256> eccF{};
    std::array<uint8_t, 256> eccB{};
    std::array<uint32_t, 256> edc{};
    constexpr Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            eccF[i] = static_cast<uint8_t>(j);
            eccB[i ^ j] = static_cast<uint8_t>(i);
            uint32_t e = i;
            for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
            edc[i] = e;
        }
    }
};
constexpr Tables kTables;

// One parity family over the 2340 bytes from the header on: P (86 columns of 24) or
// Q (52 diagonals of 43); `dest` receives 2 * majorCount bytes.
void computeParity(const uint8_t* src, size_t majorCount, size_t minorCount, size_t majorMult,
                   size_t minorInc, uint8_t* dest) {
    // Positions wrap modulo size (2064 for P, 2236 for Q), which lets the Q diagonals run past the
    // end and back to the start.
    const size_t size = majorCount * minorCount;
    for (size_t major = 0; major < majorCount; ++major) {
        // Even and odd majors interleave as byte pairs: for Q, major 0 starts at 0 and major 2 at
        // 86, and each steps by 88.
        size_t index = (major >> 1) * majorMult + (major & 1);
        uint8_t a = 0, b = 0;
        for (size_t minor = 0; minor < minorCount; ++minor) {
            uint8_t t = src[index];
            index += minorInc;
            if (index >= size) index -= size;
            a ^= t;
            b ^= t;
            a = kTables.eccF[a];
        }
        a = kTables.eccB[kTables.eccF[a] ^ b];
        dest[major] = a;
        // Each major yields two bytes stored majorCount apart. P fills 172 bytes at 2076..2247 and
        // Q fills 104 bytes at 2248..2351, ending exactly at the sector's end.
        dest[major + majorCount] = static_cast<uint8_t>(a ^ b);
    }
}

// `raw` is a full 2352-byte sector; parity covers bytes 12..2351.
void fillParity(uint8_t* raw) {
    computeParity(raw + 12, 86, 24, 2, 86, raw + 2076);
    computeParity(raw + 12, 52, 43, 86, 88, raw + 2248);
}

void putLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Only values 0..99 fit: 42 gives 0x42.
uint8_t bcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

}  // namespace

uint32_t cdEdc(std::span<const uint8_t> bytes) {
    uint32_t edc = 0;
    for (uint8_t b : bytes) edc = (edc >> 8) ^ kTables.edc[(edc ^ b) & 0xFF];
    return edc;
}

void fillMode1Ecc(std::span<uint8_t, kCdRawSectorBytes> raw) {
    uint8_t* s = raw.data();
    // The EDC covers bytes 0..2063 and is stored at 2064. The 8 bytes after it must be zero before
    // parity is computed, since parity covers them.
    putLe32(s + 2064, cdEdc({s, 2064}));
    std::memset(s + 2068, 0, 8);
    fillParity(s);
}

void fillMode2Form1Ecc(std::span<uint8_t, kCdMode2BlockBytes> block) {
    std::array<uint8_t, kCdRawSectorBytes> raw{};
    uint8_t* b = block.data();
    putLe32(b + 2056, cdEdc({b, 2056}));
    std::memcpy(raw.data() + 16, b, 2060);  // header stays zero for the parity of Mode 2
    fillParity(raw.data());
    // Copies back the 276 parity bytes (2352 - 2076) to follow the EDC.
    std::memcpy(b + 2060, raw.data() + 2076, kCdRawSectorBytes - 2076);
}

void writeRawHeader(std::span<uint8_t, kCdRawSectorBytes> raw, int32_t lba, uint8_t mode) {
    static constexpr uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(raw.data(), kSync, 12);
    // lba 0 gives a = 150, written as 00 minutes, 02 seconds, frame 00.
    int32_t a = lba + 150;
    // For example, lba -151 gives -1, then 449999, written as 99:59:74.
    if (a < 0) a += 450000;  // lead-in addresses wrap, as MMC counts them
    raw[12] = bcd(a / 4500);
    raw[13] = bcd((a / 75) % 60);
    raw[14] = bcd(a % 75);
    raw[15] = mode;
}

}  // namespace vardo
