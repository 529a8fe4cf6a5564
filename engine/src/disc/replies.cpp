/*
 * Decodes the replies of disc commands into plain values and builds a DiscDescription's tracks
 * from a raw full TOC. Most parsers first trim the reply to the length its own header claims,
 * never past what was received. They signal a short or out-of-range reply by -13, false, an empty
 * string or nullopt, and -20 marks tracks shorter than 150 blocks. applyFullToc decides once
 * whether times and point numbers are BCD, then walks the descriptors session by session,
 * appending tracks and setting each one's length and pregap.
 */
#include "replies.h"

#include <algorithm>

#include "vardo/base/le_record.h"

namespace qo {
namespace {

// The part of a reply that both the header and the transfer vouch for.
std::span<const uint8_t> vouched(std::span<const uint8_t> reply) {
    if (reply.size() < 2) return {};
    // The length in bytes 0-1 excludes itself, so 2 is added; for example, a header of 0x0012 with
    // 40 bytes received vouches for 20.
    return reply.first(std::min<size_t>(vardo::loadBe16(reply.data()) + 2u, reply.size()));
}

// READ SUB-CHANNEL puts its data length in bytes 2-3, after the audio status.
std::span<const uint8_t> vouchedSubChannel(std::span<const uint8_t> reply) {
    if (reply.size() < 4) return {};
    // Here the header is 4 bytes and the length sits in bytes 2-3.
    return reply.first(std::min<size_t>(vardo::loadBe16(reply.data() + 2) + 4u, reply.size()));
}

// For example, fromBcd(0x25) is 25; nibbles above 9 are not checked here.
int fromBcd(int v) { return (v >> 4) * 10 + (v & 0x0F); }
bool inTrackRange(int n) { return n >= 1 && n <= 99; }

}  // namespace

// Uses 75 frames per second and 4500 per minute; for example, 4650 blocks give 1:02:00, or
// 0x010200. Negative counts clamp to 0.
int32_t packedMsf(int32_t blocks) {
    if (blocks < 0) blocks = 0;
    return ((blocks / 4500) << 16) | (((blocks / 75) % 60) << 8) | (blocks % 75);
}

int32_t parseDiscInformation(std::span<const uint8_t> reply, DiscInformation& out) {
    auto r = vouched(reply);
    // An all-zero reply is treated like no answer at all.
    if (r.size() < 20 || std::all_of(r.begin(), r.end(), [](uint8_t b) { return b == 0; })) return -13;
    out.status = r[2] & 0x03;
    out.erasable = (r[2] & 0x10) != 0;
    out.firstTrack = r[3];
    // The high bytes of the session and track counts sit at 9-11 and are used only when the reply
    // reaches them.
    out.sessions = r[4] | (r.size() > 9 ? r[9] << 8 : 0);
    out.firstTrackLastSession = r[5] | (r.size() > 10 ? r[10] << 8 : 0);
    out.lastTrack = r[6] | (r.size() > 11 ? r[11] << 8 : 0);
    out.unrestrictedUse = (r[7] & 0x20) != 0;
    out.leadInMinutes = r[17];
    out.leadInSeconds = r[18];
    out.leadInFrames = r[19];
    // First track, session count and last track must all lie in 1..99.
    if (!inTrackRange(out.firstTrack) || !inTrackRange(out.sessions) || !inTrackRange(out.lastTrack)) return -13;
    return 1;
}

bool parseTrackInformation(std::span<const uint8_t> reply, TrackInformation& out) {
    auto r = vouched(reply);
    if (r.size() < 20) return false;
    out.session = r[3];
    out.trackMode = r[5] & 0x0F;
    out.blank = (r[6] & 0x40) != 0;
    out.packet = (r[6] & 0x20) != 0;
    out.dataMode = r[6] & 0x0F;
    out.nextWritableValid = (r[7] & 0x01) != 0;
    out.start = static_cast<int32_t>(vardo::loadBe32(r.data() + 8));
    out.nextWritable = static_cast<int32_t>(vardo::loadBe32(r.data() + 12));
    out.freeBlocks = static_cast<int32_t>(vardo::loadBe32(r.data() + 16));
    // The track size at bytes 24-27 is read only when the reply holds 28 bytes; otherwise it is 0.
    out.size = r.size() >= 28 ? static_cast<int32_t>(vardo::loadBe32(r.data() + 24)) : 0;
    return true;
}

int32_t parseToc(std::span<const uint8_t> reply, Toc& out) {
    auto r = vouched(reply);
    if (r.size() < 4) return -13;
    out = {};
    out.firstTrack = r[2];
    out.lastTrack = r[3];
    if (!inTrackRange(out.firstTrack) || !inTrackRange(out.lastTrack) || out.lastTrack < out.firstTrack) return -13;
    // Descriptors are 8 bytes from offset 4: control in the low nibble of byte 1, number in byte
    // 2, start LBA at 4-7. 0xAA is the lead-out, and other numbers outside 1..99 are skipped.
    for (size_t off = 4; off + 8 <= r.size(); off += 8) {
        const uint8_t* e = r.data() + off;
        const int32_t lba = static_cast<int32_t>(vardo::loadBe32(e + 4));
        if (e[2] == 0xAA) {
            out.leadOut = lba;
            out.hasLeadOut = true;
        } else if (inTrackRange(e[2])) {
            out.entries.push_back({e[2], e[1] & 0x0F, lba});
        }
    }
    if (out.entries.empty()) return -13;
    return 1;
}

int parseFirstTrackOfLastSession(std::span<const uint8_t> reply) {
    auto r = vouched(reply);
    // Returns byte 6 of the reply, or 0 when fewer than 8 bytes are vouched for.
    return r.size() >= 8 ? r[6] : 0;
}

FullTocResult applyFullToc(std::span<const uint8_t> reply, int32_t format0LeadOut, DiscDescription& d) {
    FullTocResult res;
    auto r = vouched(reply);
    // Descriptors are 11 bytes after a 4-byte header; without even one, res.any stays false and d
    // is left unchanged.
    if (r.size() < 4 + 11) return res;
    const size_t count = (r.size() - 4) / 11;
    auto desc = [&](size_t i) { return r.data() + 4 + 11 * i; };

    // Times are BCD when the last lead-out read as BCD is the format-0 lead-out. Small binary
    // times read the same either way, so a time byte that is no BCD at all settles it.
    bool bcdTimes = false;
    // Only descriptors for points 1..0xA2 take part in the BCD check of bytes 8-10.
    bool allTimesBcd = true;
    bool bcdPoints = true;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = desc(i);
        if (e[3] == 0xA2)
            bcdTimes = msfToLba(fromBcd(e[8]), fromBcd(e[9]), fromBcd(e[10])) == format0LeadOut;
        if (e[3] >= 1 && e[3] <= 0xA2)
            for (int k : {8, 9, 10})
                if ((e[k] & 0x0F) > 9 || (e[k] >> 4) > 9) allTimesBcd = false;
        // Point numbers count as BCD unless some point's low nibble exceeds 9; for example, a
        // binary point 0x0A for track 10 switches every point to binary. 0xA0, 0xB0 and the like
        // have low nibbles of 2 or less and never decide it.
        if ((e[3] & 0x0F) > 9) bcdPoints = false;
    }
    bcdTimes = bcdTimes && allTimesBcd;
    auto time = [&](int m, int s, int f) {
        return bcdTimes ? msfToLba(fromBcd(m), fromBcd(s), fromBcd(f)) : msfToLba(m, s, f);
    };
    auto pointNumber = [&](uint8_t p) { return bcdPoints ? fromBcd(p) : p; };

