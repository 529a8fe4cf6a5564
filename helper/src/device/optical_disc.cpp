// What the drive tells about the disc: capacity, TOC, disc and track information,
// sub-channel, DVD structures, and audio play with its head position.
#include <algorithm>

#include <vardo/base/le_record.h>

#include "cd_math.h"
#include "optical_device.h"
#include "sector_forms.h"

namespace qohelper {

using vardo::loadBe16;
using vardo::loadBe32;
using vardo::storeBe16;
using vardo::storeBe32;

namespace {

// Fills four bytes: a zero then minute, second and frame in MSF form; otherwise the big-endian
// LBA, with a negative LBA stored as its two's complement.
void putAddress(uint8_t* p, int32_t lba, bool msf) {
    if (msf) {
        Msf t = lbaToMsf(lba);
        p[0] = 0;
        p[1] = t.m;
        p[2] = t.s;
        p[3] = t.f;
    } else {
        storeBe32(p, static_cast<uint32_t>(lba));
    }
}

// Binary unless BCD is asked for; fullToc codes its times and track numbers through this.
uint8_t code(uint8_t v, bool bcd) { return bcd ? toBcd(v) : v; }

}  // namespace

CommandResult OpticalDevice::readCapacity(CommandIo& io) {
    const DiscLayout& d = medium_->layout();
    io.dataIn.assign(8, 0);
    int32_t used = d.usedBlocks();
    // The last block's address is the used count less one: 1000 used blocks report 999, and an
    // empty disc reports 0. The block length is always 2048.
    storeBe32(&io.dataIn[0], static_cast<uint32_t>(used > 0 ? used - 1 : 0));
    storeBe32(&io.dataIn[4], 2048);
    return {};
}

// `track` is the first track to list, and 0xAA asks for the lead-out alone; a number above the
// last track clears ok. Callers must ensure the disc has tracks. Track 0 lists all.
std::vector<uint8_t> OpticalDevice::tocFormat0(bool msf, uint8_t track, bool& ok) const {
    const DiscLayout& d = medium_->layout();
    std::vector<uint8_t> out(4, 0);
    const Track& first = d.tracks.front();
    const Track& last = d.tracks.back();
    ok = track == 0xAA || track <= last.number;
    out[2] = first.number;
    out[3] = last.number;
    for (const auto& t : d.tracks) {
        if (track == 0xAA || t.number < track) continue;
        uint8_t e[8] = {0, static_cast<uint8_t>(0x10 | t.control()), t.number, 0, 0, 0, 0, 0};
        putAddress(e + 4, t.start, msf);
        out.insert(out.end(), e, e + 8);
    }
    uint8_t e[8] = {0, static_cast<uint8_t>(0x10 | last.control()), 0xAA, 0, 0, 0, 0, 0};
    putAddress(e + 4, d.sessions.back().leadout, msf);
    out.insert(out.end(), e, e + 8);
    // The length field excludes its own two bytes: tracks 2 and 3 of a 3-track disc plus the
    // lead-out give 4 + 24 − 2 = 26.
    storeBe16(&out[0], static_cast<uint16_t>(out.size() - 2));
    return out;
}

// Emits 11-byte descriptors per session from fromSession on. Each listed session must own at least
// one track, since first and last are dereferenced.
std::vector<uint8_t> OpticalDevice::fullToc(uint8_t fromSession, bool bcd) const {
    const DiscLayout& d = medium_->layout();
    std::vector<uint8_t> out(4, 0);
    out[2] = 1;
    out[3] = d.sessions.back().number;
    auto add = [&](uint8_t session, uint8_t adrCtl, uint8_t point, Msf at, Msf p, uint8_t zero = 0) {
        uint8_t e[11] = {session, adrCtl, 0, point, code(at.m, bcd), code(at.s, bcd), code(at.f, bcd), zero,
                         code(p.m, bcd), code(p.s, bcd), code(p.f, bcd)};
        out.insert(out.end(), e, e + 11);
    };
    const bool recordable = isRecordable(d.kind);
    const int32_t lastLeadout = std::max(d.capacity, d.usedBlocks());
    for (const auto& s : d.sessions) {
        if (s.number < fromSession) continue;
        const Track* first = nullptr;
        const Track* last = nullptr;
        for (const auto& t : d.tracks)
            if (t.session == s.number) {
                if (!first) first = &t;
                last = &t;
            }
        add(s.number, static_cast<uint8_t>(0x10 | first->control()), 0xA0, {}, {first->number, s.discType, 0});
        // A0 and A1 carry track numbers, which follow the same coding as the times.
        out[out.size() - 3] = code(first->number, bcd);
        // The disc type is written back uncoded: add would have BCD-coded it, turning 0x20 into
        // 0x32.
        out[out.size() - 2] = s.discType;
        add(s.number, static_cast<uint8_t>(0x10 | last->control()), 0xA1, {}, {last->number, 0, 0});
        out[out.size() - 3] = code(last->number, bcd);
        // A2 gives the session's lead-out start.
        add(s.number, static_cast<uint8_t>(0x10 | last->control()), 0xA2, {}, lbaToMsf(s.leadout));
        for (const auto& t : d.tracks)
            if (t.session == s.number) add(s.number, static_cast<uint8_t>(0x10 | t.control()), code(t.number, bcd), {}, lbaToMsf(t.start));
        // B0 appears when a later session follows or the disc is still appendable. Its second time
        // is the larger of capacity and used blocks, and its eighth byte is set to 2.
        const bool more = s.number < d.sessions.back().number || d.state == DiscState::Appendable;
        if (more) {
            // Next program area after this session's lead-out and the next lead-in.
            int32_t next = s.leadout + sessionGap(s.number) - 150;
            add(s.number, 0x50, 0xB0, lbaToMsf(next), lbaToMsf(lastLeadout), 2);
        }
        // C0 appears only in session 1 of recordable kinds and carries the lead-in start as its
        // last three bytes.
        if (s.number == 1 && recordable) {
            Msf li = lbaToMsf(d.leadInStart);
            add(1, 0x50, 0xC0, {0xA0, 0, 0}, li);
        }
        if (s.number == 1 && isDdcd(d.kind)) {
            // A double-density disc names its medium in POINT 0xF0's minute, uncoded: 0x10
            // DDCD-R, 0x20 DDCD-RW.
            add(1, 0x50, 0xF0, {}, {});
            // In an 11-byte descriptor, out.size() − 7 is byte 4, the first time's minute.
            out[out.size() - 7] = d.kind == MediumKind::DdcdR ? 0x10 : 0x20;
        }
    }
    storeBe16(&out[0], static_cast<uint16_t>(out.size() - 2));
    return out;
}

CommandResult OpticalDevice::readToc(CommandIo& io) {
    const uint8_t* c = io.cdb.data();
    const bool msf = c[1] & 0x02;
    uint8_t format = c[2] & 0x0F;
    // Older drives take the format from the top bits of the control byte.
    if (format == 0 && (c[9] & 0xC0)) format = c[9] >> 6;
    const DiscLayout& d = medium_->layout();
    // Non-CD media answer only formats 0 and 1.
    if (!isCd(d.kind) && format != 0 && format != 1) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    // Format 4 is answered before the empty-track check, so a blank recordable disc returns it;
    // the answer is 28 bytes with a length of 26.
    if (format == 4) {
        if (!isRecordable(d.kind) || !config_.writesCd) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
        std::vector<uint8_t> out(28, 0);
        storeBe16(&out[0], 26);
        out[4] = 0x50 | 0x04;  // writing power, reference speed
        if (isDdcd(d.kind)) out[4] |= 0x08;
        out[5] = 0x40;         // unrestricted use
        // Byte 6 sets 0x40 only for CD-RW; 0x80 and 0x04 are set for every recordable kind.
        out[6] = static_cast<uint8_t>(0x80 | (d.kind == MediumKind::CdRw ? 0x40 : 0x00) | 0x04);
        // The lead-in start goes in bytes 8–10 and the capacity, as the last possible lead-out, in
        // bytes 12–14.
        Msf li = lbaToMsf(d.leadInStart), lo = lbaToMsf(d.capacity);
        out[8] = li.m, out[9] = li.s, out[10] = li.f;
        out[12] = lo.m, out[13] = lo.s, out[14] = lo.f;
        io.dataIn = std::move(out);
        return {};
    }
    // A withheld vendor layout answers with its own result before the other formats are tried.
    if (auto withheld = vendorTocWithheld(format)) return *withheld;
    if (d.tracks.empty()) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    switch (format) {
    case 0: {
        bool ok = false;
        auto out = tocFormat0(msf, c[6], ok);
        if (!ok) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
        io.dataIn = std::move(out);
        return {};
    }
    // Format 1 describes the first track of the last session; that session is assumed to own a
    // track.
    case 1: {
        std::vector<uint8_t> out(12, 0);
        storeBe16(&out[0], 10);
        out[2] = 1;
        out[3] = d.sessions.back().number;
        const Track* first = nullptr;
        for (const auto& t : d.tracks)
            if (t.session == d.sessions.back().number) {
                first = &t;
                break;
            }
        out[5] = static_cast<uint8_t>(0x10 | first->control());
        out[6] = first->number;
        putAddress(&out[8], first->start, msf);
        io.dataIn = std::move(out);
        return {};
    }
    case 2:
        // c[6] is the first session wanted: 0 is treated as 1, and anything past the last session
        // is refused.
        if (c[6] > d.sessions.back().number) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
        io.dataIn = fullToc(std::max<uint8_t>(c[6], 1), config_.tocBcd);
        return {};
    // CD-Text packs are appended raw; with none, the reply is the 4-byte header with a length of
    // 2.
    case 5: {
        std::vector<uint8_t> out(4, 0);
        out.insert(out.end(), d.cdText.begin(), d.cdText.end());
        storeBe16(&out[0], static_cast<uint16_t>(out.size() - 2));
        io.dataIn = std::move(out);
        return {};
    }
    default:
        return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    }
}

CommandResult OpticalDevice::readDiscInformation(CommandIo& io) {
    if ((io.cdb[1] & 0x07) != 0) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    const DiscLayout& d = medium_->layout();
    std::vector<uint8_t> out(34, 0);
    storeBe16(&out[0], 32);
    const uint8_t status = static_cast<uint8_t>(d.state);
    // Blank maps to 0, appendable to 1 and anything else to 3; the state's own value fills the low
    // bits.
    const uint8_t lastState = d.state == DiscState::Blank ? 0 : d.state == DiscState::Appendable ? 1 : 3;
    out[2] = static_cast<uint8_t>((isErasable(d.kind) ? 0x10 : 0) | (lastState << 2) | status);
    out[3] = 1;
    // An unclosed disc counts its next, still-empty session: 2 written sessions report 3 while
    // appendable and 2 once closed. lastTrack counts its invisible track the same way.
    const uint8_t sessions = static_cast<uint8_t>(d.sessions.size() + (d.state != DiscState::Closed ? 1 : 0));
    out[4] = sessions;
    const uint8_t lastTrack = static_cast<uint8_t>(d.tracks.size() + (d.state != DiscState::Closed ? 1 : 0));
    uint8_t firstInLast = lastTrack;
    // When the disc is not closed, the first track of the last session is the invisible track
    // itself.
    if (d.state == DiscState::Closed)
        for (const auto& t : d.tracks)
            if (t.session == d.sessions.back().number) {
                firstInLast = t.number;
                break;
            }
    out[5] = firstInLast;
    out[6] = lastTrack;
    out[7] = static_cast<uint8_t>(0x20 | backgroundFormatStatus());  // unrestricted use
    out[8] = d.sessions.empty() ? 0x00 : d.sessions.front().discType;
    if (isCd(d.kind) && d.state != DiscState::Closed) {
        // An appendable disc reports the next lead-in as the next writable address less 150 and
        // 4500: 20000 gives 15350.
        int32_t leadIn = d.state == DiscState::Blank ? d.leadInStart : d.nextWritable() - 150 - 4500;
        Msf li = lbaToMsf(leadIn), lo = lbaToMsf(d.capacity);
        out[17] = li.m, out[18] = li.s, out[19] = li.f;
        out[21] = lo.m, out[22] = lo.s, out[23] = lo.f;
    } else {
        // Closed discs and non-CD media get 0xFF in bytes 16–23.
        std::fill(out.begin() + 16, out.begin() + 24, 0xFF);
    }
    io.dataIn = std::move(out);
    return {};
}

// Address type 0 looks up by LBA, 1 by track number and 2 by session.
CommandResult OpticalDevice::readTrackInformation(CommandIo& io) {
    const uint8_t* c = io.cdb.data();
    const uint8_t type = c[1] & 0x03;
    const uint32_t number = loadBe32(c + 2);
    const DiscLayout& d = medium_->layout();
    const bool open = d.state != DiscState::Closed;
    // Tracks of the session being written answer as recorded; the one still open as blank.
    const uint32_t invisible = static_cast<uint32_t>(d.tracks.size() + rec_.tracks.size() + (rec_.trackOpen ? 0 : 1));
    const Track* t = nullptr;
    bool blank = false;
    const int32_t nwa = writableAddress();
    auto pending = [&](auto match) -> const Track* {
        // An open track is the last entry of rec_.tracks and is skipped, so it answers through the
        // blank path.
        for (size_t i = 0; i + (rec_.trackOpen ? 1 : 0) < rec_.tracks.size(); ++i)
            if (match(rec_.tracks[i])) return &rec_.tracks[i];
        return nullptr;
    };
    if (type == 0) {
        t = d.trackAt(static_cast<int32_t>(number));
        if (!t) t = pending([&](const Track& p) { return int32_t(number) >= p.pregapStart && int32_t(number) < p.end; });
        // On an unclosed disc, an LBA at or past the next writable address falls in the invisible
        // track.
        blank = !t && open && static_cast<int32_t>(number) >= nwa;
        if (!t && !blank) return {Outcome::CheckCondition, sense::kLbaOutOfRange};
    } else if (type == 1) {
        // 0xFF names the invisible track; on a closed disc it matches nothing and is refused.
        if (number == 0xFF || (open && number == invisible)) blank = open;
        else if (number >= 1 && number <= d.tracks.size()) t = &d.tracks[number - 1];
        else t = pending([&](const Track& p) { return p.number == number; });
        if (!t && !blank) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    } else if (type == 2) {
        for (const auto& tr : d.tracks)
            if (tr.session == number) {
                t = &tr;
                break;
            }
        // Session numbers name their first track; the session just after the last answers blank on
        // an open disc.
        if (!t) blank = open && number == d.sessions.size() + 1;
        if (!t && !blank) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    } else {
        return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    }
    std::vector<uint8_t> out(36, 0);
    storeBe16(&out[0], 34);
    if (blank) {
        out[2] = static_cast<uint8_t>(invisible);
        out[3] = static_cast<uint8_t>(d.sessions.size() + 1);
        out[5] = 0x04;
        out[6] = 0x40 | 0x0F;  // blank, data mode unknown
        out[7] = 0x01;         // next writable address valid
        const int32_t trackStart = rec_.trackOpen ? rec_.tracks.back().start : nwa;
        const auto free = static_cast<uint32_t>(std::max(0, d.capacity - nwa));
        storeBe32(&out[8], static_cast<uint32_t>(trackStart));
        storeBe32(&out[12], static_cast<uint32_t>(nwa));
        storeBe32(&out[16], free);
        // The free blocks plus those already written into the open track: a start of 1000, a next
        // writable address of 1500 and a capacity of 360000 give 358500 free and a size of 359000.
        storeBe32(&out[24], free + static_cast<uint32_t>(nwa - trackStart));
    } else {
        out[2] = t->number;
        out[3] = t->session;
        out[5] = t->control();
        // Audio tracks report 0x0F, Mode 1 reports 0x01 and every other mode reports 0x02.
        out[6] = t->mode == TrackMode::Audio ? 0x0F : t->mode == TrackMode::Mode1 ? 0x01 : 0x02;
        storeBe32(&out[8], static_cast<uint32_t>(t->start));
        storeBe32(&out[24], static_cast<uint32_t>(t->length()));
        storeBe32(&out[28], static_cast<uint32_t>(t->end - 1));
        out[7] = 0x02;  // last recorded address valid
    }
    io.dataIn = std::move(out);
    return {};
}

// Advances and stores the head position: with timeScale 1, two seconds after the start the head is
// playFrom_ + 150. Reaching playTo_ stops play with the head on the last block.
int32_t OpticalDevice::playPosition() {
    if (!playing_) return headPosition_;
    int32_t pos;
    if (config_.timeScale > 0) {
        auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - playStarted_).count();
        pos = playFrom_ + static_cast<int32_t>(elapsed * 75.0 / config_.timeScale);
    } else {
        // Unthrottled, the head moves one block per look so that pollers see every index.
        pos = headPosition_ + 1;
    }
    if (pos >= playTo_) {
        playing_ = false;
        pos = playTo_ - 1;
    }
    headPosition_ = pos;
    return pos;
}

