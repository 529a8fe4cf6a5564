/*
 * Turns three line-per-track texts into a CD-TEXT block of character code 0 and spreads a block's
 * packs over lead-in sub-channel sectors. buildBlock splits each text with linesOf, which also
 * converts it to Latin-1. It checks sizes before any pack is written. addTextPacks then lays each
 * kind's strings and their terminators into one byte stream and cuts it into 12-byte pack texts.
 * PackWriter numbers each pack in write order and appends its CRC. The three size-information
 * packs come last, once the per-kind pack counts are known.
 */
#include "cdtext.h"

#include <algorithm>
#include <array>

#include "vardo/base/codepage.h"
#include "vardo/base/le_record.h"

namespace qo::cdtext {
namespace {

// The 36 bytes of size information, at 12 text bytes per pack, fill three packs.
constexpr size_t kSizePacks = 3;

// UTF-8 (or CP932 from an older caller) to the Latin-1 bytes of character code 0.
std::string toLatin1(std::string_view text) {
    const std::string utf8 = vardo::fromStoredText(text);
    const std::u16string wide = vardo::utf8ToUtf16(utf8);
    std::string out;
    out.reserve(wide.size());
    // A character above U+00FF becomes one '?'; one outside the 16-bit range arrives as a
    // surrogate pair and so becomes two.
    for (char16_t c : wide) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    return out;
}

std::vector<std::string> linesOf(std::string_view text) {
    // Anything from the first NUL on is ignored.
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> lines;
    size_t pos = 0;
    // An empty text gives no lines, and a final newline adds no empty line: "a\n" gives one line,
    // while "a\n\nb" gives three, the middle one empty.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Dropping a trailing CR lets CR LF and bare LF endings give the same lines.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(toLatin1(line));
        pos = end + 1;
    }
    return lines;
}

struct PackWriter {
    std::vector<std::array<uint8_t, kPackSize>> packs;

    void add(uint8_t type, uint8_t track, uint8_t charPos, std::span<const uint8_t, kPackTextBytes> text) {
        std::array<uint8_t, kPackSize> p{};
        p[0] = type;
        p[1] = track;
        // The sequence byte is the pack's index across the whole block; buildBlock caps the block
        // at kMaxPacks, so indexes stay within 0..255.
        p[2] = static_cast<uint8_t>(packs.size());
        p[3] = charPos;
        std::copy(text.begin(), text.end(), p.begin() + 4);
        // The CRC covers the 16 bytes before it and is stored high byte first in bytes 16-17,
        // where packCrcValid reads it.
        const uint16_t crc = packCrc(std::span<const uint8_t>(p.data(), 16));
        p[16] = static_cast<uint8_t>(crc >> 8);
        p[17] = static_cast<uint8_t>(crc);
        packs.push_back(p);
    }
};

// Packs of one kind; returns how many were added.
size_t addTextPacks(PackWriter& w, uint8_t type, const std::vector<std::string>& lines) {
    // Each string contributes its bytes plus a zero terminator, tagged with its line index as the
    // track and its offset within the string.
    struct Byte { uint8_t value; uint8_t track; uint8_t posInString; };
    std::vector<Byte> stream;
    for (size_t track = 0; track < lines.size(); ++track) {
        const std::string& s = lines[track];
        for (size_t i = 0; i <= s.size(); ++i) {
            const uint8_t value = i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
            // The offset is capped at 15 so it stays in the low four bits of byte 3; decode reads
            // bits 4-6 of that byte as the block and bit 7 as double-byte.
            stream.push_back({value, static_cast<uint8_t>(track), static_cast<uint8_t>(std::min<size_t>(i, 15))});
        }
    }
    size_t added = 0;
    // Each pack takes its track and offset from its first byte; the last pack is zero-padded.
    // Example: lines "Disc" and "T1" give the 8-byte stream "Disc\0T1\0", so one pack with track 0
    // and offset 0.
    for (size_t off = 0; off < stream.size(); off += kPackTextBytes) {
        std::array<uint8_t, kPackTextBytes> text{};
        for (size_t i = 0; i < kPackTextBytes && off + i < stream.size(); ++i) text[i] = stream[off + i].value;
        w.add(type, stream[off].track, stream[off].posInString, text);
        ++added;
    }
    return added;
}

}  // namespace

