/*
 * Builds and parses little-endian records. The writer appends to a growing buffer and can later
 * patch a 32-bit value in place. The reader advances through a span; after its first read past the
 * end it stays failed and returns zeros or empty values.
 */
#include "vardo/base/le_record.h"

#include <algorithm>
#include <cstring>

namespace vardo {

void LeWriter::bytes(std::span<const uint8_t> b) { buf_.insert(buf_.end(), b.begin(), b.end()); }

void LeWriter::u16(uint16_t v) {
    u8(uint8_t(v));
    u8(uint8_t(v >> 8));
}

void LeWriter::u32(uint32_t v) {
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
}

void LeWriter::u64(uint64_t v) {
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
}

// Truncates longer text and pads shorter text with pad, so exactly n bytes are always added.
void LeWriter::fixedText(std::string_view text, size_t n, uint8_t pad) {
    size_t len = std::min(text.size(), n);
    buf_.insert(buf_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(len));
    buf_.insert(buf_.end(), n - len, pad);
}

void LeWriter::patchU32(size_t offset, uint32_t v) {
    // An offset that leaves no room for four bytes is ignored.
    if (offset + 4 <= buf_.size()) storeLe32(buf_.data() + offset, v);
}

bool LeReader::take(size_t n) {
    // Compares n with the remaining size rather than adding n to pos_, so a huge n cannot wrap
    // around.
    if (!ok_ || n > data_.size() - pos_) {
        ok_ = false;
        return false;
    }
    return true;
}

uint8_t LeReader::u8() {
    if (!take(1)) return 0;
    return data_[pos_++];
}

uint16_t LeReader::u16() {
    if (!take(2)) return 0;
    uint16_t v = loadLe16(data_.data() + pos_);
    pos_ += 2;
    return v;
}

uint32_t LeReader::u32() {
    if (!take(4)) return 0;
    uint32_t v = loadLe32(data_.data() + pos_);
    pos_ += 4;
    return v;
}

uint64_t LeReader::u64() {
    uint64_t lo = u32();
    uint64_t hi = u32();
    return ok_ ? (lo | (hi << 32)) : 0;
}

std::span<const uint8_t> LeReader::bytes(size_t n) {
    if (!take(n)) return {};
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
}

std::string LeReader::fixedText(size_t n) {
    auto s = bytes(n);
    // Text ends at the first zero byte, or spans all n bytes when there is none.
    auto end = std::find(s.begin(), s.end(), uint8_t{0});
    return std::string(s.begin(), end);
}

}  // namespace vardo
