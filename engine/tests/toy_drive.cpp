/*
 * Answers the engine's MMC commands from a ToyDisc model instead of a real drive. send records
 * every opcode, applies the refusal and no-medium switches, then dispatches on the opcode to one
 * reply builder. Each builder lays its reply out big-endian in a vector, and deliver copies as
 * much as fits the caller's buffer. Failures come from fail as fixed-format sense data. trackEnd,
 * trackOf and trackMode derive track extents and modes from the model for the TOC, track
 * information and reading replies.
 */
#include "toy_drive.h"

#include <algorithm>
#include <cstring>

namespace qo::test {
namespace {

// MMC fields are big-endian: be32 of 0x12345678 stores 12 34 56 78.
void be16(std::vector<uint8_t>& v, size_t at, uint32_t x) { v[at] = uint8_t(x >> 8); v[at + 1] = uint8_t(x); }
void be32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x >> 24); v[at + 1] = uint8_t(x >> 16); v[at + 2] = uint8_t(x >> 8); v[at + 3] = uint8_t(x);
}
// Binary-coded decimal for 0 to 99: 26 becomes 0x26.
uint8_t bcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// Copies only what fits, so a caller asking for a 4-byte header of a longer reply gets those 4
// bytes and transferred 4; the tail of a larger buffer is left untouched.
Reply deliver(const std::vector<uint8_t>& reply, std::span<uint8_t> data) {
    const size_t n = std::min(reply.size(), data.size());
    std::memcpy(data.data(), reply.data(), n);
    Reply r;
    r.transferred = static_cast<uint32_t>(n);
    return r;
}

}  // namespace

// Fixed-format sense (0x70) with the key in byte 2 and ASC/ASCQ in bytes 12 and 13; result is -10
// for every failure.
Reply ToyPort::fail(uint8_t key, uint8_t asc, uint8_t ascq) const {
    Reply r;
    r.result = -10;
    r.sense[0] = 0x70;
    r.sense[2] = key;
    r.sense[12] = asc;
    r.sense[13] = ascq;
    return r;
}

// A track ends where the next track of the same session starts, otherwise at its session's
// lead-out; at() throws when sessionLeadOut has no entry for the track's session.
int32_t ToyPort::trackEnd(size_t i) const {
    const ToyTrack& t = disc_.tracks[i];
    if (i + 1 < disc_.tracks.size() && disc_.tracks[i + 1].session == t.session) return disc_.tracks[i + 1].start;
    return disc_.sessionLeadOut.at(static_cast<size_t>(t.session - 1));
}

int ToyPort::trackMode(size_t i) const {
    const ToyTrack& t = disc_.tracks[i];
    return !t.data ? 0 : t.xa ? 2 : 1;
}

// Ranges are half-open, so a block equal to the next track's start belongs to that track; run-out
// and lead-out blocks belong to none.
std::optional<size_t> ToyPort::trackOf(int32_t lba) const {
    for (size_t i = 0; i < disc_.tracks.size(); ++i)
        if (lba >= disc_.tracks[i].start && lba < trackEnd(i)) return i;
    return std::nullopt;
}

Reply ToyPort::send(const Command& c, std::span<uint8_t> data) {
    // The opcode is logged before the refusal checks, so refused commands still show in opcodes;
    // refusedOpcodes is checked before noMedium.
    opcodes.push_back(c.opcode());
    if (refusedOpcodes.count(c.opcode())) return fail(5, 0x20, 0);
    if (noMedium) return fail(2, 0x3A, 0);
    switch (c.opcode()) {
    case 0x43: return readToc(c, data);
    case 0x51: return discInformation(data);
    case 0x52: return trackInformation(c, data);
    case 0xBE: return readCd(c, data);
    case 0x28: return read10(c, data);
    case 0x42: return subChannel(c, data);
    case 0xAD: return dvdStructure(c, data);
    case 0x46: return configuration(data);
    case 0x25: {
        std::vector<uint8_t> r(8);
        // READ CAPACITY: the last addressable block, freeBlocks - 1, and a 2048-byte block length.
        be32(r, 0, static_cast<uint32_t>(disc_.freeBlocks - 1));
        be32(r, 4, 2048);
        return deliver(r, data);
    }
    // TEST UNIT READY, START STOP UNIT, PREVENT ALLOW MEDIUM REMOVAL and SET CD SPEED succeed with
    // no data.
    case 0x1B: case 0x1E: case 0xBB: case 0x00: return {};
    default: return fail(5, 0x20, 0);
    }
}

