// A hand-made ISO 9660 image whose directory lies: a record pointing outside the image, names
// that are paths ("../../x", "/ETC/PASSWD"), a duplicate, and a folder that is the root again.
// Its good part is GOOD.TXT and SUB/IN.TXT.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vardo::app::test {

inline constexpr int32_t kHostileBlocks = 300;  // a CD track's shortest length
inline const std::string kGoodText = "hello world\n";
inline const std::string kInnerText = "inner\n";

// Writes v little-endian into bytes 0 to 3 and big-endian into bytes 4 to 7, the both-byte-order
// form ISO 9660 uses for 32-bit fields.
inline void putBoth32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
        p[7 - i] = uint8_t(v >> (8 * i));
    }
}

// The same for 16 bits: little-endian, then big-endian, in four bytes.
inline void putBoth16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// One directory record at `at`; its length.
inline size_t putRecord(uint8_t* at, uint32_t extent, uint32_t size, bool folder, const std::string& name) {
    // A record is a 33-byte fixed part plus the name, padded to an even length: a 10-character
    // name gives 43, rounded up to 44.
    const size_t length = (33 + name.size() + 1) & ~size_t(1);
    std::memset(at, 0, length);
    at[0] = uint8_t(length);
    putBoth32(at + 2, extent);
    putBoth32(at + 10, size);
    // Flag value 2 at byte 25 marks a directory; bytes 28 to 31 hold the volume sequence number
    // and byte 32 the name length.
    at[25] = folder ? 2 : 0;
    putBoth16(at + 28, 1);
    at[32] = uint8_t(name.size());
    std::memcpy(at + 33, name.data(), name.size());
    return length;
}

inline std::vector<uint8_t> hostileIso() {
    std::vector<uint8_t> img(size_t(kHostileBlocks) * 2048, 0);
    auto block = [&](int n) { return &img[size_t(n) * 2048]; };
    // Block 16 holds the primary volume descriptor and block 17 the set terminator (type 255). The
    // root directory record at byte 156 points at block 18.
    uint8_t* pvd = block(16);
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    // Fills the system and volume identifiers with spaces before the volume name goes in at byte
    // 40.
    std::memset(pvd + 8, ' ', 64);
    std::memcpy(pvd + 40, "HOSTILE", 7);
    // Volume space size, set size, sequence number and 2048-byte block size sit at bytes 80, 120,
    // 124 and 128.
    putBoth32(pvd + 80, kHostileBlocks);
    putBoth16(pvd + 120, 1);
    putBoth16(pvd + 124, 1);
    putBoth16(pvd + 128, 2048);
    putRecord(pvd + 156, 18, 2048, true, std::string(1, '\0'));
    std::memcpy(pvd + 813, "2024010212300000", 16);
    pvd[881] = 1;
    uint8_t* term = block(17);
    term[0] = 255;
    std::memcpy(term + 1, "CD001", 5);
    term[6] = 1;
    uint8_t* root = block(18);
    size_t at = 0;
    // Names \0 and \1 are the root's self and parent records. ../../x, /ETC/PASSWD and the second
    // GOOD.TXT share block 19 with the first GOOD.TXT; FAR.TXT starts far past the 300-block
    // image, and LOOP points back at block 18.
    at += putRecord(root + at, 18, 2048, true, std::string(1, '\0'));
    at += putRecord(root + at, 18, 2048, true, std::string(1, '\1'));
    at += putRecord(root + at, 19, uint32_t(kGoodText.size()), false, "GOOD.TXT;1");
    at += putRecord(root + at, 19, uint32_t(kGoodText.size()), false, "../../x");
    at += putRecord(root + at, 5000, 4096, false, "FAR.TXT;1");
    at += putRecord(root + at, 20, 2048, true, "SUB");
    at += putRecord(root + at, 19, uint32_t(kGoodText.size()), false, "GOOD.TXT;1");
    at += putRecord(root + at, 19, uint32_t(kGoodText.size()), false, "/ETC/PASSWD");
    at += putRecord(root + at, 18, 2048, true, "LOOP");
    std::memcpy(block(19), kGoodText.data(), kGoodText.size());
    uint8_t* sub = block(20);
    at = 0;
    at += putRecord(sub + at, 20, 2048, true, std::string(1, '\0'));
    at += putRecord(sub + at, 18, 2048, true, std::string(1, '\1'));
    at += putRecord(sub + at, 21, uint32_t(kInnerText.size()), false, "IN.TXT;1");
    std::memcpy(block(21), kInnerText.data(), kInnerText.size());
    return img;
}

}  // namespace vardo::app::test