    res.any = true;
    // Numbering continues from the tracks already in d, so the first track expected is trackCount
    // + 1.
    int expected = d.trackCount + 1;
    int session = 0;
    bool sessionXa = false;
    int32_t sessionLeadOut = -1;
    int sessionFirstIndex = d.trackCount;
    // Sets the length of the session's last track from the session's lead-out. It is true when no
    // session is open or the session added no track, and false when the lead-out is missing or the
    // track comes out under 150 blocks.
    auto closeSession = [&]() -> bool {
        if (session == 0 || d.trackCount == sessionFirstIndex) return true;
        TrackEntry& last = d.tracks[d.trackCount - 1];
        if (sessionLeadOut < 0) return false;
        last.length = sessionLeadOut - last.start;
        return last.length >= 150;
    };

    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = desc(i);
        const uint8_t point = e[3];
        const int adr = e[1] >> 4;
        const int control = e[1] & 0x0F;
        // 0xF0 names the medium of a double-density disc and holds no track.
        if (point == 0x00 || point == 0xA1 || (point >= 0xB1 && point <= 0xB4) || point == 0xC0 || point == 0xC1 ||
            point == 0xF0)
            continue;
        if (point == 0xA0) {
            // The open session is closed before a new one starts: -13 for a missing lead-out, -20
            // for a track that is too short.
            if (!closeSession()) return res.code = sessionLeadOut < 0 ? -13 : -20, res;
            session = e[0];
            res.furtherSession = false;  // only the last session's B0 tells about the disc
            // Byte 9 of the A0 descriptor decides the data mode: 0x14 or 0x20 makes this session's
            // data tracks mode 2, any other value mode 1.
            sessionXa = e[9] == 0x14 || e[9] == 0x20;
            sessionLeadOut = -1;
            sessionFirstIndex = d.trackCount;
            res.highestSession = std::max(res.highestSession, session);
            continue;
        }
        if (point == 0xA2) {
            sessionLeadOut = time(e[8], e[9], e[10]);
            // usedSectors ends as the lead-out of the last session seen.
            d.usedSectors = sessionLeadOut;
            continue;
        }
        if (point == 0xB0) {
            // A B0 whose bytes 4-10 are all zero is ignored; 0xFF in byte 4 means no further
            // session, otherwise bytes 4-6 give its start.
            if (std::any_of(e + 4, e + 11, [](uint8_t b) { return b != 0; })) {
                res.furtherSession = e[4] != 0xFF;
                if (res.furtherSession) res.nextSessionStart = time(e[4], e[5], e[6]);
            }
            continue;
        }
        if (adr == 5) continue;  // skip intervals and other mode-5 pointers carry no track
        const int number = pointNumber(point);
        // Tracks must arrive in unbroken numbering, inside a session and within the table; any
        // break gives -13.
        if (!inTrackRange(number) || number != expected || session == 0 || d.trackCount >= kMaxTrackEntries)
            return res.code = -13, res;
        TrackEntry& t = d.tracks[d.trackCount];
        t = TrackEntry{};
        t.session = session;
        t.start = time(e[8], e[9], e[10]);
        // Control bit 1 is copy permission, bit 0 pre-emphasis, and bit 2 marks data.
        t.copyPermitted = (control >> 1) & 1;
        t.preEmphasis = control & 1;
        t.mode = (control & 0x04) ? (sessionXa ? track_mode::mode2 : track_mode::mode1) : track_mode::audio;
        t.present = true;
        const int index = d.trackCount;
        // The previous track's length is the start difference less this track's pregap. Audio to
        // data takes 225 blocks, data to audio 150, data to data 150, and audio to audio none. For
        // example, audio at 0 followed by data at 20000 leaves the audio track 19775 blocks with
        // pregap 225.
        if (index > sessionFirstIndex) {
            TrackEntry& prev = d.tracks[index - 1];
            prev.length = t.start - prev.start;
            if (t.data() != prev.data()) {
                const int32_t gap = t.data() ? 225 : 150;
                prev.length -= gap;
                d.pregaps[index] = gap;
            } else if (t.data() && prev.data()) {
                prev.length -= 150;
                d.pregaps[index] = 150;
            }
            if (prev.length < 150) return res.code = -20, res;
        } else if (t.data() && index > 0) {
            d.pregaps[index] = 150;
        }
        ++d.trackCount;
        ++expected;
    }
    // The last session is closed the same way, and a table that ends with no tracks gives -13
    // whatever happened before.
    if (!closeSession()) res.code = sessionLeadOut < 0 ? -13 : -20;
    if (d.trackCount == 0) res.code = -13;
    return res;
}