Reply ToyPort::readToc(const Command& c, std::span<uint8_t> data) {
    // The format comes from the low nibble of byte 2, or when that is zero from the two top bits
    // of byte 9.
    const uint8_t format = (c.cdb[2] & 0x0F) ? (c.cdb[2] & 0x0F) : (c.cdb[9] >> 6);
    // ATIP is answered before the empty-track check, so a blank disc still reports it.
    if (format == 4) return atip(data);
    if (disc_.tracks.empty()) return fail(5, 0x24, 0);
    if (format == 0) {
        std::vector<uint8_t> r(4);
        r[2] = 1;
        r[3] = static_cast<uint8_t>(disc_.tracks.size());
        // Descriptors are 8 bytes: ADR 1 in the high nibble of byte 1 with control below, track
        // number in byte 2, start block in bytes 4-7; data tracks always carry control 4.
        auto entry = [&](int number, int control, int32_t lba) {
            size_t at = r.size();
            r.resize(at + 8);
            r[at + 1] = static_cast<uint8_t>(0x10 | control);
            r[at + 2] = static_cast<uint8_t>(number);
            be32(r, at + 4, static_cast<uint32_t>(lba));
        };
        for (size_t i = 0; i < disc_.tracks.size(); ++i)
            entry(int(i + 1), disc_.tracks[i].data ? 4 : disc_.tracks[i].control, disc_.tracks[i].start);
        entry(0xAA, 0, disc_.sessionLeadOut.back());
        // The length excludes its own two bytes: two tracks give 4 + 3 × 8 = 28 bytes and a length
        // of 26.
        be16(r, 0, static_cast<uint32_t>(r.size() - 2));
        return deliver(r, data);
    }
    // Multisession reply: byte 3 is the last session, byte 6 and bytes 8-11 the number and start
    // of the first track in the last session.
    if (format == 1) {
        std::vector<uint8_t> r(12);
        be16(r, 0, 10);
        r[2] = 1;
        r[3] = static_cast<uint8_t>(disc_.sessionLeadOut.size());
        const int last = disc_.tracks.back().session;
        for (size_t i = 0; i < disc_.tracks.size(); ++i)
            if (disc_.tracks[i].session == last) {
                r[6] = static_cast<uint8_t>(i + 1);
                be32(r, 8, static_cast<uint32_t>(disc_.tracks[i].start));
                break;
            }
        return deliver(r, data);
    }
    if (format == 2) {
        if (disc_.noFullToc) return fail(5, 0x24, 0);
        // Byte 6 of the command names the session asked for, used only when the disc answers one
        // session at a time.
        return fullToc(c.cdb[6], data);
    }
    if (format == 5) {
        if (disc_.cdText.empty()) return fail(5, 0x24, 0);
        return deliver(disc_.cdText, data);
    }
    return fail(5, 0x24, 0);
}

