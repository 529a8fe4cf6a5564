#include "record/track_layout.h"

#include "record/start_writing.h"
#include "record/track_sources.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace qo::record {
namespace {

constexpr int32_t kTaoGap = 150;

bool pending(const TrackEntry& t) { return t.state == kTrackPending; }

int firstPending(const DiscDescription& disc) {
    for (int i = 0; i < disc.trackCount && i < kMaxTrackEntries; ++i)
        if (pending(disc.tracks[size_t(i)])) return i;
    return -1;
}

// Blocks between the end of the previous track and the start of entry `i`: the pregap the
// host writes (disc-at-once) or the drive's own gap (track-at-once). The first track of a
// disc-at-once list has 150 of its pregap before the disc's first block.
int32_t spaceBefore(bool first, bool trackAtOnce, int32_t pregap) {
    if (first) return trackAtOnce ? 0 : std::max(pregap - kDefaultFirstPregap, 0);
    return trackAtOnce ? kTaoGap : std::max(pregap, 0);
}

}  // namespace

int32_t beginTrackList(DiscDescription& disc, bool verify) {
    const bool blank = disc.discKind == disc_kind::blank;
    const bool appendable = disc.discKind == disc_kind::audioTaoOpen || disc.discKind == disc_kind::mode1MultiOpen ||
                            (disc.discKind == disc_kind::mixedTao && disc.discState == disc_state::appendable);
    if (verify) {
        const auto catalog = disc.catalog;
        auto cdText = std::move(disc.cdText);
        disc.clear();
        disc.catalog = catalog;
        disc.cdText = std::move(cdText);
        disc.discKind = disc_kind::blank;
        disc.discState = disc_state::blank;
        disc.freeSectors = kVerifyFreeSectors;
        return 1;
    }
    if (!blank && !appendable) return -20;
    // The blank remainder is laid out again after the new tracks.
    while (disc.trackCount > 0 && disc.tracks[size_t(disc.trackCount - 1)].blank()) --disc.trackCount;
    if (blank) {
        disc.trackCount = 0;
        disc.nextWritable = 0;
    }
    for (int i = disc.trackCount; i < kMaxTrackEntries; ++i) {
        disc.tracks[size_t(i)] = TrackEntry{};
        disc.pregaps[size_t(i)] = i == 0 ? kDefaultFirstPregap : 0;
    }
    return 1;
}

int nextTrackEntry(const DiscDescription& disc) { return disc.trackCount >= kMaxTracks ? -14 : disc.trackCount; }

void appendTrack(DiscDescription& disc, bool trackAtOnce, int32_t mode, int32_t length, int32_t pregap,
                 const std::string& isrc, int32_t sourceFlags) {
    const int i = disc.trackCount;
    const int first = firstPending(disc);
    const bool isFirst = first < 0;
    TrackEntry& t = disc.tracks[size_t(i)];
    t = TrackEntry{};
    t.state = kTrackPending;
    t.session = i > 0 && !isFirst ? disc.tracks[size_t(i - 1)].session : disc.highestSession() + 1;
    t.mode = mode;
    t.length = length;
    t.flags = sourceFlags;
    t.present = true;
    std::snprintf(t.isrc.data(), t.isrc.size(), "%s", isrc.c_str());
    const int32_t space = spaceBefore(isFirst, trackAtOnce, pregap);
    t.start = isFirst ? disc.nextWritable + space : disc.tracks[size_t(i - 1)].end() + space;
    // The first track of a disc has its 150 blocks; the table keeps what the program asked.
    disc.pregaps[size_t(i)] = isFirst && i == 0 ? std::max(pregap, kDefaultFirstPregap) : pregap;
    disc.freeSectors -= std::max(pregap, 0) + length;
    disc.usedSectors = t.end();
    ++disc.trackCount;
}

void placeTracks(DiscDescription& disc, bool trackAtOnce) {
    const int first = firstPending(disc);
    if (first < 0) return;
    // The first track moves too: its pregap may have been changed, or the write mode.
    disc.tracks[size_t(first)].start =
        disc.nextWritable + spaceBefore(true, trackAtOnce, disc.pregaps[size_t(first)]);
    for (int i = first + 1; i < disc.trackCount; ++i) {
        TrackEntry& t = disc.tracks[size_t(i)];
        t.start = disc.tracks[size_t(i - 1)].end() + spaceBefore(false, trackAtOnce, disc.pregaps[size_t(i)]);
    }
    disc.usedSectors = disc.tracks[size_t(disc.trackCount - 1)].end();
}

Layout trackListLayout(DiscDescription& disc, int32_t flags) {
    Layout layout;
    layout.flags = flags;
    // A live track's length is known only when the program ends it; a cue sheet would have
    // promised the drive the whole free space.
    for (int i = 0; i < disc.trackCount && i < kMaxTrackEntries; ++i)
        if (pending(disc.tracks[size_t(i)]) && (disc.tracks[size_t(i)].flags & track_source::liveAudio))
            layout.flags = (flags & ~op_flag::discAtOnce) | op_flag::trackAtOnce;
    const bool tao = layout.trackAtOnce();
    placeTracks(disc, tao);
    const int first = firstPending(disc);
    for (int i = std::max(first, 0); first >= 0 && i < disc.trackCount; ++i) {
        // The program's pregaps are all written by the host (or the drive), never measured.
        LayoutTrack t = layoutTrackOf(disc, i);
        t.pregapInPrevious = 0;
        if (tao) t.pregap = kTaoGap;
        else if (i == first) t.pregap = disc.tracks[size_t(i)].start - disc.nextWritable + kDefaultFirstPregap;
        else t.pregap = std::max(disc.pregaps[size_t(i)], 0);
        layout.tracks.push_back(std::move(t));
    }
    layout.catalog.assign(disc.catalog.data(), strnlen(disc.catalog.data(), disc.catalog.size()));
    layout.cdText = disc.cdText;
    if (disc.trackCount < kMaxTrackEntries) {
        TrackEntry& rest = disc.tracks[size_t(disc.trackCount)];
        rest = TrackEntry{};
        rest.mode = track_mode::blank;
        rest.session = disc.trackCount > 0 ? disc.tracks[size_t(disc.trackCount - 1)].session : 1;
        rest.start = disc.usedSectors;
        rest.length = std::max(disc.freeSectors, 0);
        rest.present = true;
        ++disc.trackCount;
    }
    return layout;
}

bool validIsrc(const std::string& isrc) {
    return isrc.size() == 12 && std::all_of(isrc.begin(), isrc.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

}  // namespace qo::record
