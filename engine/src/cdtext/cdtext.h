// CD-TEXT: the block as READ TOC format 5 returns it (4-byte header, then 18-byte packs),
// decoding it into the program's per-track texts, building it from them, and spreading it
// over the lead-in's R-W sub-channel for recorders that take the lead-in from the host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qo::cdtext {

inline constexpr size_t kPackSize = 18;
inline constexpr size_t kPackTextBytes = 12;
inline constexpr size_t kHeaderSize = 4;
// Sequence numbers and pack counts are single bytes, so one block holds at most 256 packs.
inline constexpr size_t kMaxPacks = 256;
inline constexpr uint8_t kTitle = 0x80;
inline constexpr uint8_t kPerformer = 0x81;
inline constexpr uint8_t kComposer = 0x83;
inline constexpr uint8_t kSizeInfo = 0x8F;
// The largest text one kind can produce: every text byte of a full block, each Latin-1 byte
// widened to at most two UTF-8 bytes, plus a CR LF per string and the terminator.
inline constexpr size_t kMaxTextBytes = 8192;

// CRC-16, polynomial 0x1021, initial value 0, inverted: the check word of every pack.
uint16_t packCrc(std::span<const uint8_t> sixteenBytes);
bool packCrcValid(std::span<const uint8_t, kPackSize> pack);

// The packs of a READ TOC format 5 reply, checked against the reply's own size: the header's
// data length may claim more than was transferred, and a trailing partial pack is ignored.
// Returns nullopt when the reply holds no packs.
std::optional<std::span<const uint8_t>> packsOf(std::span<const uint8_t> reply);

// The program's text for one pack type: the disc's string, CR LF, then one string per track
// 1..trackCount, each ended by CR LF. A string of a single TAB repeats the previous string.
// Character code 0 (Latin-1) and ASCII are widened to UTF-8; the Japanese code is read as CP932.
std::string decodeText(std::span<const uint8_t> reply, uint8_t packType, int trackCount);

enum class BuildResult { ok, empty, tooLong };
struct BuiltBlock {
    BuildResult result = BuildResult::empty;
    std::vector<uint8_t> block;  // READ TOC format 5 form, header included; empty unless ok
};
// Builds a block of character code 0 from the three texts (UTF-8, lines ended by CR LF or LF;
// characters outside Latin-1 become '?'). Empty when no text has a line.
BuiltBlock buildBlock(std::string_view titles, std::string_view performers, std::string_view composers);

// The lead-in's R-W sub-channel: the packs repeated cyclically, each 3 bytes spread over four
// 6-bit symbols, 96 symbols (four packs) per sector; `sectors` sectors of 96 bytes.
std::vector<uint8_t> leadInSubchannel(std::span<const uint8_t> packs, size_t sectors);

}  // namespace qo::cdtext
