/*
 * Reads one kind of text back out of a stored CD-TEXT reply. packsOf checks the reply against its
 * own size. characterCode takes the code from the first size-information pack of block 0, and
 * stringsOf splits the wanted type's packs into strings at each terminator. decodeText then writes
 * the disc string and one string per track in UTF-8, each ended by CR LF. It pads missing strings
 * with empty ones and expands TAB repeats.
 */
#include "cdtext.h"

#include <algorithm>

#include "vardo/base/codepage.h"
#include "vardo/base/le_record.h"

namespace qo::cdtext {
namespace {

constexpr uint8_t kCharCodeJapanese = 0x80;

// The block number sits in bits 4-6 of byte 3, and bit 7 marks double-byte text.
uint8_t blockOf(const uint8_t* pack) { return (pack[3] >> 4) & 0x07; }
bool doubleByte(const uint8_t* pack) { return (pack[3] & 0x80) != 0; }

std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // Bytes 0x80-0xFF become two UTF-8 bytes; for example, 0xE9 becomes C3 A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

uint8_t characterCode(std::span<const uint8_t> packs) {
    for (size_t off = 0; off + kPackSize <= packs.size(); off += kPackSize) {
        const uint8_t* p = packs.data() + off;
        // Only the first size pack (track byte 0) carries the character code in its first text
        // byte. A block without one is read as code 0.
        if (p[0] == kSizeInfo && p[1] == 0 && blockOf(p) == 0) return p[4];
    }
    return 0;
}

// Strings of one pack type in block 0, in pack order. Only packs of the wanted type take part:
// a block whose titles run short must not lend the performers' strings to the last tracks.
std::vector<std::string> stringsOf(std::span<const uint8_t> packs, uint8_t packType) {
    std::vector<std::string> strings;
    std::string current;
    bool any = false;
    for (size_t off = 0; off + kPackSize <= packs.size(); off += kPackSize) {
        const uint8_t* p = packs.data() + off;
        if (p[0] != packType || blockOf(p) != 0) continue;
        any = true;
        const size_t step = doubleByte(p) ? 2 : 1;
        // In double-byte text, characters are 2 bytes and a terminator is two zero bytes; in
        // single-byte text, one zero byte ends a string.
        for (size_t i = 0; i + step <= kPackTextBytes; i += step) {
            const uint8_t* c = p + 4 + i;
            const bool terminator = step == 2 ? (c[0] == 0 && c[1] == 0) : c[0] == 0;
            if (terminator) {
                // The zero padding at the end of a type's last pack pushes empty strings after the
                // real ones.
                strings.push_back(std::move(current));
                current.clear();
            } else {
                current.append(reinterpret_cast<const char*>(c), step);
            }
        }
    }
    // Text still open after the last pack is kept as a final string without its terminator.
    if (any && !current.empty()) strings.push_back(std::move(current));
    return strings;
}

}  // namespace

std::optional<std::span<const uint8_t>> packsOf(std::span<const uint8_t> reply) {
    if (reply.size() < kHeaderSize) return std::nullopt;
    const size_t dataLength = vardo::loadBe16(reply.data());
    // A length of 2 or less covers only the header's two reserved bytes, so there are no packs.
    if (dataLength <= 2) return std::nullopt;
    const size_t claimed = dataLength + 2;
    const size_t usable = std::min(claimed, reply.size()) - kHeaderSize;
    const size_t whole = usable / kPackSize * kPackSize;
    if (whole == 0) return std::nullopt;
    // Capped at kMaxPacks packs even if more arrived.
    return reply.subspan(kHeaderSize, std::min(whole, kMaxPacks * kPackSize));
}

std::string decodeText(std::span<const uint8_t> reply, uint8_t packType, int trackCount) {
    auto packs = packsOf(reply);
    if (!packs) return {};
    const uint8_t code = characterCode(*packs);
    auto strings = stringsOf(*packs, packType);
    if (strings.empty()) return {};
    auto toUtf8 = [code](const std::string& s) {
        return code == kCharCodeJapanese ? vardo::fromStoredText(s) : latin1ToUtf8(s);
    };
    // A negative track count leaves only the disc's string; anything above 99 is limited to 99
    // tracks.
    const int tracks = std::clamp(trackCount, 0, 99);
    std::string out;
    std::string previous;
    for (int i = 0; i <= tracks; ++i) {
        std::string s = static_cast<size_t>(i) < strings.size() ? strings[i] : std::string();
        // The repeat copies the previous raw string before conversion; a TAB as the disc's string
        // becomes empty.
        if (s == "\t") s = previous;
        previous = s;
        out += toUtf8(s);
        out += "\r\n";
    }
    return out;
}

}  // namespace qo::cdtext
