/*
 * Builds and parses CD-TEXT packs of 18 bytes: type, track, sequence number, character position,
 * twelve text bytes and a CRC over the first sixteen. encodeCdText joins each type's per-track
 * strings with NUL terminators, cuts them into twelve-byte packs and ends with three 0x8F
 * size-information packs. decodeCdText rebuilds the strings by splitting pack text at each NUL and
 * advancing the track after each one. appendPacksFromRw and oneRoundOfPacks turn raw lead-in R-W
 * sub-channel into the pack list that decodeCdText reads.
 */
#include "cd_text.h"

#include <algorithm>
#include <array>
#include <map>

#include "cd_math.h"

namespace qohelper {
namespace {

// decodeCdText drops packs whose type is not listed here.
constexpr std::array<std::pair<uint8_t, std::string_view>, 8> kTypes{{
    {0x80, "TITLE"}, {0x81, "PERFORMER"}, {0x82, "SONGWRITER"}, {0x83, "COMPOSER"},
    {0x84, "ARRANGER"}, {0x85, "MESSAGE"}, {0x86, "DISC_ID"}, {0x8E, "UPC_EAN"},
}};

constexpr size_t kPackSize = 18;
constexpr size_t kMaxPacksPerBlock = 253;  // three more go to the size information

void putCrc(uint8_t* pack) {
    uint16_t crc = subchannelCrc(std::span<const uint8_t>(pack, 16));
    pack[16] = static_cast<uint8_t>(crc >> 8);
    pack[17] = static_cast<uint8_t>(crc);
}

}  // namespace

std::optional<uint8_t> cdTextTypeFromName(std::string_view name) {
    // ISRC shares 0x8E with UPC_EAN, and cdTextTypeName maps 0x8E back only to UPC_EAN, so the
    // name ISRC does not round-trip.
    if (name == "ISRC") return 0x8E;
    for (const auto& [type, n] : kTypes)
        if (n == name) return type;
    return std::nullopt;
}

std::string_view cdTextTypeName(uint8_t type) {
    for (const auto& [t, n] : kTypes)
        if (t == type) return n;
    return {};
}

std::vector<uint8_t> encodeCdText(const CdTextBlock& block, int firstTrack, int lastTrack) {
    std::vector<uint8_t> out;
    // Pack count of each type 0x80 to 0x8F, which becomes bytes 4 to 19 of the size information.
    std::array<uint8_t, 16> packsPerType{};
    uint8_t seq = 0;
    for (uint8_t type = 0x80; type <= 0x8E; ++type) {
        // Every track from 0 to the last gets a string once any of them has one.
        std::map<int, std::string> byTrack;
        for (const auto& it : block.items)
            if (it.type == type && it.track <= lastTrack) byTrack[it.track] = it.text;
        if (byTrack.empty()) continue;
        std::vector<std::pair<int, char>> chars;  // (track, byte) with NUL terminators
        for (int tr = 0; tr <= lastTrack; ++tr) {
            // Tracks 1 to firstTrack-1 are skipped and track 0 is the disc. operator[] creates
            // empty strings for tracks without text, so such a track adds only a NUL.
            if (tr > 0 && tr < firstTrack) continue;
            for (char c : byTrack[tr]) chars.emplace_back(tr, c);
            chars.emplace_back(tr, '\0');
        }
        size_t pos = 0;
        while (pos < chars.size()) {
            // Reaching 253 text packs rejects the whole text with an empty result, the same as
            // having no text.
            if (out.size() / kPackSize >= kMaxPacksPerBlock) return {};
            std::array<uint8_t, kPackSize> p{};
            int track = chars[pos].first;
            size_t before = 0;
            // Counts the characters of the same track before pos. For example, if track 2's string
            // starts at index 5, the pack at pos 12 gets 7; the value is capped at 15 in byte 3.
            for (size_t k = pos; k > 0 && chars[k - 1].first == track; --k) ++before;
            p[0] = type;
            p[1] = static_cast<uint8_t>(track);
            p[2] = seq++;
            p[3] = static_cast<uint8_t>(before > 15 ? 15 : before);
            // The last pack of a type is zero-padded past the end of the characters.
            for (int k = 0; k < 12; ++k) p[4 + k] = pos + k < chars.size() ? static_cast<uint8_t>(chars[pos + k].second) : 0;
            pos += 12;
            putCrc(p.data());
            out.insert(out.end(), p.begin(), p.end());
            ++packsPerType[type - 0x80];
        }
    }
    if (out.empty()) return out;
    // The three size packs themselves are counted under 0x8F.
    packsPerType[0x0F] = 3;
    std::array<uint8_t, 36> size{};
    size[0] = block.charset;
    size[1] = static_cast<uint8_t>(firstTrack);
    size[2] = static_cast<uint8_t>(lastTrack);
    size[3] = 0;
    for (int i = 0; i < 16; ++i) size[4 + i] = packsPerType[i];
    // seq now equals the number of text packs N. The size packs take N, N+1 and N+2, so this byte
    // is the last sequence number.
    size[20] = static_cast<uint8_t>(seq + 2);
    // Byte 28 lands in pack k=2 at p[8]; decodeCdText reads it back from the same place.
    size[28] = block.language;
    for (int k = 0; k < 3; ++k) {
        std::array<uint8_t, kPackSize> p{};
        p[0] = 0x8F;
        p[1] = static_cast<uint8_t>(k);
        p[2] = seq++;
        for (int i = 0; i < 12; ++i) p[4 + i] = size[k * 12 + i];
        putCrc(p.data());
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

std::optional<CdTextBlock> decodeCdText(std::span<const uint8_t> packs) {
    CdTextBlock block;
    std::map<uint8_t, std::vector<std::pair<uint8_t, std::string>>> byType;
    std::map<uint8_t, std::pair<int, std::string>> current;  // type -> (track, text so far)
    for (size_t off = 0; off + kPackSize <= packs.size(); off += kPackSize) {
        const uint8_t* p = packs.data() + off;
        uint16_t crc = subchannelCrc(std::span<const uint8_t>(p, 16));
        if (p[16] != static_cast<uint8_t>(crc >> 8) || p[17] != static_cast<uint8_t>(crc)) continue;
        uint8_t type = p[0];
        // Bits 4 to 6 of byte 3 are the block number; only block 0 is kept.
        if (((p[3] >> 4) & 7) != 0) continue;  // other language blocks
        if (type == 0x8F) {
            if (p[1] == 0) block.charset = p[4];
            if (p[1] == 2) block.language = p[4 + 4];
            continue;
        }
        if (cdTextTypeName(type).empty()) continue;
        // Only the first pack of a type sets the starting track. After that, the track follows
        // from counting NULs, so the track bytes of later packs are ignored.
        auto& [track, text] = current.try_emplace(type, p[1] & 0x7F, std::string()).first->second;
        for (int k = 0; k < 12; ++k) {
            char c = static_cast<char>(p[4 + k]);
            if (c == '\0') {
                // Text left at the end of the data without a closing NUL is never stored.
                byType[type].emplace_back(static_cast<uint8_t>(track), text);
                text.clear();
                ++track;
            } else {
                text.push_back(c);
            }
        }
    }
    for (auto& [type, list] : byType)
        for (auto& [track, text] : list)
            if (!text.empty()) block.items.push_back({type, track, text});
    if (block.items.empty()) return std::nullopt;
    return block;
}

void appendPacksFromRw(std::span<const uint8_t> block, std::vector<uint8_t>& packs) {
    for (size_t p = 0; p + 24 <= block.size(); p += 24) {
        uint8_t pack[18];
        for (size_t i = 0; i < 6; ++i) {
            const uint8_t* s = &block[p + i * 4];
            // Four six-bit symbols (24 bits) pack into three bytes, and six groups give one
            // 18-byte pack. Only the low six bits of each input byte count; for example, 3F 3F 3F
            // 3F gives FF FF FF.
            pack[i * 3] = static_cast<uint8_t>((s[0] & 0x3F) << 2 | (s[1] & 0x3F) >> 4);
            pack[i * 3 + 1] = static_cast<uint8_t>((s[1] & 0x0F) << 4 | (s[2] & 0x3F) >> 2);
            pack[i * 3 + 2] = static_cast<uint8_t>((s[2] & 0x03) << 6 | (s[3] & 0x3F));
        }
        packs.insert(packs.end(), pack, pack + 18);
    }
}

std::vector<uint8_t> oneRoundOfPacks(const std::vector<uint8_t>& packs) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at + 18 <= packs.size(); at += 18) {
        // Reading stops when the first pack appears again, which marks the start of the next
        // repetition.
        if (at > 0 && std::equal(packs.begin(), packs.begin() + 18, packs.begin() + at)) break;
        uint16_t crc = subchannelCrc(std::span(packs).subspan(at, 16));
        // A pack is kept when its stored CRC matches either the inverse or the plain value of
        // subchannelCrc; otherwise it is skipped.
        if (packs[at + 16] != uint8_t(~crc >> 8) || packs[at + 17] != uint8_t(~crc)) {
            if (packs[at + 16] != uint8_t(crc >> 8) || packs[at + 17] != uint8_t(crc)) continue;
        }
        out.insert(out.end(), packs.begin() + at, packs.begin() + at + 18);
        // Output is capped at 8 blocks of 256 packs, the same limit as the disc file's CD-TEXT
        // length.
        if (out.size() >= 18 * 256 * 8) break;
    }
    return out;
}

}  // namespace qohelper