Reply ToyPort::fullToc(uint8_t askedSession, std::span<uint8_t> data) {
    std::vector<uint8_t> r(4);
    const int sessions = static_cast<int>(disc_.sessionLeadOut.size());
    int from = 1, to = sessions;
    // Asking for session 0 in that mode gives session 1; a session past the last fails with an
    // invalid field.
    if (disc_.fullTocOneSessionAtATime) from = to = std::max<int>(1, askedSession);
    if (from > sessions) return fail(5, 0x24, 0);
    // Blocks go out as MSF after adding 150: block 0 is 0:02:00 and block 4350 is 1:00:00;
    // bcdFullToc turns each part into BCD.
    auto msf = [&](size_t at, int32_t lba) {
        lba += 150;
        int m = lba / 4500, s = (lba / 75) % 60, f = lba % 75;
        r[at] = disc_.bcdFullToc ? bcd(m) : uint8_t(m);
        r[at + 1] = disc_.bcdFullToc ? bcd(s) : uint8_t(s);
        r[at + 2] = disc_.bcdFullToc ? bcd(f) : uint8_t(f);
    };
    // Only numbers below 100 become BCD, so points A0 to F0 keep their binary value.
    auto point = [&](int v) { return disc_.bcdFullToc && v < 100 ? bcd(v) : uint8_t(v); };
    // Descriptors are 11 bytes: session, ADR and control, then POINT in byte 3; callers fill the
    // address fields behind it.
    auto desc = [&](int session, int adrControl, uint8_t p) {
        size_t at = r.size();
        r.resize(at + 11);
        r[at] = static_cast<uint8_t>(session);
        r[at + 1] = static_cast<uint8_t>(adrControl);
        r[at + 3] = p;
        return at;
    };
    // The F0 descriptor goes only into an answer that starts with session 1.
    if (disc_.ddcdPointF0 && from == 1) {
        size_t f0 = desc(1, 0x50, 0xF0);
        r[f0 + 4] = *disc_.ddcdPointF0;
    }
    for (int s = from; s <= to; ++s) {
        int first = 0, last = 0;
        bool xa = false, data = false;
        for (size_t i = 0; i < disc_.tracks.size(); ++i) {
            if (disc_.tracks[i].session != s) continue;
            if (!first) first = int(i + 1);
            last = int(i + 1);
            xa = xa || disc_.tracks[i].xa;
            data = data || disc_.tracks[i].data;
        }
        // A0 carries the session's first track in byte 8 and 0x20 in byte 9 when any of its tracks
        // is XA; A1 carries the last track, A2 the lead-out address.
        size_t a0 = desc(s, 0x10 | (data ? 4 : 0), 0xA0);
        r[a0 + 8] = point(first);
        r[a0 + 9] = xa ? 0x20 : 0x00;
        size_t a1 = desc(s, 0x10, 0xA1);
        r[a1 + 8] = point(last);
        size_t a2 = desc(s, 0x10, 0xA2);
        msf(a2 + 8, disc_.sessionLeadOut[size_t(s - 1)]);
        for (size_t i = 0; i < disc_.tracks.size(); ++i) {
            if (disc_.tracks[i].session != s) continue;
            size_t t = desc(s, 0x10 | (disc_.tracks[i].data ? 4 : disc_.tracks[i].control), point(int(i + 1)));
            msf(t + 8, disc_.tracks[i].start);
        }
        const bool further = s < sessions || disc_.lastSessionOpen;
        if (further) {
            size_t b0 = desc(s, 0x50, 0xB0);
            // For a closed session, last (a 1-based number) used as an index is the next session's
            // first track: with tracks 1 and 2 in session 1, tracks[2] is track 3, and B0 holds
            // its start minus 150. An open last session uses nextSessionStart. 359849 becomes
            // 79:59:74.
            msf(b0 + 4, s < sessions ? disc_.tracks[size_t(last)].start - 150 : disc_.nextSessionStart);
            msf(b0 + 8, 359849);
            r[b0 + 7] = 1;
        }
    }
    be16(r, 0, static_cast<uint32_t>(r.size() - 2));
    r[2] = 1;
    // Byte 3 is the total session count even when only one session is returned.
    r[3] = static_cast<uint8_t>(sessions);
    return deliver(r, data);
}

