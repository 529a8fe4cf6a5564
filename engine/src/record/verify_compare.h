// What a verify pass compares of a sector read back with the sector the source holds.
#pragma once
#include <cstdint>
#include <span>

namespace qo::record {

// The first of `sectors` sectors of `size` bytes that differs, or -1. Mode 2 blocks (2336
// bytes: sub-header, user data, EDC/ECC) are compared in their sub-header and user data only
// (2056 bytes for Form 1, 2332 for Form 2 as the sub-header says): the drive makes the EDC and
// ECC, which the source need not hold. Other sectors are compared whole. `userDataOnly`: the
// drive made the sub-headers of the Form 1 blocks, and only their user data is compared.
int32_t firstDifferentSector(int32_t mode, std::span<const uint8_t> source, std::span<const uint8_t> readBack,
                             int32_t sectors, int32_t size, bool userDataOnly = false);

}  // namespace qo::record
