// Session-at-once: the cue sheet lays out the whole session before the first WRITE; the host
// then sends every block from the lead-in (CD-TEXT in R-W packs) or the first pregap to the
// lead-out without a gap.
#include <algorithm>
#include <map>

#include "cd_math.h"
#include "cd_text.h"
#include "optical_device.h"
#include "raw_subchannel.h"

namespace qohelper {

namespace {

// Ties a cue sheet data form to the bytes the host sends per block and to the mode and storage the
// track is recorded with.
struct FormInfo {
    uint8_t form;
    uint32_t size;       // bytes the host sends per block
    TrackMode mode;
    SectorStorage storage;
};
// Main-channel data forms of the cue sheet that this drive records.
constexpr FormInfo kForms[] = {
    {0x00, 2352, TrackMode::Audio, SectorStorage::Raw2352},
    {0x10, 2048, TrackMode::Mode1, SectorStorage::User2048},
    {0x11, 2352, TrackMode::Mode1, SectorStorage::Raw2352},
    {0x20, 2336, TrackMode::Mode2Xa, SectorStorage::Block2336},  // CD-ROM XA: the sub-header says the form
    {0x30, 2336, TrackMode::Mode2, SectorStorage::Block2336},
    {0x31, 2352, TrackMode::Mode2, SectorStorage::Raw2352},
    // The forms of the 2100 vendor family, whose drives lay down the pregaps themselves.
    {0x01, 2352, TrackMode::Audio, SectorStorage::Raw2352},
    {0x14, 2048, TrackMode::Mode1, SectorStorage::User2048},
    {0x24, 2336, TrackMode::Mode2, SectorStorage::Block2336},
};

// Only the low six bits of the form byte are matched, so a form byte of 0x41 finds the 0x01 entry;
// unlisted forms give null, which the parser turns into an error.
const FormInfo* formInfo(uint8_t form) {
    for (const auto& f : kForms)
        if (f.form == (form & 0x3F)) return &f;
    return nullptr;
}

// One track's cue entries gathered across the sheet: index number to address, and the form that
// index 1 (or else the first index seen) carries.
struct TrackEntries {
    uint8_t control = 0;
    uint8_t form = 0;
    std::map<uint8_t, int32_t> indexes;
    std::string isrc;
};

}  // namespace

// Parses the sheet into per-track entries, turns them into planned tracks laid end to end, and
// only when every check has passed replaces the recording state with them and the plan.
CommandResult OpticalDevice::sendCueSheet(CommandIo& io) {
    const uint8_t* c = io.cdb.data();
    // A 24-bit big-endian length; bytes 0x00 0x01 0x00 give 256 bytes, which is 32 entries of 8.
    const uint32_t length = (uint32_t(c[6]) << 16) | (uint32_t(c[7]) << 8) | c[8];
    if (io.dataOut.size() < length || length % 8 != 0) return {Outcome::CheckCondition, sense::kParameterListLength};
    if (!canWrite() || !isCd(medium_->layout().kind)) return {Outcome::CheckCondition, sense::kIncompatibleMedium};
    const DiscLayout& d = medium_->layout();
    if (d.state == DiscState::Closed) return {Outcome::CheckCondition, sense::kInvalidAddressForWrite};
    const uint8_t writeType = page05_[2] & 0x0F;
    // Only session-at-once or raw write types take a cue sheet, and never while a recording is
    // under way.
    if ((writeType != 2 && writeType != 3) || rec_.active()) return {Outcome::CheckCondition, sense::kSequenceError};
    const Sense bad = sense::kInvalidFieldInParameters;
    // Raw writing with a cue sheet: every block comes with the sub-channel of its data block
    // type, and the host writes the lead-out too.
    const uint32_t rawSub = writeType == 3 ? rawSubchannelBytes(page05_[4] & 0x0F) : 0;
    if (writeType == 3 && rawSub == 0) return {Outcome::CheckCondition, sense::kIllegalModeForTrack};

    auto entries = io.dataOut.first(length);
    std::map<uint8_t, TrackEntries> tracks;
    CuePlan plan;
    bool haveLeadout = false;
    for (size_t at = 0; at < entries.size(); at += 8) {
        const uint8_t* e = &entries[at];
        const uint8_t adr = e[0] & 0x0F;
        // An MCN spans two entries: 7 digits from bytes 1-7 of the first and 6 from bytes 1-6 of
        // the second make 13; the extra step skips the second entry.
        if (adr == 2) {
            if (at + 16 > entries.size()) return {Outcome::CheckCondition, bad};
            const uint8_t* n = e + 8;
            plan.mcn.assign(reinterpret_cast<const char*>(e + 1), 7);
            plan.mcn.append(reinterpret_cast<const char*>(n + 1), 6);
            if (!std::all_of(plan.mcn.begin(), plan.mcn.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                return {Outcome::CheckCondition, bad};
            at += 8;
            continue;
        }
        if (adr == 3) {
            // An ISRC also spans two entries, both naming the same track, with 6 characters from
            // bytes 2-7 of each.
            if (at + 16 > entries.size() || e[8 + 1] != e[1]) return {Outcome::CheckCondition, bad};
            std::string isrc(reinterpret_cast<const char*>(e + 2), 6);
            isrc.append(reinterpret_cast<const char*>(e + 8 + 2), 6);
            tracks[e[1]].isrc = isrc;
            at += 8;
            continue;
        }
        if (adr != 1) return {Outcome::CheckCondition, bad};
        const int32_t lba = msfToLba(e[5], e[6], e[7]);
        // Track 0 is the lead-in entry; nonzero top two bits of its form byte announce CD-TEXT.
        if (e[1] == 0) {
            plan.leadInText = (e[3] >> 6) != 0;
        } else if (e[1] == 0xAA) {
            plan.leadout = lba;
            haveLeadout = true;
        } else {
            if (e[1] > 99 || e[2] > 99 || !formInfo(e[3])) return {Outcome::CheckCondition, bad};
            TrackEntries& t = tracks[e[1]];
            t.control = e[0] >> 4;
            // Index 1's form overrides whatever the pregap's index 0 set first.
            if (e[2] == 1 || t.indexes.empty()) t.form = e[3];
            t.indexes[e[2]] = lba;
        }
    }
    // A sheet needs at least one track and a lead-out entry.
    if (tracks.empty() || !haveLeadout) return {Outcome::CheckCondition, bad};

    std::vector<Track> planned;
    const int32_t sessionStart = d.nextWritable();
    uint64_t offset = nextDataOffset();
    uint8_t expect = static_cast<uint8_t>(d.tracks.size() + 1);
    // The map iterates in ascending track number, so on a disc with 3 tracks the sheet must hold
    // 4, 5, … with no gap, each with an index 1.
    for (auto it = tracks.begin(); it != tracks.end(); ++it, ++expect) {
        const TrackEntries& te = it->second;
        if (it->first != expect || !te.indexes.count(1)) return {Outcome::CheckCondition, bad};
        const FormInfo* f = formInfo(te.form);
        // Raw blocks carry whole 2352-byte sectors; a cooked form cannot come raw.
        if (rawSub != 0 && f->size != 2352) return {Outcome::CheckCondition, sense::kIllegalModeForTrack};
        Track t;
        t.number = it->first;
        t.session = static_cast<uint8_t>(d.sessions.size() + 1);
        t.mode = f->mode;
        t.storage = f->storage;
        t.copyPermitted = te.control & 0x2;
        t.preEmphasis = f->mode == TrackMode::Audio && (te.control & 0x1);
        t.fourChannel = f->mode == TrackMode::Audio && (te.control & 0x8);
        t.isrc = te.isrc;
        t.start = te.indexes.at(1);
        const int32_t index0 = te.indexes.count(0) ? te.indexes.at(0) : t.start;
        // The session's first 150-block pregap lies in the lead-in's shadow and is not kept.
        t.pregapStart = planned.empty() ? std::max(index0, sessionStart) : index0;
        for (const auto& [n, at] : te.indexes)
            if (n >= 2) t.indexes.push_back(at);
        // Each track ends where the next one's pregap starts; the last ends at the lead-out.
        if (!planned.empty()) planned.back().end = t.pregapStart;
        // Index 0 may not follow index 1, and the first pregap may reach at most 150 blocks before
        // the session start.
        if (t.pregapStart > t.start || (planned.empty() && index0 < sessionStart - 150)) return {Outcome::CheckCondition, bad};
        plan.forms.push_back(te.form);
        if (planned.empty()) plan.firstAddress = index0;
        planned.push_back(std::move(t));
    }
    planned.back().end = plan.leadout;
    if (plan.leadout > d.capacity) return {Outcome::CheckCondition, sense::kLbaOutOfRange};
    for (auto& t : planned) {
        // Every track needs at least one block from index 1 on, and its later indexes must lie
        // strictly inside it.
        if (t.end <= t.start) return {Outcome::CheckCondition, bad};
        for (int32_t at : t.indexes)
            if (at <= t.start || at >= t.end) return {Outcome::CheckCondition, bad};
        // Image offsets run on from the data already kept, each track taking pregap-to-end blocks
        // times its stride.
        t.dataOffset = offset;
        offset += uint64_t(t.end - t.pregapStart) * t.stride();
    }
    plan.rawSubBytes = rawSub;
    // In raw writing the host also sends the lead-out, this many blocks of it.
    plan.hostLeadoutBlocks = rawSub != 0 ? kRawLeadoutBlocks : 0;
    rec_ = {};
    rec_.tracks = std::move(planned);
    rec_.testWrite = page05_[2] & 0x10;
    rec_.host = host_;
    // INT32_MIN leaves the start open inside the lead-in; writeSessionAtOnce fixes it at the first
    // WRITE.
    rec_.next = plan.leadInText ? INT32_MIN : plan.firstAddress;
    rec_.cue = std::move(plan);
    return {};
}

// Routes each block by its address: lead-in R-W blocks become CD-TEXT packs, blocks from the
// lead-out on are checked only, and the rest go to the track whose pregap holds them.
CommandResult OpticalDevice::writeSessionAtOnce(std::span<const uint8_t> data, int32_t lba, int64_t count, uint32_t size) {
    CuePlan& plan = *rec_.cue;
    // With CD-TEXT the host starts somewhere in the lead-in, wherever its length allows.
    if (rec_.next == INT32_MIN && lba < plan.firstAddress && lba >= medium_->layout().leadInStart) rec_.next = lba;
    // Writes must run on exactly from the last one; no gaps and no rewrites.
    if (lba != rec_.next) return {Outcome::CheckCondition, sense::kInvalidAddressForWrite};
    if (int64_t(lba) + count > plan.end()) return {Outcome::CheckCondition, sense::kLbaOutOfRange};
    const uint32_t raw = plan.rawSubBytes;
    for (int64_t i = 0; i < count; ++i) {
        const int32_t at = static_cast<int32_t>(lba + i);
        auto block = data.subspan(size_t(i) * size, size);
        if (at < plan.firstAddress) {
            // Lead-in blocks are accepted only as 96-byte R-W blocks, and only when CD-TEXT was
            // announced.
            if (!plan.leadInText || size != 96) return {Outcome::CheckCondition, sense::kIllegalModeForTrack};
            appendPacksFromRw(block, rec_.leadInPacks);
            continue;
        }
        if (at >= plan.leadout) {
            // Only raw writing gets this far: the host's own lead-out, checked and not kept.
            if (size != 2352 + raw) return {Outcome::CheckCondition, sense::kIllegalModeForTrack};
            if (auto fault = rawLeadoutFault(block.subspan(2352), at, plan.leadout)) return {Outcome::CheckCondition, *fault};
            continue;
        }
        size_t k = 0;
        while (k + 1 < rec_.tracks.size() && at >= rec_.tracks[k + 1].pregapStart) ++k;
        const Track& t = rec_.tracks[k];
        // A form 0x01 track written raw with 96 sub-channel bytes needs 2352 + 96 = 2448 bytes per
        // block.
        if (size != formInfo(plan.forms[k])->size + raw) return {Outcome::CheckCondition, sense::kIllegalModeForTrack};
        if (raw != 0) {
            if (auto fault = rawBlockFault(block.subspan(2352), at, t)) return {Outcome::CheckCondition, *fault};
            // The sub-channel is checked and then dropped; only the main channel is stored.
            block = block.first(2352);
        }
        if (at < t.pregapStart) continue;
        CommandResult r = storeSector(t, at, block);
        if (r.outcome != Outcome::Good) return r;
    }
    // next moves only when the whole command succeeded; a failure leaves it at lba.
    rec_.next = static_cast<int32_t>(lba + count);
    // Leaving the lead-in keeps one round of packs and clears leadInText, so this runs once and
    // vendorE1 stops treating 96-byte requests as lead-in blocks.
    if (rec_.next >= plan.firstAddress && !rec_.leadInPacks.empty() && plan.leadInText) {
        auto round = oneRoundOfPacks(rec_.leadInPacks);
        rec_.leadInPacks = std::move(round);
        plan.leadInText = false;
    }
    return {};
}

}  // namespace qohelper