CommandResult OpticalDevice::readSubchannel(CommandIo& io) {
    const uint8_t* c = io.cdb.data();
    const bool msf = c[1] & 0x02, subQ = c[2] & 0x40;
    const uint8_t format = c[3];
    const DiscLayout& d = medium_->layout();
    const bool wasPlaying = playing_;
    const int32_t pos = playPosition();
    // wasPlaying is taken before playPosition can end play, so the poll during which play finishes
    // sees 0x13 and later polls see 0x15.
    uint8_t audioStatus = playing_ ? 0x11 : wasPlaying ? 0x13 : 0x15;
    std::vector<uint8_t> out(4, 0);
    out[1] = audioStatus;
    // Without the sub-Q bit, the reply is the 4-byte header with a data length of 0.
    if (!subQ) {
        io.dataIn = std::move(out);
        return {};
    }
    if (format == 1) {
        out.resize(16, 0);
        out[4] = 1;
        const Track* t = d.trackAt(pos);
        if (t) {
            out[5] = static_cast<uint8_t>(0x10 | t->control());
            out[6] = t->number;
            out[7] = t->indexAt(pos);
            putAddress(&out[8], pos, msf);
            // In a pregap the relative address is negative; MSF form shows its magnitude, and LBA
            // form stores it as two's complement.
            int32_t rel = pos - t->start;
            if (msf) {
                Msf r = framesToMsf(rel < 0 ? -rel : rel);
                out[13] = r.m, out[14] = r.s, out[15] = r.f;
            } else {
                storeBe32(&out[12], static_cast<uint32_t>(rel));
            }
        }
    } else if (format == 2) {
        out.resize(24, 0);
        out[4] = 2;
        // The catalogue number is marked valid only when it is exactly 13 characters; otherwise
        // the valid byte stays 0.
        if (d.mcn.size() == 13) {
            out[8] = 0x80;
            std::copy(d.mcn.begin(), d.mcn.end(), out.begin() + 9);
        }
    } else if (format == 3) {
        // c[6] selects the track whose ISRC is asked for; an unknown number is refused.
        const Track* t = d.trackNumber(c[6]);
        if (!t) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
        out.resize(24, 0);
        out[4] = 3;
        out[5] = static_cast<uint8_t>(0x30 | t->control());
        out[6] = t->number;
        if (t->isrc.size() == 12) {
            out[8] = 0x80;
            std::copy(t->isrc.begin(), t->isrc.end(), out.begin() + 9);
        }
    } else {
        return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    }
    // The length counts bytes after the 4-byte header: 12 for format 1 and 20 for formats 2 and 3.
    storeBe16(&out[2], static_cast<uint16_t>(out.size() - 4));
    io.dataIn = std::move(out);
    return {};
}

