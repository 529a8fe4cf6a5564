/*
 * Rebuilds full 2352-byte sectors from a track's stored form, matches them against requested
 * sector types, and cuts requested fields out of them by the byte-9 flags of a READ CD request. It
 * also generates sub-channel data for any address. subchannelRaw spreads the Q frame from
 * subchannelQ over 96 P-W bytes, and subchannelQ picks an MCN, ISRC or position frame, each of
 * which is closed by finishQ's CRC.
 */
#include "sector_forms.h"

#include <algorithm>
#include <cstring>

#include <vardo/base/cd_sector.h>

#include "cd_math.h"

namespace qohelper {
namespace {

void putBcdMsf(uint8_t* p, Msf t) {
    p[0] = toBcd(t.m);
    p[1] = toBcd(t.s);
    p[2] = toBcd(t.f);
}

// The CRC covers the first 10 bytes and is stored big-endian in bytes 10 and 11.
void finishQ(std::array<uint8_t, 12>& q) {
    uint16_t crc = subchannelCrc(std::span<const uint8_t>(q.data(), 10));
    q[10] = static_cast<uint8_t>(crc >> 8);
    q[11] = static_cast<uint8_t>(crc);
}

// MCN and ISRC frames replace position frames at fixed spots of every hundred blocks,
// inside index 1 and later, as real discs carry them at least once per 100 frames.
std::array<uint8_t, 12> mcnQ(const DiscLayout& d, const Track& t, int32_t lba) {
    std::array<uint8_t, 12> q{};
    // The control bits go in the high nibble and ADR 2 in the low nibble. The 13 digits are packed
    // two to a byte from q[1], high nibble first, so the 13th digit lands in the high nibble of
    // q[7]; the digits themselves are not checked.
    q[0] = static_cast<uint8_t>((t.control() << 4) | 2);
    for (int i = 0; i < 13; ++i) {
        uint8_t digit = static_cast<uint8_t>(d.mcn[i] - '0');
        q[1 + i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
    }
    q[9] = toBcd(lbaToMsf(lba).f);
    finishQ(q);
    return q;
}

std::array<uint8_t, 12> isrcQ(const Track& t, int32_t lba) {
    std::array<uint8_t, 12> q{};
    q[0] = static_cast<uint8_t>((t.control() << 4) | 3);
    uint64_t bits = 0;
    // The first five characters become 6-bit values (character − '0'), 30 bits in all; shifting by
    // 2 makes 32 bits, which fill q[1] to q[4] from the top byte down. The seven digits that
    // follow are packed into q[5] to q[8] from the high nibble.
    for (int i = 0; i < 5; ++i) bits = (bits << 6) | (static_cast<uint8_t>(t.isrc[i] - '0') & 0x3F);
    bits <<= 2;
    for (int i = 0; i < 4; ++i) q[1 + i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
    for (int i = 0; i < 7; ++i) {
        uint8_t digit = static_cast<uint8_t>(t.isrc[5 + i] - '0');
        q[5 + i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
    }
    q[9] = toBcd(lbaToMsf(lba).f);
    finishQ(q);
    return q;
}

}  // namespace

bool rawSector(const Medium& m, const Track& t, int32_t lba, std::span<uint8_t, 2352> out) {
    switch (t.storage) {
    case SectorStorage::Raw2352:
        return m.readStored(t, lba, out);
    case SectorStorage::User2048: {
        std::fill(out.begin(), out.end(), 0);
        // The 2048 stored bytes become the user data at bytes 16 to 2063; the header, EDC and ECC
        // are then built around them.
        if (!m.readStored(t, lba, out.subspan(16, 2048))) return false;
        vardo::writeRawHeader(out, lba, 1);
        vardo::fillMode1Ecc(out);
        return true;
    }
    case SectorStorage::Block2336: {
        if (!m.readStored(t, lba, out.subspan(16, 2336))) return false;
        vardo::writeRawHeader(out, lba, 2);
        if (t.mode == TrackMode::Mode2Xa) {
            // A form 1 sector gets its EDC and ECC rebuilt. A form 2 sector gets only its EDC,
            // computed over the 8-byte subheader and 2324 data bytes and stored little-endian at
            // 2348. Plain Mode 2 is returned as read.
            if (!isForm2(out)) {
                vardo::fillMode2Form1Ecc(std::span<uint8_t, 2336>(out.data() + 16, 2336));
            } else {
                uint32_t edc = vardo::cdEdc(std::span<const uint8_t>(out.data() + 16, 8 + 2324));
                for (int i = 0; i < 4; ++i) out[2348 + i] = static_cast<uint8_t>(edc >> (8 * i));
            }
        }
        return true;
    }
    }
    return false;
}

// Byte 18 is the submode byte of the XA subheader, and its 0x20 bit marks form 2.
bool isForm2(std::span<const uint8_t, 2352> raw) { return (raw[18] & 0x20) != 0; }

// The result depends only on the track's mode, except that Form1 and Form2 also test the sector
// itself.
bool sectorMatches(const Track& t, std::span<const uint8_t, 2352> raw, ExpectedType expected) {
    switch (expected) {
    case ExpectedType::Any: return true;
    case ExpectedType::CdDa: return t.mode == TrackMode::Audio;
    case ExpectedType::Mode1: return t.mode == TrackMode::Mode1;
    case ExpectedType::Mode2: return t.mode == TrackMode::Mode2;
    case ExpectedType::Form1: return t.mode == TrackMode::Mode2Xa && !isForm2(raw);
    case ExpectedType::Form2: return t.mode == TrackMode::Mode2Xa && isForm2(raw);
    }
    return false;
}

int selectFields(const Track& t, std::span<const uint8_t, 2352> raw, uint8_t byte9, std::span<uint8_t> out) {
    struct Range {
        size_t from, len;
    };
    Range parts[5];
    int n = 0;
    // The flags are: 0x80 sync, bits 5-6 header codes (1 header, 2 subheader, 3 both), 0x10 user
    // data, 0x08 EDC/ECC, and bits 1-2 C2 (1 adds 294 bytes, 2 adds 296, 3 is refused). Example:
    // Mode 1 with 0xF8 gives 12 + 4 + 2048 + 288 = 2352 bytes.
    const bool sync = byte9 & 0x80, user = byte9 & 0x10, edc = byte9 & 0x08;
    const int headers = (byte9 >> 5) & 3;
    const int c2 = (byte9 >> 1) & 3;
    if (t.mode == TrackMode::Audio) {
        // For audio, any of the main-channel flags returns the whole 2352-byte sector.
        if (user || sync || headers || edc) parts[n++] = {0, 2352};
    } else {
        if (sync) parts[n++] = {0, 12};
        if (headers == 1 || headers == 3) parts[n++] = {12, 4};
        const bool xa = t.mode == TrackMode::Mode2Xa;
        if (xa && (headers == 2 || headers == 3)) parts[n++] = {16, 8};
        if (t.mode == TrackMode::Mode1) {
            if (user) parts[n++] = {16, 2048};
            if (edc) parts[n++] = {2064, 288};
        } else if (t.mode == TrackMode::Mode2) {
            if (user || edc) parts[n++] = {16, 2336};
        } else {
            bool f2 = isForm2(raw);
            if (user) parts[n++] = f2 ? Range{24, 2324} : Range{24, 2048};
            if (edc) parts[n++] = f2 ? Range{2348, 4} : Range{2072, 280};
        }
        // Sync without the header, or user data and EDC with a gap, is refused by drives.
        if (sync && headers == 0 && (user || edc)) return -1;
        if (t.mode == TrackMode::Mode1 && headers == 2) return -1;
    }
    size_t total = 0;
    for (int i = 0; i < n; ++i) total += parts[i].len;
    size_t c2len = c2 == 1 ? 294 : c2 == 2 ? 296 : 0;
    if (c2 == 3) return -1;
    // An empty output only measures the size; otherwise the fields are packed back to back,
    // followed by zeroed C2 bytes, and -1 is returned if they do not fit.
    if (!out.empty()) {
        if (out.size() < total + c2len) return -1;
        size_t at = 0;
        for (int i = 0; i < n; ++i) {
            std::memcpy(out.data() + at, raw.data() + parts[i].from, parts[i].len);
            at += parts[i].len;
        }
        std::memset(out.data() + at, 0, c2len);
    }
    return static_cast<int>(total + c2len);
}

std::array<uint8_t, 12> positionQ(const Track& t, int32_t lba) {
    std::array<uint8_t, 12> q{};
    q[0] = static_cast<uint8_t>((t.control() << 4) | 1);
    q[1] = toBcd(t.number);
    q[2] = toBcd(t.indexAt(lba));
    // Relative time counts down towards index 1 through the pregap, so two blocks before the start
    // gives 00:00:02.
    int32_t rel = lba >= t.start ? lba - t.start : t.start - lba;
    putBcdMsf(&q[3], framesToMsf(rel));
    putBcdMsf(&q[7], lbaToMsf(lba));
    finishQ(q);
    return q;
}

std::array<uint8_t, 12> subchannelQ(const DiscLayout& d, const Track& t, int32_t lba) {
    if (lba >= t.start) {
        // Example: at or after index 1, LBA 1050 falls in slot 50 and carries the MCN when it has
        // 13 characters, and slot 75 carries an audio track's 12-character ISRC; every other block
        // carries its position.
        int slot = lba % 100;
        if (slot == 50 && d.mcn.size() == 13) return mcnQ(d, t, lba);
        if (slot == 75 && t.isrc.size() == 12 && t.mode == TrackMode::Audio) return isrcQ(t, lba);
    }
    return positionQ(t, lba);
}

std::array<uint8_t, 96> subchannelRaw(const DiscLayout& d, const Track& t, int32_t lba) {
    std::array<uint8_t, 96> raw{};
    auto q = subchannelQ(d, t, lba);
    // P is set through a pause (the pregap) and clear during the program.
    const bool p = lba < t.start;
    // The 96 Q bits, 12 bytes of 8 bits each, go one per byte in bit 6 with P in bit 7, and R-W
    // stays zero.
    for (int i = 0; i < 96; ++i) {
        uint8_t qbit = (q[i / 8] >> (7 - i % 8)) & 1;
        raw[i] = static_cast<uint8_t>((p ? 0x80 : 0) | (qbit << 6));
    }
    return raw;
}

}  // namespace qohelper
