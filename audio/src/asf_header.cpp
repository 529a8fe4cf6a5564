/*
 * Checks whether a byte source is an ASF file whose header holds either content encryption object.
 * It compares the first 16 bytes with the header object's identifier. It then walks the child
 * objects that follow the 30-byte header record, each a 16-byte identifier and a 64-bit
 * little-endian size. The walk stops at the header's declared end (clipped to the source size), at
 * its object count, or at kMaxHeaderObjects, whichever comes first.
 */
#include "asf_header.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "vardo/base/le_record.h"

namespace vardo::audio {
namespace {

using Guid = std::array<uint8_t, 16>;
constexpr Guid kHeaderObject{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kContentEncryption{0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11,
                                  0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E};
constexpr Guid kExtendedContentEncryption{0x14, 0xE6, 0x8A, 0x29, 0x22, 0x26, 0x17, 0x4C,
                                          0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C};
constexpr int kMaxHeaderObjects = 1024;

}  // namespace

bool isEncryptedAsf(const ByteSource& bytes) {
    std::array<uint8_t, 30> head{};
    if (bytes.readAt(0, head) != head.size() || !std::equal(kHeaderObject.begin(), kHeaderObject.end(), head.begin()))
        return false;
    // After the 16-byte identifier come the header size and the object count; the two bytes after
    // the count are not read.
    LeReader h(std::span<const uint8_t>(head).subspan(16));
    uint64_t headerEnd = std::min(h.u64(), bytes.size());
    uint32_t objects = h.u32();
    uint64_t pos = head.size();
    for (uint32_t i = 0; i < objects && i < uint32_t(kMaxHeaderObjects) && pos + 24 <= headerEnd; ++i) {
        std::array<uint8_t, 24> obj{};
        if (bytes.readAt(pos, obj) != obj.size()) break;
        Guid id;
        std::copy_n(obj.begin(), 16, id.begin());
        if (id == kContentEncryption || id == kExtendedContentEncryption) return true;
        LeReader r(std::span<const uint8_t>(obj).subspan(16));
        uint64_t size = r.u64();
        // A size under 24 could not move past its own record, and one running beyond headerEnd
        // would leave the header. For example, pos 30, headerEnd 5000 and size 4980 stops the walk
        // with a false result.
        if (size < 24 || size > headerEnd - pos) break;
        pos += size;
    }
    return false;
}

}  // namespace vardo::audio
