/*
 * Describes the media kinds a disc can be and checks and queries one disc's layout of sessions and
 * tracks on a single block axis. A fixed table gives each kind a name and a default block
 * capacity; the name and capacity lookups both search it. The DiscLayout queries rely on tracks
 * being held in ascending address order, which validate enforces together with numbering, index
 * order and the tie of each session's lead-out to its last track. The CD queries add the lead-out,
 * lead-in and pregap gap between sessions when finding the next writable block.
 */
#include "disc_layout.h"

#include <algorithm>
#include <array>

namespace qohelper {
namespace {

// One row of the kind table; capacity counts 2048-byte blocks a blank medium offers.
struct KindInfo {
    MediumKind kind;
    std::string_view name;
    int32_t capacity;
};
// 80-minute CD-R/RW, 4.7 GB single-layer DVD recordables, 4.7 GB DVD-RAM. A 1.3 GB DDCD
// holds more blocks than the TOC's and ATIP's minutes (99 at most) can address; its emulation
// keeps the capacity of a CD-R.
constexpr std::array<KindInfo, 11> kKinds{{
    {MediumKind::CdRom, "cdrom", 359849},
    {MediumKind::CdR, "cdr", 359849},
    {MediumKind::CdRw, "cdrw", 359849},
    {MediumKind::DvdRom, "dvdrom", 2295104},
    {MediumKind::DvdR, "dvdr", 2298496},
    {MediumKind::DvdRw, "dvdrw", 2298496},
    {MediumKind::DvdPlusR, "dvdplusr", 2295104},
    {MediumKind::DvdPlusRw, "dvdplusrw", 2295104},
    {MediumKind::DvdRam, "dvdram", 2236704},
    {MediumKind::DdcdR, "ddcdr", 359849},
    {MediumKind::DdcdRw, "ddcdrw", 359849},
}};

// Linear search of the table; a MediumKind value outside it yields nullptr, which the callers
// below turn into "unknown" or 0.
const KindInfo* info(MediumKind k) {
    for (const auto& i : kKinds)
        if (i.kind == k) return &i;
    return nullptr;
}

}  // namespace

// The double-density kinds count as CDs here, so every CD-only rule also applies to them.
bool isCd(MediumKind k) { return k == MediumKind::CdRom || k == MediumKind::CdR || k == MediumKind::CdRw || isDdcd(k); }
bool isDdcd(MediumKind k) { return k == MediumKind::DdcdR || k == MediumKind::DdcdRw; }
bool isRecordable(MediumKind k) { return k != MediumKind::CdRom && k != MediumKind::DvdRom; }
bool isErasable(MediumKind k) {
    return k == MediumKind::CdRw || k == MediumKind::DvdRw || k == MediumKind::DvdPlusRw || k == MediumKind::DvdRam ||
           k == MediumKind::DdcdRw;
}

std::string_view mediumName(MediumKind k) {
    const KindInfo* i = info(k);
    return i ? i->name : "unknown";
}

// Exact, case-sensitive match against the table names: "cdr" gives CdR, "CDR" gives nullopt.
std::optional<MediumKind> mediumFromName(std::string_view name) {
    for (const auto& i : kKinds)
        if (i.name == name) return i.kind;
    return std::nullopt;
}

int32_t defaultCapacity(MediumKind k) {
    const KindInfo* i = info(k);
    return i ? i->capacity : 0;
}

// First session: 6750 + 4500 + 150 = 11400 blocks; any later one: 2250 + 4500 + 150 = 6900.
int32_t sessionGap(int sessionNumber) { return (sessionNumber <= 1 ? 6750 : 2250) + 4500 + 150; }

// The pre-emphasis and four-channel bits apply to audio only, so a data track drops them: an audio
// track with copy and pre-emphasis gives 0x3, a data track with copy 0x6.
uint8_t Track::control() const {
    uint8_t c = 0;
    if (isData()) c |= 0x4;
    if (copyPermitted) c |= 0x2;
    if (preEmphasis && !isData()) c |= 0x1;
    if (fourChannel && !isData()) c |= 0x8;
    return c;
}

uint32_t Track::storedSize() const {
    switch (storage) {
    case SectorStorage::User2048: return 2048;
    case SectorStorage::Block2336: return 2336;
    case SectorStorage::Raw2352: return 2352;
    }
    // Reached only for a storage value outside the enum; validate rejects such tracks.
    return 2352;
}

// Counts the extra index addresses at or below lba, relying on indexes being ascending. With start
// 100 and indexes {200, 300}, lba 250 gives 2, lba 300 gives 3, and lba 50 gives 0 (the pregap).
uint8_t Track::indexAt(int32_t lba) const {
    if (lba < start) return 0;
    uint8_t idx = 1;
    for (int32_t at : indexes) {
        if (lba >= at) ++idx;
        else break;
    }
    return idx;
}

// The pregap belongs to its track, so an address in a pregap finds the track that follows it.
const Track* DiscLayout::trackAt(int32_t lba) const {
    for (const auto& t : tracks)
        if (lba >= t.pregapStart && lba < t.end) return &t;
    return nullptr;
}

const Track* DiscLayout::trackNumber(int trackNo) const {
    for (const auto& t : tracks)
        if (t.number == trackNo) return &t;
    return nullptr;
}

const Session* DiscLayout::sessionOf(const Track& t) const {
    for (const auto& s : sessions)
        if (s.number == t.session) return &s;
    return nullptr;
}

// The last track ends furthest only because validate keeps tracks in ascending order.
int32_t DiscLayout::usedBlocks() const { return tracks.empty() ? 0 : tracks.back().end; }

int32_t DiscLayout::nextWritable() const {
    if (tracks.empty()) return 0;
    // A DVD appends directly after the last track, with no gap between sessions.
    if (!isCd(kind)) return usedBlocks();
    // A CD whose only session ends at block 200000 gives 200000 + 11400 = 211400.
    return usedBlocks() + sessionGap(sessions.empty() ? 1 : sessions.back().number);
}

int32_t DiscLayout::freeBlocks() const {
    if (state == DiscState::Closed) return 0;
    // Clamped at 0 when the gap runs past the capacity.
    return std::max(0, capacity - nextWritable());
}

// Takes the furthest end over all tracks rather than the last one, so sector-file offsets need not
// follow track order. A track at offset 0 with 1000 blocks of stride 2352 needs 2352000 bytes.
uint64_t DiscLayout::dataBytes() const {
    uint64_t end = 0;
    for (const auto& t : tracks) {
        uint64_t e = t.dataOffset + uint64_t(t.end - t.pregapStart) * t.stride();
        end = std::max(end, e);
    }
    return end;
}

bool DiscLayout::validate(std::string* error) const {
    // Records the first fault found and stops, so error names only one fault.
    auto bad = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (tracks.size() > 99) return bad("more than 99 tracks");
    if (sessions.size() > 99) return bad("more than 99 sessions");
    if (!mcn.empty() && (mcn.size() != 13 || !std::all_of(mcn.begin(), mcn.end(), [](char c) { return c >= '0' && c <= '9'; })))
        return bad("catalog number is not 13 digits");
    // 8 Mi blocks is the bound used for any disc; the same bound limits track ends below.
    if (capacity < 0 || capacity > 8 * 1024 * 1024) return bad("capacity out of range");
    // 18 * 256 * 8 = 36864 bytes is the largest CD-TEXT accepted.
    if (cdText.size() % 18 != 0 || cdText.size() > 18 * 256 * 8) return bad("CD-TEXT is not whole packs");
    if (!isCd(kind) && (layers < 1 || layers > 2)) return bad("layer count out of range");
    int32_t prevEnd = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = tracks[i];
        // Numbers need only be consecutive from the first track's number, so 3, 4, 5 passes.
        if (t.number != i + 1 + (tracks.front().number - 1) || t.number < 1 || t.number > 99)
            return bad("track numbers are not consecutive");
        if (!sessionOf(t)) return bad("track " + std::to_string(t.number) + " names a missing session");
        // Each pregap must begin at or after the previous track's end: gaps between tracks are
        // allowed, overlaps are not, and every track needs at least one block after index 1.
        if (t.pregapStart < prevEnd || t.start < t.pregapStart || t.end <= t.start)
            return bad("track " + std::to_string(t.number) + " overlaps or is empty");
        if (t.end > 8 * 1024 * 1024) return bad("track " + std::to_string(t.number) + " lies beyond any disc");
        int32_t prevIdx = t.start;
        // Extra indexes must rise strictly, lie after index 1 and stay inside the track.
        for (int32_t at : t.indexes) {
            if (at <= prevIdx || at >= t.end) return bad("track " + std::to_string(t.number) + " has indexes out of order");
            prevIdx = at;
        }
        // 97 extra indexes plus index 0 and 1 make 99.
        if (t.indexes.size() > 97) return bad("too many indexes");
        if (!t.isrc.empty() && t.isrc.size() != 12) return bad("ISRC is not 12 characters");
        if (static_cast<uint8_t>(t.storage) < 1 || static_cast<uint8_t>(t.storage) > 3) return bad("unknown sector storage");
        if (static_cast<uint8_t>(t.mode) > 3) return bad("unknown track mode");
        // Session numbers may repeat or rise along the track list but never fall.
        if (i > 0 && tracks[i - 1].session > t.session) return bad("sessions out of order");
        prevEnd = t.end;
    }
    // Sessions must be numbered 1, 2, 3... in vector order, and each session's lead-out must equal
    // the end of the last track in the list that names that session.
    for (size_t i = 0; i < sessions.size(); ++i) {
        if (sessions[i].number != i + 1) return bad("session numbers are not consecutive");
        int32_t lastEnd = -1;
        for (const auto& t : tracks)
            if (t.session == sessions[i].number) lastEnd = t.end;
        if (lastEnd < 0) return bad("session " + std::to_string(i + 1) + " has no track");
        if (sessions[i].leadout != lastEnd) return bad("session lead-out does not follow its last track");
    }
    return true;
}

}  // namespace qohelper