CommandResult OpticalDevice::readDvdStructure(CommandIo& io) {
    const uint8_t* c = io.cdb.data();
    const DiscLayout& d = medium_->layout();
    if (!config_.readsDvd || isCd(d.kind)) return {Outcome::CheckCondition, sense::kCannotReadIncompatible};
    const uint8_t layer = c[6], format = c[7];
    std::vector<uint8_t> out;
    if (format == 0x00) {
        if (layer >= d.layers) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
        out.assign(4 + 2048, 0);
        // 2050 counts the 2048-byte structure plus the two reserved header bytes, excluding the
        // length field itself.
        storeBe16(&out[0], 2050);
        uint8_t* p = &out[4];
        uint8_t book = 0;
        switch (d.kind) {
        case MediumKind::DvdRam: book = 1; break;
        case MediumKind::DvdR: book = 2; break;
        case MediumKind::DvdRw: book = 3; break;
        case MediumKind::DvdPlusRw: book = 9; break;
        case MediumKind::DvdPlusR: book = 10; break;
        default: book = 0;
        }
        p[0] = static_cast<uint8_t>(book << 4 | 1);
        p[1] = 0x02;  // 120 mm, 10.08 Mbit/s
        const uint8_t layerType = d.kind == MediumKind::DvdRom ? 1 : isErasable(d.kind) ? 4 : 2;
        // The layer count less one sits in bits 5–6, opposite track path in bit 4 and the layer
        // type in the low bits.
        p[2] = static_cast<uint8_t>(((d.layers - 1) << 5) | (d.oppositeTrackPath ? 0x10 : 0) | layerType);
        p[3] = 0x10;
        constexpr uint32_t kStart = 0x30000;
        // A blank disc describes its whole capacity, while a written one describes only the used
        // blocks.
        const int32_t blocks = d.state == DiscState::Blank ? d.capacity : d.usedBlocks();
        storeBe32(p + 4, kStart);
        if (d.layers == 2 && d.oppositeTrackPath) {
            // Opposite track path: layer 1 runs back down; its end is the complement.
            uint32_t end0 = kStart + static_cast<uint32_t>(d.layer0Blocks) - 1;
            // With 0x100000 blocks on layer 0, end0 is 0x12FFFF, and its 24-bit complement
            // 0xED0000 is raised by the blocks on layer 1.
            storeBe32(p + 8, (~end0 & 0xFFFFFF) + static_cast<uint32_t>(blocks - d.layer0Blocks));
            storeBe32(p + 12, end0);
        } else if (d.layers == 2) {
            // Parallel track path: the end sector depends on which layer was asked for.
            int32_t on = layer == 0 ? d.layer0Blocks : blocks - d.layer0Blocks;
            storeBe32(p + 8, kStart + static_cast<uint32_t>(on) - 1);
        } else {
            // max keeps the end at or past the start: an empty disc reports 0x30000.
            storeBe32(p + 8, kStart + static_cast<uint32_t>(std::max(blocks, 1)) - 1);
        }
    } else if (format == 0x01) {
        out = {0, 6, 0, 0, 0, 0, 0, 0};
    } else {
        // What the host sent with SEND DVD STRUCTURE reads back as it came.
        out = sentStructure(format);
        if (out.empty()) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    }
    io.dataIn = std::move(out);
    return {};
}

