/*
 * Emits whole sectors into the buffers lent through `SectorHandoff`. Each sector is either copied
 * as 2048 bytes or expanded by `placeXa` into an XA block. `zeros`, `padTo` and `bytes` all go
 * through `sector`. `advance` keeps `emitted_` in step, so `padTo` can pad to a position counted
 * from the image's first sector.
 */
#include "sector_sink.h"

#include <algorithm>
#include <cstring>

#include "vardo/base/cd_sector.h"

namespace vardo::mas {
namespace {
constexpr size_t kSector = 2048;
}

void SectorSink::placeXa(uint8_t* block, const uint8_t* data, uint8_t mode) const {
    uint8_t full[kCdMode2BlockBytes];
    // The submode byte is written at offsets 2 and 6 of the subheader; the other subheader bytes
    // stay zero.
    const uint8_t sub[8] = {0, 0, mode, 0, 0, 0, mode, 0};
    std::memcpy(full, sub, 8);
    std::memcpy(full + 8, data, kSector);
    // The recorder does not generate the error correction of a Mode 2 block written from
    // the host: without it the sector reads back as damaged.
    fillMode2Form1Ecc(std::span<uint8_t, kCdMode2BlockBytes>(full, kCdMode2BlockBytes));
    // Only the first `blockSize_` bytes of the built Mode 2 block reach the output.
    std::memcpy(block, full, blockSize_);
}

void SectorSink::sector(std::span<const uint8_t> data, uint8_t mode) {
    // `room` always yields space for at least one block, so one sector always fits.
    std::span<uint8_t> room = out_.room();
    if (xa_) placeXa(room.data(), data.data(), mode);
    else std::memcpy(room.data(), data.data(), kSector);
    advance(1);
}

void SectorSink::zeros(uint32_t count, uint8_t mode) {
    static const uint8_t kZeros[kSector] = {};
    for (uint32_t i = 0; i < count; ++i) sector(kZeros, mode);
}

void SectorSink::padTo(uint64_t sectors, uint8_t mode) {
    while (emitted_ < sectors) zeros(1, mode);
}

void SectorSink::bytes(std::span<const uint8_t> data, uint32_t sectors, uint8_t mode) {
    uint8_t one[kSector];
    for (uint32_t s = 0; s < sectors; ++s) {
        size_t from = static_cast<size_t>(s) * kSector;
        // Example: 5000 bytes over 3 sectors gives 2048, 2048, then 904 bytes plus zero fill; a
        // fourth sector would get n = 0 and be all zeros.
        size_t n = from < data.size() ? std::min(kSector, data.size() - from) : 0;
        std::memset(one, 0, kSector);
        if (n) std::memcpy(one, data.data() + from, n);
        sector(one, mode);
    }
}

}  // namespace vardo::mas