std::optional<DvdPhysical> parseDvdPhysical(std::span<const uint8_t> reply) {
    auto r = vouched(reply);
    if (r.size() < 4 + 16) return std::nullopt;
    const uint8_t* p = r.data() + 4;
    DvdPhysical out;
    // Bits 5-6 of byte 2 hold the layer count minus one, and bit 4 marks the opposite track path.
    out.layers = ((p[2] >> 5) & 0x03) + 1;
    out.oppositePath = (p[2] & 0x10) != 0;
    // Start, end and end of layer 0 are 24-bit fields at bytes 5, 9 and 13 of the structure.
    out.start = static_cast<int32_t>(vardo::loadBe24(p + 5));
    out.end = static_cast<int32_t>(vardo::loadBe24(p + 9));
    out.endLayer0 = static_cast<int32_t>(vardo::loadBe24(p + 13));
    return out;
}

// The code characters a sub-channel field may hold; anything else means the field is not
// what the valid bit claims, and the program would show garbage.
std::string codeField(std::span<const uint8_t> r, size_t offset, size_t length, bool digitsOnly) {
    std::string out(reinterpret_cast<const char*>(r.data() + offset), length);
    for (char c : out) {
        // A catalog must be all digits, while an ISRC may also hold uppercase letters; any other
        // byte, such as a NUL, empties the whole result.
        const bool digit = c >= '0' && c <= '9';
        const bool upper = c >= 'A' && c <= 'Z';
        if (!digit && (digitsOnly || !upper)) return {};
    }
    return out;
}

