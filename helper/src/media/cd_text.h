// CD-TEXT packs of the lead-in: made from the texts of a .toc file when a disc is pressed,
// read back into texts when a disc is exported.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qohelper {

struct CdTextItem {
    uint8_t type = 0x80;  // 0x80 title ... 0x86 disc id, 0x8E UPC/EAN (track 0) or ISRC
    uint8_t track = 0;    // 0 = the disc
    std::string text;
};

struct CdTextBlock {
    uint8_t language = 0x09;  // English
    uint8_t charset = 0x00;   // ISO 8859-1
    std::vector<CdTextItem> items;
};

// Names used in .toc files, and back.
std::optional<uint8_t> cdTextTypeFromName(std::string_view name);
std::string_view cdTextTypeName(uint8_t type);

// Packs of block 0 with the size information packs and CRCs; empty when there is no text.
std::vector<uint8_t> encodeCdText(const CdTextBlock& block, int firstTrack, int lastTrack);
// Texts of block 0; packs with a wrong CRC are skipped. nullopt when nothing is usable.
std::optional<CdTextBlock> decodeCdText(std::span<const uint8_t> packs);

// Packs written into a lead-in as R-W sub-channel: 24 six-bit symbols a pack, four packs to
// 96 bytes, appended to `packs`.
void appendPacksFromRw(std::span<const uint8_t> block, std::vector<uint8_t>& packs);
// The lead-in repeats its packs; one round of them, packs with bad CRCs left out, is the
// disc's CD-TEXT.
std::vector<uint8_t> oneRoundOfPacks(const std::vector<uint8_t>& packs);

}  // namespace qohelper
