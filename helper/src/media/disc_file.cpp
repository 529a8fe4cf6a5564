// The disc file: the layout of a disc, field by field, little-endian (DISC_FORMAT.md).
#include <cstring>

#include <vardo/base/le_record.h>

#include "medium.h"

namespace qohelper {
namespace {

// Eight-byte magic with a trailing zero byte.
constexpr char kMagic[8] = {'Q', 'O', 'D', 'I', 'S', 'C', '1', 0};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kEndMark = 0x4B444F51;  // "QODK"
// 8 blocks of 256 packs of 18 bytes, which is 36864 bytes.
constexpr uint32_t kMaxCdText = 18 * 256 * 8;

}  // namespace

std::vector<uint8_t> encodeDiscFile(const DiscLayout& d) {
    vardo::LeWriter w;
    // decodeDiscFile reads the fields in exactly this order, so any change to one function must be
    // made in the other.
    w.bytes({reinterpret_cast<const uint8_t*>(kMagic), sizeof kMagic});
    w.u32(kVersion);
    w.u8(static_cast<uint8_t>(d.kind));
    w.u8(static_cast<uint8_t>(d.state));
    w.u8(d.layers);
    // Bit 0 is oppositeTrackPath and bit 1 is formatIncomplete.
    w.u8(static_cast<uint8_t>((d.oppositeTrackPath ? 1 : 0) | (d.formatIncomplete ? 2 : 0)));
    w.i32(d.capacity);
    w.i32(d.leadInStart);
    w.i32(d.layer0Blocks);
    w.fixedText(d.mcn, 13);
    // Session and track counts take one byte each; decodeDiscFile rejects counts above 99.
    w.u8(static_cast<uint8_t>(d.sessions.size()));
    for (const auto& s : d.sessions) {
        w.u8(s.number);
        w.u8(s.discType);
        w.i32(s.leadout);
    }
    w.u8(static_cast<uint8_t>(d.tracks.size()));
    for (const auto& t : d.tracks) {
        w.u8(t.number);
        w.u8(t.session);
        w.u8(static_cast<uint8_t>(t.mode));
        // Flag bits 0 to 3, decoded at the same positions.
        w.u8(static_cast<uint8_t>((t.copyPermitted ? 1 : 0) | (t.preEmphasis ? 2 : 0) | (t.fourChannel ? 4 : 0) |
                                  (t.hasSubchannel ? 8 : 0)));
        w.u8(static_cast<uint8_t>(t.storage));
        w.i32(t.pregapStart);
        w.i32(t.start);
        w.i32(t.end);
        w.u64(t.dataOffset);
        w.fixedText(t.isrc, 12);
        w.u8(static_cast<uint8_t>(t.indexes.size()));
        for (int32_t at : t.indexes) w.i32(at);
    }
    // CD-TEXT is stored with a u32 byte-length prefix.
    w.u32(static_cast<uint32_t>(d.cdText.size()));
    w.bytes(d.cdText);
    // The closing mark lets the decoder notice a cut-off file.
    w.u32(kEndMark);
    return w.take();
}

std::optional<DiscLayout> decodeDiscFile(std::span<const uint8_t> bytes, std::string* error) {
    auto bad = [&](const char* why) -> std::optional<DiscLayout> {
        if (error) *error = why;
        return std::nullopt;
    };
    vardo::LeReader r(bytes);
    auto magic = r.bytes(sizeof kMagic);
    if (!r.ok() || std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0) return bad("not a disc file");
    if (r.u32() != kVersion) return bad("disc file version not supported");
    DiscLayout d;
    uint8_t kind = r.u8();
    uint8_t state = r.u8();
    // Kind must lie from 1 to DdcdRw; 0 is rejected.
    if (kind < 1 || kind > static_cast<uint8_t>(MediumKind::DdcdRw)) return bad("unknown medium kind");
    if (state > 2) return bad("unknown disc state");
    d.kind = static_cast<MediumKind>(kind);
    d.state = static_cast<DiscState>(state);
    d.layers = r.u8();
    const uint8_t flags = r.u8();
    d.oppositeTrackPath = (flags & 1) != 0;
    d.formatIncomplete = (flags & 2) != 0;
    d.capacity = r.i32();
    d.leadInStart = r.i32();
    d.layer0Blocks = r.i32();
    d.mcn = r.fixedText(13);
    uint8_t sessions = r.u8();
    if (sessions > 99) return bad("too many sessions");
    // The loop stops once the reader reports failure instead of adding more entries.
    for (int i = 0; i < sessions && r.ok(); ++i) {
        Session s;
        s.number = r.u8();
        s.discType = r.u8();
        s.leadout = r.i32();
        d.sessions.push_back(s);
    }
    uint8_t tracks = r.u8();
    if (tracks > 99) return bad("too many tracks");
    for (int i = 0; i < tracks && r.ok(); ++i) {
        Track t;
        t.number = r.u8();
        t.session = r.u8();
        uint8_t mode = r.u8();
        uint8_t flags = r.u8();
        uint8_t storage = r.u8();
        // Mode 0 to 3 and storage 1 to 3 are accepted.
        if (mode > 3 || storage < 1 || storage > 3) return bad("unknown track mode or storage");
        t.mode = static_cast<TrackMode>(mode);
        t.storage = static_cast<SectorStorage>(storage);
        t.copyPermitted = flags & 1;
        t.preEmphasis = flags & 2;
        t.fourChannel = flags & 4;
        t.hasSubchannel = flags & 8;
        t.pregapStart = r.i32();
        t.start = r.i32();
        t.end = r.i32();
        t.dataOffset = r.u64();
        // Offsets above 2^40 bytes are rejected.
        if (t.dataOffset > (uint64_t(1) << 40)) return bad("track data offset out of range");
        t.isrc = r.fixedText(12);
        uint8_t indexes = r.u8();
        // At most 97 index entries per track.
        if (indexes > 97) return bad("too many indexes");
        for (int k = 0; k < indexes && r.ok(); ++k) t.indexes.push_back(r.i32());
        d.tracks.push_back(std::move(t));
    }
    uint32_t textLength = r.u32();
    // The length must be whole 18-byte packs and no more than kMaxCdText.
    if (textLength > kMaxCdText || textLength % 18 != 0) return bad("CD-TEXT length out of range");
    auto text = r.bytes(textLength);
    d.cdText.assign(text.begin(), text.end());
    // Requires the end mark followed by nothing.
    if (r.u32() != kEndMark || !r.atEnd()) return bad("disc file is truncated or has trailing bytes");
    std::string why;
    // After the fields parse, DiscLayout::validate judges their consistency, and its message is
    // passed on unchanged.
    if (!d.validate(&why)) {
        if (error) *error = why;
        return std::nullopt;
    }
    return d;
}

}  // namespace qohelper