std::string parseCatalog(std::span<const uint8_t> reply) {
    auto r = vouchedSubChannel(reply);
    // Byte 4 must be format 0x02 and bit 7 of byte 8 must be set; the 13 catalog digits start at
    // byte 9.
    if (r.size() < 9 + 13 || r[4] != 0x02 || !(r[8] & 0x80)) return {};
    return codeField(r, 9, 13, true);
}

std::string parseIsrc(std::span<const uint8_t> reply) {
    auto r = vouchedSubChannel(reply);
    // Byte 4 must be format 0x03 and bit 7 of byte 8 must be set; the 12 ISRC characters start at
    // byte 9.
    if (r.size() < 9 + 12 || r[4] != 0x03 || !(r[8] & 0x80)) return {};
    return codeField(r, 9, 12, false);
}

std::optional<uint8_t> pointF0Minutes(std::span<const uint8_t> reply) {
    if (reply.size() < 4) return std::nullopt;
    // This walk trims by the header length itself and returns byte 4 of the first 11-byte
    // descriptor whose point is 0xF0.
    const size_t length = std::min<size_t>(reply.size(), size_t(vardo::loadBe16(reply.data())) + 2);
    for (size_t at = 4; at + 11 <= length; at += 11)
        if (reply[at + 3] == 0xF0) return reply[at + 4];
    return std::nullopt;
}

std::optional<uint16_t> currentProfile(std::span<const uint8_t> reply) {
    if (reply.size() < 12) return std::nullopt;
    // The data length in bytes 0-3 excludes itself, so 4 is added.
    const size_t length = std::min<size_t>(reply.size(), size_t(vardo::loadBe32(reply.data())) + 4);
    // Feature 0, the profile list, comes first when the listing starts at feature 0.
    if (vardo::loadBe16(reply.data() + 8) != 0) return std::nullopt;
    // Profile descriptors are 4 bytes each, starting at 12 and bounded by the feature's additional
    // length in byte 11; the first one with bit 0 of its byte 2 set is returned.
    const size_t end = std::min<size_t>(length, 12 + size_t(reply[11]));
    for (size_t at = 12; at + 4 <= end; at += 4)
        if (reply[at + 2] & 0x01) return vardo::loadBe16(reply.data() + at);
    return std::nullopt;
}

}  // namespace qo
