// The forms a drive hands out for one sector: the whole raw sector, the READ CD field
// selections, and the sub-channel (Q formatted, raw P-W).
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "medium.h"

namespace qohelper {

// The raw 2352-byte sector of an address inside track `t`; sync, header, EDC and parity
// are made from the stored form. False when the sector cannot be read.
bool rawSector(const Medium& m, const Track& t, int32_t lba, std::span<uint8_t, 2352> out);

// Mode 2 Form 2 when the XA subheader says so.
bool isForm2(std::span<const uint8_t, 2352> raw);

// Sector type codes of READ CD byte 1 bits 2-4.
enum class ExpectedType : uint8_t { Any = 0, CdDa = 1, Mode1 = 2, Mode2 = 3, Form1 = 4, Form2 = 5 };
bool sectorMatches(const Track& t, std::span<const uint8_t, 2352> raw, ExpectedType expected);

// Copies the fields READ CD byte 9 selects (sync 0x80, header codes 0x60, user data 0x10,
// EDC/ECC 0x08, C2 0x06) into `out`; returns the byte count, or -1 for a combination the
// standard calls illegal. With out empty it only counts.
int selectFields(const Track& t, std::span<const uint8_t, 2352> raw, uint8_t byte9, std::span<uint8_t> out);

// Q sub-channel of an address (12 bytes with CRC): position frames, and MCN/ISRC frames in
// their slots of every 100 blocks.
std::array<uint8_t, 12> subchannelQ(const DiscLayout& d, const Track& t, int32_t lba);
// Raw P-W (96 bytes, one bit of each channel per byte).
std::array<uint8_t, 96> subchannelRaw(const DiscLayout& d, const Track& t, int32_t lba);

// Q of a plain position frame (what READ SUB-CHANNEL reports as current position).
std::array<uint8_t, 12> positionQ(const Track& t, int32_t lba);

}  // namespace qohelper