namespace {
// Only the first block and the last block (to − 1) are checked for audio tracks.
bool audioRange(const DiscLayout& d, int32_t from, int32_t to) {
    const Track* a = d.trackAt(from);
    const Track* b = d.trackAt(to - 1);
    return a && b && a->mode == TrackMode::Audio && b->mode == TrackMode::Audio;
}
}  // namespace

CommandResult OpticalDevice::playAudio10(CommandIo& io) {
    uint32_t raw = loadBe32(io.cdb.data() + 2);
    // A start of 0xFFFFFFFF resumes from the current head position.
    int32_t from = raw == 0xFFFFFFFF ? headPosition_ : static_cast<int32_t>(raw);
    int32_t count = loadBe16(io.cdb.data() + 7);
    // A zero length succeeds without starting play; 75 blocks from 1000 would play up to 1075.
    if (count == 0) return {};
    if (!audioRange(medium_->layout(), from, from + count)) return {Outcome::CheckCondition, sense::kIllegalModeForTrack};
    playing_ = true;
    playFrom_ = from;
    playTo_ = from + count;
    headPosition_ = from;
    playStarted_ = std::chrono::steady_clock::now();
    return {};
}

CommandResult OpticalDevice::playAudioMsf(CommandIo& io) {
    const uint8_t* c = io.cdb.data();
    int32_t from = msfToLba(c[3], c[4], c[5]);
    int32_t to = msfToLba(c[6], c[7], c[8]);
    // An equal end and start succeed with nothing played, while a reversed range is refused.
    if (to <= from) return to == from ? CommandResult{} : CommandResult{Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    if (!audioRange(medium_->layout(), from, to)) return {Outcome::CheckCondition, sense::kIllegalModeForTrack};
    playing_ = true;
    playFrom_ = from;
    playTo_ = to;
    headPosition_ = from;
    playStarted_ = std::chrono::steady_clock::now();
    return {};
}

CommandResult OpticalDevice::pauseResume(CommandIo& io) {
    if (io.cdb[8] & 1) {
        // Resume restarts play only if the head has not yet reached the range's end.
        if (headPosition_ < playTo_) playing_ = true;
    } else {
        // Pausing first records where the head got to, so a later resume or sub-channel read
        // starts there.
        playPosition();
        playing_ = false;
    }
    return {};
}

CommandResult OpticalDevice::stopPlay(CommandIo&) {
    // The head stays where play stopped, which a PLAY AUDIO(10) start of 0xFFFFFFFF reuses.
    if (playing_) playPosition();
    playing_ = false;
    return {};
}

}  // namespace qohelper
