// Raw writing (page 5 write type 3): the host sends every block of the session from the
// lead-in to the lead-out as 2352 bytes of main channel followed by its sub-channel, 16 bytes
// of P-Q (data block type 1) or 96 bytes of P-W (types 2 and 3). The drive keeps the program
// area's main channel as it came, the R-W bytes too when the host sent them, gathers CD-TEXT
// from the lead-in's R-W, and learns the tracks, indexes, MCN and ISRCs from Q. The session
// becomes part of the disc when SYNCHRONIZE CACHE follows the lead-out.
#include <algorithm>

#include "cd_math.h"
#include "cd_text.h"
#include "optical_device.h"
#include "raw_subchannel.h"

namespace qohelper {

namespace {

// Q as 12 bytes: the first 12 of the P-Q form, or bit 6 of each byte of the P-W form.
std::array<uint8_t, 12> qOf(std::span<const uint8_t> sub) {
    std::array<uint8_t, 12> q{};
    if (sub.size() == 16) {
        std::copy_n(sub.begin(), 12, q.begin());
        return q;
    }
    for (size_t i = 0; i < 96; ++i)
        if (sub[i] & 0x40) q[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return q;
}

bool allDigits(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ADR 2: thirteen BCD digits.
std::string mcnOf(const std::array<uint8_t, 12>& q) {
    std::string mcn;
    for (int i = 0; i < 13; ++i) mcn += static_cast<char>('0' + ((i % 2 == 0 ? q[1 + i / 2] >> 4 : q[1 + i / 2]) & 0x0F));
    return allDigits(mcn) ? mcn : std::string();
}

// ADR 3: five six-bit characters (country, owner), then seven BCD digits (year, serial).
std::string isrcOf(const std::array<uint8_t, 12>& q) {
    const uint32_t bits = (uint32_t(q[1]) << 24 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 8 | q[4]) >> 2;
    std::string isrc;
    for (int i = 4; i >= 0; --i) isrc += static_cast<char>('0' + ((bits >> (6 * i)) & 0x3F));
    for (int i = 0; i < 7; ++i) isrc += static_cast<char>('0' + ((i % 2 == 0 ? q[5 + i / 2] >> 4 : q[5 + i / 2]) & 0x0F));
    const bool lettersOk = std::all_of(isrc.begin(), isrc.begin() + 5, [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
    return lettersOk && allDigits(isrc.substr(5)) ? isrc : std::string();
}

bool isBcd(uint8_t v) { return (v >> 4) < 10 && (v & 0x0F) < 10; }

// Three BCD bytes (minutes, seconds, frames) as frames; -1 when they are not a time.
int32_t bcdFrames(const uint8_t* t) {
    if (!isBcd(t[0]) || !isBcd(t[1]) || !isBcd(t[2])) return -1;
    const int32_t s = fromBcd(t[1]), f = fromBcd(t[2]);
    if (s >= 60 || f >= kFramesPerSecond) return -1;
    return fromBcd(t[0]) * kFramesPerMinute + s * kFramesPerSecond + f;
}

bool crcHolds(const std::array<uint8_t, 12>& q) {
    const uint16_t crc = subchannelCrc(std::span<const uint8_t>(q.data(), 10));
    return q[10] == (crc >> 8) && q[11] == (crc & 0xFF);
}

// A position frame's fault: what it says against what it should.
std::optional<Sense> positionFault(const std::array<uint8_t, 12>& q, uint8_t track, uint8_t index, int32_t relative,
                                   int32_t at) {
    if (!crcHolds(q) || q[1] != track || !isBcd(q[2]) || fromBcd(q[2]) != index || bcdFrames(&q[3]) != relative)
        return sense::kIllegalModeForTrack;
    if (bcdFrames(&q[7]) != at + kMsfOffset) return sense::kInvalidAddressForWrite;
    return std::nullopt;
}

}  // namespace

uint32_t rawSubchannelBytes(uint8_t blockType) {
    return blockType == 1 ? 16 : blockType == 2 || blockType == 3 ? 96 : 0;
}

std::optional<Sense> rawBlockFault(std::span<const uint8_t> sub, int32_t at, const Track& track) {
    const auto q = qOf(sub);
    const uint8_t adr = q[0] & 0x0F;
    if (adr == 2 || adr == 3) return std::nullopt;
    if (adr != 1 || (q[0] >> 4) != track.control()) return sense::kIllegalModeForTrack;
    const uint8_t index = track.indexAt(at);
    const int32_t relative = index == 0 ? track.start - at - 1 : at - track.start;
    return positionFault(q, toBcd(track.number), index, relative, at);
}

std::optional<Sense> rawLeadoutFault(std::span<const uint8_t> sub, int32_t at, int32_t leadout) {
    const auto q = qOf(sub);
    const uint8_t adr = q[0] & 0x0F;
    if (adr == 2 || adr == 3) return std::nullopt;
    if (adr != 1) return sense::kIllegalModeForTrack;
    return positionFault(q, 0xAA, 1, at - leadout, at);
}

CommandResult OpticalDevice::writeRaw(std::span<const uint8_t> data, int32_t lba, int64_t count, uint32_t size) {
    const uint32_t subBytes = rawSubchannelBytes(page05_[4] & 0x0F);
    if (subBytes == 0 || size != 2352 + subBytes) return {Outcome::CheckCondition, sense::kIllegalModeForTrack};
    const DiscLayout& d = medium_->layout();
    if (!rec_.raw) {
        // The host begins at the lead-in, or at the first pregap when it leaves the lead-in out.
        const int32_t sessionStart = d.nextWritable();
        const int32_t leadIn = d.tracks.empty() ? d.leadInStart : sessionStart - 150 - 4500;
        if (lba != leadIn && lba != sessionStart - 150) return {Outcome::CheckCondition, sense::kInvalidAddressForWrite};
        RawPlan plan;
        plan.subBytes = subBytes;
        plan.programStart = sessionStart;
        plan.area.number = static_cast<uint8_t>(d.tracks.size() + 1);
        plan.area.session = static_cast<uint8_t>(d.sessions.size() + 1);
        plan.area.mode = TrackMode::Audio;
        plan.area.storage = SectorStorage::Raw2352;
        plan.area.hasSubchannel = subBytes == 96;
        plan.area.pregapStart = plan.area.start = sessionStart;
        plan.area.end = std::max(sessionStart + 1, d.capacity);
        plan.area.dataOffset = nextDataOffset();
        rec_.raw = std::move(plan);
        rec_.next = lba;
        rec_.testWrite = page05_[2] & 0x10;
        rec_.host = host_;
    }
    RawPlan& plan = *rec_.raw;
    if (lba != rec_.next || subBytes != plan.subBytes) return {Outcome::CheckCondition, sense::kInvalidAddressForWrite};
    for (int64_t i = 0; i < count; ++i) {
        const auto at = static_cast<int32_t>(lba + i);
        const auto block = data.subspan(size_t(i) * size, size);
        const auto main = block.first(2352);
        const auto sub = block.subspan(2352);
        const auto q = qOf(sub);
        const uint8_t adr = q[0] & 0x0F;
        if (at < plan.programStart) {
            // The lead-in carries CD-TEXT in R-W; the first pregap lies in its shadow.
            if (subBytes == 96 && at < plan.programStart - 150) appendPacksFromRw(sub, rec_.leadInPacks);
            continue;
        }
        if (plan.leadout == INT32_MIN && adr == 1 && q[1] == 0xAA) plan.leadout = at;
        if (plan.leadout != INT32_MIN) {
            if (at >= plan.leadout + kRawLeadoutBlocks) return {Outcome::CheckCondition, sense::kLbaOutOfRange};
            continue;
        }
        if (at >= d.capacity) return {Outcome::CheckCondition, sense::kLbaOutOfRange};
        if (adr == 1) {
            const uint8_t track = fromBcd(q[1]), index = fromBcd(q[2]);
            if (plan.marks.empty() || plan.marks.back().track != track || plan.marks.back().index != index)
                plan.marks.push_back({at, track, index, static_cast<uint8_t>(q[0] >> 4)});
        } else if (adr == 2) {
            if (auto mcn = mcnOf(q); !mcn.empty()) plan.mcn = mcn;
        } else if (adr == 3 && !plan.marks.empty()) {
            if (auto isrc = isrcOf(q); !isrc.empty()) plan.isrcs.emplace_back(plan.marks.back().track, isrc);
        }
        if (rec_.testWrite) continue;
        std::string why;
        if (!medium_->writeStored(plan.area, at, main, &why) ||
            (subBytes == 96 && !medium_->writeStoredSub(plan.area, at, sub.first<96>(), &why))) {
            rec_ = {};
            return {Outcome::CheckCondition, Sense{0x3, 0x0C, 0x00, false, false, false, true, at}};
        }
    }
    rec_.next = static_cast<int32_t>(lba + count);
    return {};
}

CommandResult OpticalDevice::closeRawSession() {
    RawPlan plan = std::move(*rec_.raw);
    rec_.raw.reset();
    if (plan.leadout == INT32_MIN) {
        rec_ = {};
        return {Outcome::CheckCondition, sense::kSequenceError};
    }
    const DiscLayout& d = medium_->layout();
    // Tracks from the position frames, in the order they came; numbers must run on.
    std::vector<Track> tracks;
    for (const auto& m : plan.marks) {
        if (tracks.empty() || tracks.back().number != m.track) {
            const int expected = int(d.tracks.size() + tracks.size() + 1);
            if (m.track != expected || m.index > 1) {
                rec_ = {};
                return {Outcome::CheckCondition, sense::kWriteError};
            }
            Track t = plan.area;
            t.number = m.track;
            t.pregapStart = m.lba;
            t.start = m.index == 1 ? m.lba : INT32_MIN;
            t.mode = (m.control & 0x4) ? TrackMode::Mode1 : TrackMode::Audio;
            t.copyPermitted = m.control & 0x2;
            t.preEmphasis = !(m.control & 0x4) && (m.control & 0x1);
            t.fourChannel = !(m.control & 0x4) && (m.control & 0x8);
            if (!tracks.empty()) tracks.back().end = m.lba;
            tracks.push_back(t);
        } else if (m.index == 1 && tracks.back().start == INT32_MIN) {
            tracks.back().start = m.lba;
        } else if (m.index > 1 && tracks.back().start != INT32_MIN) {
            tracks.back().indexes.push_back(m.lba);
        }
    }
    if (tracks.empty()) {
        rec_ = {};
        return {Outcome::CheckCondition, sense::kWriteError};
    }
    tracks.back().end = plan.leadout;
    for (auto& t : tracks) {
        if (t.start == INT32_MIN || t.end <= t.start) {
            rec_ = {};
            return {Outcome::CheckCondition, sense::kWriteError};
        }
        t.dataOffset = plan.area.dataOffset + uint64_t(t.pregapStart - plan.area.pregapStart) * plan.area.stride();
        for (const auto& [number, isrc] : plan.isrcs)
            if (number == t.number && t.mode == TrackMode::Audio) t.isrc = isrc;
        // A data track's mode is in its sectors' headers.
        std::array<uint8_t, 2352> raw{};
        if (t.isData() && !rec_.testWrite && medium_->readStored(t, t.start, raw) && raw[15] == 2)
            t.mode = std::equal(raw.begin() + 16, raw.begin() + 20, raw.begin() + 20) ? TrackMode::Mode2Xa : TrackMode::Mode2;
    }
    rec_.tracks = std::move(tracks);
    rec_.trackOpen = false;
    if (!plan.mcn.empty()) {
        CuePlan carrier;
        carrier.mcn = plan.mcn;
        rec_.cue = std::move(carrier);
    }
    if (!rec_.leadInPacks.empty()) rec_.leadInPacks = oneRoundOfPacks(rec_.leadInPacks);
    return closeSession();
}

}  // namespace qohelper