Reply ToyPort::discInformation(std::span<uint8_t> data) {
    std::vector<uint8_t> r(34);
    be16(r, 0, 32);
    // An appendable disc counts its open session and one open track on top of the recorded ones:
    // two tracks in one session give 2 sessions and 3 tracks. A blank disc reports 1 for both.
    const int sessions = std::max<int>(1, int(disc_.sessionLeadOut.size()) + (disc_.status == 1 ? 1 : 0));
    // Byte 2 holds the status in its low bits, 0x10 for erasable and 0x04 for an incomplete last
    // session when appendable.
    r[2] = static_cast<uint8_t>(disc_.status | (disc_.erasable ? 0x10 : 0) | (disc_.status == 1 ? 0x04 : 0));
    r[3] = 1;
    r[4] = static_cast<uint8_t>(disc_.status == 0 ? 1 : sessions);
    const int tracks = int(disc_.tracks.size()) + (disc_.status == 1 ? 1 : 0);
    r[5] = static_cast<uint8_t>(disc_.status == 0 ? 1 : tracks);
    r[6] = static_cast<uint8_t>(disc_.status == 0 ? 1 : tracks);
    r[7] = 0x20;
    // Bytes 17-19 carry the ATIP lead-in start as M, S, F.
    r[17] = static_cast<uint8_t>(disc_.atipM);
    r[18] = static_cast<uint8_t>(disc_.atipS);
    r[19] = static_cast<uint8_t>(disc_.atipF);
    return deliver(r, data);
}

Reply ToyPort::trackInformation(const Command& c, std::span<uint8_t> data) {
    // Bytes 2-5 are read as a track number; only its low byte goes into byte 2 of the reply.
    const uint32_t number = (uint32_t(c.cdb[2]) << 24) | (uint32_t(c.cdb[3]) << 16) | (uint32_t(c.cdb[4]) << 8) | c.cdb[5];
    std::vector<uint8_t> r(36);
    be16(r, 0, 34);
    r[2] = static_cast<uint8_t>(number);
    const size_t count = disc_.tracks.size();
    if (number >= 1 && number <= count) {
        const size_t i = number - 1;
        const ToyTrack& t = disc_.tracks[i];
        r[3] = static_cast<uint8_t>(t.session);
        // Data tracks report control 4 and data mode 1 or 2; audio tracks their own control and
        // mode 0.
        r[5] = static_cast<uint8_t>(t.data ? 0x04 : t.control);
        r[6] = static_cast<uint8_t>(t.data ? (t.xa ? 2 : 1) : 0);
        be32(r, 8, static_cast<uint32_t>(t.start));
        // A track-at-once track ends with two run-out blocks before the next one's pregap.
        be32(r, 24, static_cast<uint32_t>(trackEnd(i) - t.start));
        return deliver(r, data);
    }
    // The invisible track, asked for as one past the last recorded track on a disc that is not
    // complete or as 0xFF, reports the next writable address twice and the free blocks, with byte
    // 6 = 0x40 and byte 7 = 0x01.
    if ((disc_.status != 2 && number == count + 1) || number == 0xFF) {
        r[3] = static_cast<uint8_t>(disc_.status == 0 ? 1 : disc_.sessionLeadOut.size() + 1);
        r[6] = 0x40;
        r[7] = 0x01;
        be32(r, 8, static_cast<uint32_t>(disc_.nextWritable));
        be32(r, 12, static_cast<uint32_t>(disc_.nextWritable));
        be32(r, 16, static_cast<uint32_t>(disc_.freeBlocks));
        return deliver(r, data);
    }
    return fail(5, 0x24, 0);
}

