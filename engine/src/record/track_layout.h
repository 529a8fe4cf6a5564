// A track list laid out in the context's track table: where each added track starts, what
// its pregap is, and the layout a pass writes from it.
#pragma once
#include <cstdint>
#include <string>

#include "disc/disc_description.h"
#include "frame/context.h"
#include "record/layout.h"

namespace qo::record {

inline constexpr int kMaxTracks = 99;
// The free space of the blank disc that a verify pass lays its track list out on.
inline constexpr int32_t kVerifyFreeSectors = 400000;
// Lead-out and run-in the disc keeps free behind the last track of a live audio track.
inline constexpr int32_t kLiveAudioReserve = 152;
inline constexpr int32_t kShortestAudioTrack = 300;

// Prepares `disc` (the analysis of the first recorder's disc) for a track list: a blank disc
// is written from the start, an open audio, mixed or data disc after its last track. 1 or -20
// for a disc that takes no more tracks. `verify` lays the list out on a blank disc instead.
int32_t beginTrackList(DiscDescription& disc, bool verify);

// Track table entry of the next added track, -14 once the disc holds 99 tracks.
int nextTrackEntry(const DiscDescription& disc);

// Appends a pending entry of `mode` and `length` with the pregap the program asked for, at the
// position that pregap and the write mode give it. `isrc` is 12 characters or empty.
void appendTrack(DiscDescription& disc, bool trackAtOnce, int32_t mode, int32_t length, int32_t pregap,
                 const std::string& isrc, int32_t sourceFlags);

// Moves every pending entry after the first to where the pregap table puts it.
void placeTracks(DiscDescription& disc, bool trackAtOnce);

// The pass over the pending entries; the blank remainder is appended to the table.
Layout trackListLayout(DiscDescription& disc, int32_t flags);

// True for 12 characters of A-Z and 0-9 (country, owner, year, number).
bool validIsrc(const std::string& isrc);

}  // namespace qo::record
