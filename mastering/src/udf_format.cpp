/*
 * Encodes the raw fields of UDF descriptors: the 16-byte tag with its CRC and checksum, compressed
 * Unicode strings and d-strings, entity identifiers, charsets, timestamps and allocation
 * descriptors. Callers fill the descriptor body first and call `putTag` last, because the CRC
 * covers the bytes after the tag and the checksum covers the finished tag.
 */
#include "udf_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>

#include "bytes.h"
#include "iso_names.h"

namespace vardo::mas::udf {

uint16_t crc(std::span<const uint8_t> bytes) {
    // CRC-CCITT, polynomial 0x1021, initial value 0.
    static const auto table = [] {
        // Each table entry is its byte placed in the high bits and run through eight shift-and-xor
        // steps.
        std::array<uint16_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i << 8);
            for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[i] = c;
        }
        return t;
    }();
    uint16_t c = 0;
    // Table step: the byte is combined with the high byte of the running value, most significant
    // bits first.
    for (uint8_t b : bytes) c = static_cast<uint16_t>((c << 8) ^ table[((c >> 8) ^ b) & 0xFF]);
    return c;
}

void putTag(uint8_t* d, uint16_t id, uint32_t location, size_t length) {
    le16(d, id);
    le16(d + 2, 2);  // descriptor version
    d[5] = 0;
    le16(d + 6, 1);  // serial number
    // The CRC covers everything after the 16-byte tag, so `length` must be at least 16; e.g.
    // length 512 gives a CRC over 496 bytes.
    const size_t crcLength = length - 16;
    le16(d + 8, crc({d + 16, crcLength}));
    le16(d + 10, static_cast<uint16_t>(crcLength));
    le32(d + 12, location);
    // The checksum is the byte sum of tag bytes 0 to 15 without byte 4 itself, so it must come
    // after every other tag field is set.
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4) sum = static_cast<uint8_t>(sum + d[i]);
    d[4] = sum;
}

std::vector<uint8_t> dchars(std::string_view text, size_t maxBytes) {
    std::u16string t = toUtf16(text);
    const bool wide = std::any_of(t.begin(), t.end(), [](char16_t c) { return c > 0xFF; });
    // Example with maxBytes 254: wide text keeps up to 126 characters, byte-wide text up to 253,
    // one byte being left for the compression byte.
    const size_t maxChars = wide ? (maxBytes - 1) / 2 : maxBytes - 1;
    if (t.size() > maxChars) {
        t.resize(maxChars);
        // A truncation can leave a high surrogate without its pair; it is dropped.
        if (!t.empty() && t.back() >= 0xD800 && t.back() <= 0xDBFF) t.pop_back();
    }
    std::vector<uint8_t> out;
    out.reserve(1 + t.size() * (wide ? 2 : 1));
    out.push_back(wide ? 16 : 8);
    for (char16_t c : t) {
        // In the 16-bit form each UTF-16 unit is stored high byte first.
        if (wide) out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c));
    }
    return out;
}

void putDstring(uint8_t* field, size_t size, std::string_view text) {
    std::memset(field, 0, size);
    if (text.empty()) return;
    // The characters take at most size - 1 bytes because the last byte holds their count; empty
    // text leaves the whole field, length included, at zero.
    std::vector<uint8_t> d = dchars(text, size - 1);
    std::memcpy(field, d.data(), d.size());
    field[size - 1] = static_cast<uint8_t>(d.size());
}

void putRegid(uint8_t* field, std::string_view id, std::span<const uint8_t> suffix) {
    std::memset(field, 0, 32);
    // The identifier is cut at 23 bytes and starts at byte 1, leaving the flags byte 0 at zero.
    std::memcpy(field + 1, id.data(), std::min<size_t>(id.size(), 23));
    if (!suffix.empty()) std::memcpy(field + 24, suffix.data(), std::min<size_t>(suffix.size(), 8));
}

void putRevisionRegid(uint8_t* field, std::string_view id) {
    // The revision is stored low byte first: 0x0102 becomes 02 01.
    const uint8_t suffix[2] = {static_cast<uint8_t>(kRevision), static_cast<uint8_t>(kRevision >> 8)};
    putRegid(field, id, suffix);
}

void putDomainRegid(uint8_t* field) {
    // Domain flags 3: hard and soft write protection, as for read-only media.
    const uint8_t suffix[3] = {static_cast<uint8_t>(kRevision), static_cast<uint8_t>(kRevision >> 8), 3};
    putRegid(field, "*OSTA UDF Compliant", suffix);
}

void putImplementationRegid(uint8_t* field) { putRegid(field, "*Quelto"); }

void putCharspec(uint8_t* field) {
    std::memset(field, 0, 64);
    const char kName[] = "OSTA Compressed Unicode";
    // The name is copied without its terminating NUL, and byte 0 stays zero.
    std::memcpy(field + 1, kName, sizeof kName - 1);
}

void putTimestamp(uint8_t* field, uint64_t fileTime) {
    constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;
    int64_t units = static_cast<int64_t>(fileTime) - kUnixEpochAsFileTime;
    // Floor division: units = -5 gives seconds = -1 and rest = 9999995 rather than 0 and -5.
    int64_t seconds = units / 10000000, rest = units % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The local offset in minutes, clamped to ±1440, goes into the low 12 bits with type 1 in the
    // top nibble; e.g. +60 minutes becomes 0x103C.
    const int16_t offset = static_cast<int16_t>(std::clamp<long>(tm.tm_gmtoff / 60, -1440, 1440));
    le16(field, static_cast<uint16_t>((1u << 12) | (static_cast<uint16_t>(offset) & 0x0FFF)));
    le16(field + 2, static_cast<uint16_t>(std::clamp(tm.tm_year + 1900, 1, 9999)));
    field[4] = static_cast<uint8_t>(tm.tm_mon + 1);
    field[5] = static_cast<uint8_t>(tm.tm_mday);
    field[6] = static_cast<uint8_t>(tm.tm_hour);
    field[7] = static_cast<uint8_t>(tm.tm_min);
    field[8] = static_cast<uint8_t>(tm.tm_sec);
    // A rest of 1234567 units gives 12 centiseconds.
    field[9] = static_cast<uint8_t>(rest / 100000);  // centiseconds
    field[10] = 0;
    field[11] = 0;
}

void putLongAd(uint8_t* field, uint32_t length, uint32_t block, uint16_t partition) {
    // Bytes 10 to 15 of the long allocation descriptor stay zero.
    std::memset(field, 0, 16);
    le32(field, length);
    le32(field + 4, block);
    le16(field + 8, partition);
}

void putShortAd(uint8_t* field, uint32_t length, uint32_t position) {
    le32(field, length);
    le32(field + 4, position);
}

}  // namespace vardo::mas::udf