Reply ToyPort::readCd(const Command& c, std::span<uint8_t> data) {
    // READ CD: start block in bytes 2-5, a 24-bit count in bytes 6-8 and the field selection in
    // byte 9.
    const int32_t lba = static_cast<int32_t>((uint32_t(c.cdb[2]) << 24) | (uint32_t(c.cdb[3]) << 16) | (uint32_t(c.cdb[4]) << 8) | c.cdb[5]);
    const uint32_t count = (uint32_t(c.cdb[6]) << 16) | (uint32_t(c.cdb[7]) << 8) | c.cdb[8];
    const uint8_t selection = c.cdb[9];
    // The whole range is checked before any data is built, so one unreadable block returns no data
    // at all.
    for (uint32_t k = 0; k < count; ++k)
        if (disc_.unreadable.count(lba + int32_t(k))) return fail(3, 0x11, 0);
    std::vector<uint8_t> r;
    for (uint32_t k = 0; k < count; ++k) {
        const int32_t b = lba + int32_t(k);
        auto track = trackOf(b);
        const bool runOut = disc_.runOutBlocks.count(b) > 0;
        // Blocks outside every track are refused unless listed as run-out, and those read as Mode
        // 1.
        if (!track && !runOut) return fail(5, 0x21, 0);
        const int mode = track ? trackMode(*track) : 1;
        // Audio blocks have 2352 sample bytes, Mode 2 2336 and Mode 1 2048; data blocks are zero
        // apart from any userText placed at its offset.
        std::vector<uint8_t> user(mode == 0 ? 2352 : mode == 2 ? 2336 : 2048);
        if (mode == 0) {
            for (size_t i = 0; i < user.size(); ++i) user[i] = disc_.audioByte(b, i);
        } else if (auto it = disc_.userText.find(b); it != disc_.userText.end()) {
            const size_t at = disc_.userTextOffset.count(b) ? disc_.userTextOffset[b] : 0;
            std::memcpy(user.data() + at, it->second.data(), it->second.size());
        }
        // 0xF8 on a data block returns a 2352-byte raw frame holding only the sync bytes and the
        // mode in byte 15, run-out blocks getting their own value there; the user data is not
        // copied into it.
        if (selection == 0xF8 && mode != 0) {
            std::vector<uint8_t> raw(2352);
            raw[0] = 0;
            std::fill(raw.begin() + 1, raw.begin() + 11, 0xFF);
            raw[15] = runOut ? 0xE2 : static_cast<uint8_t>(mode);
            r.insert(r.end(), raw.begin(), raw.end());
        } else if (mode == 0 || selection == 0x10 || selection == 0xF8) {
            // user data only: Mode 2 gives its 2048 Form 1 bytes here
            if (mode == 2) user.resize(2048);
            r.insert(r.end(), user.begin(), user.end());
            if (c.cdb[10] == 0x02) {
                // formatted Q: control in the high nibble of its first byte, ADR 1 below it
                std::vector<uint8_t> q(16, 0);
                const int control = disc_.blockControl.count(b) ? disc_.blockControl[b] : disc_.tracks[*track].control;
                q[0] = static_cast<uint8_t>((control << 4) | 1);
                r.insert(r.end(), q.begin(), q.end());
            }
        } else {
            // Other selections on data blocks return the whole user area, 2336 bytes for Mode 2.
            r.insert(r.end(), user.begin(), user.end());
        }
    }
    return deliver(r, data);
}

Reply ToyPort::read10(const Command& c, std::span<uint8_t> data) {
    const int32_t lba = static_cast<int32_t>((uint32_t(c.cdb[2]) << 24) | (uint32_t(c.cdb[3]) << 16) | (uint32_t(c.cdb[4]) << 8) | c.cdb[5]);
    // READ(10) takes a 16-bit count from bytes 7-8.
    const uint32_t count = (uint32_t(c.cdb[7]) << 8) | c.cdb[8];
    for (uint32_t k = 0; k < count; ++k)
        if (disc_.unreadable.count(lba + int32_t(k)) || !trackOf(lba + int32_t(k))) return fail(3, 0x11, 0);
    // Only readability and track membership are checked; the reply is zeros sized to the whole
    // buffer, whatever the count.
    std::vector<uint8_t> r(data.size(), 0);
    return deliver(r, data);
}