BuiltBlock buildBlock(std::string_view titles, std::string_view performers, std::string_view composers) {
    // Packs are written in this order: titles, then performers, then composers.
    const std::array<std::pair<uint8_t, std::vector<std::string>>, 3> kinds{{
        {kTitle, linesOf(titles)}, {kPerformer, linesOf(performers)}, {kComposer, linesOf(composers)}}};
    size_t lastTrack = 0;
    size_t expectedPacks = kSizePacks;
    for (const auto& [type, lines] : kinds) {
        if (lines.empty()) continue;
        // Tracks are numbered 1..99 in one byte; more lines cannot be told apart on the disc.
        if (lines.size() > 100) return {BuildResult::tooLong, {}};
        // Every kind counts its tracks; the disc's last track is the highest any kind names.
        lastTrack = std::max(lastTrack, lines.size() - 1);
        size_t bytes = 0;
        for (const auto& l : lines) bytes += l.size() + 1;
        // Counts the packs addTextPacks will produce, ceil(bytes / 12), so the limit is checked
        // before anything is written.
        expectedPacks += (bytes + kPackTextBytes - 1) / kPackTextBytes;
    }
    // Only the size packs would remain, so no kind had a line.
    if (expectedPacks == kSizePacks) return {BuildResult::empty, {}};
    if (expectedPacks > kMaxPacks) return {BuildResult::tooLong, {}};

    PackWriter w;
    std::array<uint8_t, 16> counts{};
    // Counts are indexed by type minus 0x80: titles go to slot 0, performers to 1, composers to 3
    // and size information to 15. A kind with no lines records 0.
    for (const auto& [type, lines] : kinds) counts[type - 0x80] = static_cast<uint8_t>(addTextPacks(w, type, lines));
    counts[kSizeInfo - 0x80] = kSizePacks;
    // The last sequence number already counts the three size packs, which are added below.
    const uint8_t lastSequence = static_cast<uint8_t>(w.packs.size() + kSizePacks - 1);

    std::array<uint8_t, 36> info{};
    info[0] = 0;  // character code: Latin-1
    info[1] = 1;
    info[2] = static_cast<uint8_t>(lastTrack);
    info[3] = 0;  // no copy protection
    std::copy(counts.begin(), counts.end(), info.begin() + 4);
    info[20] = lastSequence;  // block 0; blocks 1-7 and the language codes stay 0
    // The 36 info bytes go out as three packs whose track byte is 0, 1 and 2; decode finds the
    // character code in the pack with track byte 0.
    for (uint8_t i = 0; i < kSizePacks; ++i)
        w.add(kSizeInfo, i, 0, std::span<const uint8_t, kPackTextBytes>(info.data() + i * kPackTextBytes, kPackTextBytes));

    BuiltBlock out{BuildResult::ok, {}};
    out.block.resize(kHeaderSize + w.packs.size() * kPackSize);
    // The length field counts the packs plus the two header bytes after it; for example, 6 packs
    // give 6 x 18 + 2 = 110. Header bytes 2-3 stay zero from the resize.
    vardo::storeBe16(out.block.data(), static_cast<uint16_t>(w.packs.size() * kPackSize + 2));
    for (size_t i = 0; i < w.packs.size(); ++i)
        std::copy(w.packs[i].begin(), w.packs[i].end(), out.block.begin() + kHeaderSize + i * kPackSize);
    return out;
}

std::vector<uint8_t> leadInSubchannel(std::span<const uint8_t> packs, size_t sectors) {
    constexpr size_t kSectorBytes = 96;
    std::vector<uint8_t> out(sectors * kSectorBytes, 0);
    // Only whole packs enter the cycle. With no whole pack, every sector stays zero.
    const size_t cycle = packs.size() / kPackSize * kPackSize;
    if (cycle == 0) return out;
    size_t pos = 0;
    // Each 3 pack bytes become four 6-bit symbols. Because 18 is a multiple of 3, pos wraps to 0
    // exactly at a pack boundary after the last pack.
    for (size_t s = 0; s < out.size(); s += 4) {
        const uint8_t b0 = packs[pos], b1 = packs[pos + 1], b2 = packs[pos + 2];
        out[s] = b0 >> 2;
        out[s + 1] = static_cast<uint8_t>(((b0 & 0x03) << 4) | (b1 >> 4));
        out[s + 2] = static_cast<uint8_t>(((b1 & 0x0F) << 2) | (b2 >> 6));
        out[s + 3] = b2 & 0x3F;
        pos = (pos + 3) % cycle;
    }
    return out;
}

}  // namespace qo::cdtext
