/*
 * Compares the source and read-back buffers sector by sector and returns the index of the first
 * mismatch; comparedBytes decides how much of each sector counts, so a 2336-byte Mode 2 block is
 * checked only up to the end of its user data. With userDataOnly, such a block is checked in bytes
 * 8 to 2056, skipping its sub-header, whatever its form bit says.
 */
#include "record/verify_compare.h"

#include <algorithm>

namespace qo::record {
namespace {

constexpr size_t kMode2Block = 2336;
constexpr size_t kForm1Compared = 8 + 2048;
constexpr size_t kForm2Compared = 8 + 2324;
constexpr uint8_t kForm2Bit = 0x20;  // sub-header submode byte
constexpr size_t kSubHeader = 8;

size_t comparedBytes(int32_t mode, std::span<const uint8_t> sector) {
    if (mode != 2 || sector.size() != kMode2Block) return sector.size();
    return (sector[2] & kForm2Bit) ? kForm2Compared : kForm1Compared;
}

}  // namespace

int32_t firstDifferentSector(int32_t mode, std::span<const uint8_t> source, std::span<const uint8_t> readBack,
                             int32_t sectors, int32_t size, bool userDataOnly) {
    const auto n = static_cast<size_t>(size);
    for (int32_t i = 0; i < sectors; ++i) {
        const size_t at = size_t(i) * n;
        // A buffer too short to hold all of sector i reports i as differing.
        if (at + n > source.size() || at + n > readBack.size()) return i;
        const auto want = source.subspan(at, n);
        const bool skipSubHeader = userDataOnly && mode == 2 && n == kMode2Block;
        const size_t from = skipSubHeader ? kSubHeader : 0;
        const size_t to = skipSubHeader ? kForm1Compared : comparedBytes(mode, want);
        if (!std::equal(want.begin() + long(from), want.begin() + long(to), readBack.begin() + long(at + from))) return i;
    }
    return -1;
}

}  // namespace qo::record
