// The build thread's output: whole sectors into the buffers the reader lends, each in the
// block form of the image (2048 bytes, or an XA Mode 2 block with its subheader).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "sector_handoff.h"

namespace vardo::mas {

namespace submode {
inline constexpr uint8_t kData = 0x08;
inline constexpr uint8_t kEndOfRecord = 0x09;
inline constexpr uint8_t kEndOfFile = 0x89;
}  // namespace submode

class SectorSink {
public:
    SectorSink(SectorHandoff& out, uint32_t blockSize, bool xa) : out_(out), blockSize_(blockSize), xa_(xa) {}

    // One 2048-byte sector.
    void sector(std::span<const uint8_t> data, uint8_t mode);
    void zeros(uint32_t count, uint8_t mode);
    // `bytes` over `sectors` whole sectors, the rest zeros.
    void bytes(std::span<const uint8_t> bytes, uint32_t sectors, uint8_t mode);
    // Zero sectors until `sectors` have been emitted since the image's first sector.
    void padTo(uint64_t sectors, uint8_t mode);

    // Bulk path for file data: room for at least one block, then the blocks filled.
    std::span<uint8_t> room() { return out_.room(); }
    void advance(uint32_t blocks) {
        out_.advance(blocks);
        emitted_ += blocks;
    }
    // Turns a 2048-byte sector into the XA block at `block`.
    void placeXa(uint8_t* block, const uint8_t* data, uint8_t mode) const;

    uint64_t emitted() const { return emitted_; }
    uint32_t blockSize() const { return blockSize_; }
    bool xa() const { return xa_; }

private:
    SectorHandoff& out_;
    const uint32_t blockSize_;
    const bool xa_;
    uint64_t emitted_ = 0;
};

}  // namespace vardo::mas