Reply ToyPort::subChannel(const Command& c, std::span<uint8_t> data) {
    // Format 2 asks for the media catalogue number, format 3 for the ISRC of the track named in
    // byte 6; other formats get the 24-byte reply with zeros after the header.
    const uint8_t format = c.cdb[3];
    std::vector<uint8_t> r(24);
    be16(r, 2, 20);
    r[4] = format;
    if (format == 2 && !disc_.mcn.empty()) {
        // 0x80 in byte 8 marks the code as present, followed by up to 13 characters from byte 9;
        // an ISRC below takes up to 12.
        r[8] = 0x80;
        std::memcpy(r.data() + 9, disc_.mcn.data(), std::min<size_t>(13, disc_.mcn.size()));
    } else if (format == 3) {
        const size_t track = c.cdb[6];
        r[6] = static_cast<uint8_t>(track);
        if (track >= 1 && track <= disc_.tracks.size() && !disc_.tracks[track - 1].isrc.empty()) {
            r[8] = 0x80;
            std::memcpy(r.data() + 9, disc_.tracks[track - 1].isrc.data(), std::min<size_t>(12, disc_.tracks[track - 1].isrc.size()));
        }
    }
    return deliver(r, data);
}

Reply ToyPort::dvdStructure(const Command& c, std::span<uint8_t> data) {
    // Non-DVD media fail with sense 5/0x30/0x02.
    if (!disc_.dvd) return fail(5, 0x30, 0x02);
    const uint8_t layer = c.cdb[6];
    std::vector<uint8_t> r(2052);
    be16(r, 0, 2050);
    // Descriptor bytes start at offset 4: byte 2 packs layers minus one in bits 5-6, 0x10 for
    // opposite track path, and 0x01.
    r[4 + 2] = static_cast<uint8_t>(((disc_.dvdLayers - 1) << 5) | (disc_.dvdOpposite ? 0x10 : 0) | 0x01);
    auto be24 = [&](size_t at, int32_t v) { r[at] = uint8_t(v >> 16); r[at + 1] = uint8_t(v >> 8); r[at + 2] = uint8_t(v); };
    // 24-bit start, end and layer 0 end at descriptor offsets 5, 9 and 13; asking for layer 1
    // reports an end 500 blocks beyond dvdEnd.
    be24(4 + 5, disc_.dvdStart);
    be24(4 + 9, layer == 1 ? disc_.dvdEnd + 500 : disc_.dvdEnd);
    be24(4 + 13, disc_.dvdEndLayer0);
    return deliver(r, data);
}

Reply ToyPort::configuration(std::span<uint8_t> data) {
    // Feature 0 lists the profiles this drive knows; the current one carries bit 0.
    const uint16_t profiles[] = {0x001A, 0x0011, 0x0010, 0x000A, 0x0009, 0x0008};
    // An eight-byte header with the current profile in bytes 6-7, then feature 0's four-byte
    // header at byte 8, whose byte 11 is its length.
    std::vector<uint8_t> r(12);
    be16(r, 6, disc_.currentProfile);
    r[10] = 0x03;
    for (uint16_t p : profiles) {
        const size_t at = r.size();
        r.resize(at + 4);
        be16(r, at, p);
        r[at + 2] = p == disc_.currentProfile ? 1 : 0;
    }
    // Six four-byte profiles give an additional length of 24 and a total of 36 bytes, so the data
    // length is 36 - 4 = 32.
    r[11] = static_cast<uint8_t>(r.size() - 12);
    be32(r, 0, static_cast<uint32_t>(r.size() - 4));
    return deliver(r, data);
}

Reply ToyPort::atip(std::span<uint8_t> data) {
    // Refused for DVDs; otherwise byte 4 gets 0x08 when ddcdAtip is set, and bytes 8-10 the
    // lead-in start as M, S, F.
    if (disc_.dvd) return fail(5, 0x24, 0);
    std::vector<uint8_t> r(28);
    be16(r, 0, 26);
    r[4] = disc_.ddcdAtip ? 0x08 : 0x00;
    r[8] = static_cast<uint8_t>(disc_.atipM);
    r[9] = static_cast<uint8_t>(disc_.atipS);
    r[10] = static_cast<uint8_t>(disc_.atipF);
    return deliver(r, data);
}

}  // namespace qo::test
