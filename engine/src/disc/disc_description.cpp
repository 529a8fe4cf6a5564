/*
 * Derives sector sizes and whole-disc figures from a DiscDescription's track and pregap tables.
 * Each loop is bounded by both trackCount and kMaxTrackEntries.
 */
#include "disc_description.h"

#include <algorithm>
#include <cstdlib>

namespace qo {

int32_t sectorSizeOf(int32_t mode) {
    switch (mode) {
    case track_mode::audio: return 2352;
    case track_mode::mode1: return 2048;
    case track_mode::mode2: return 2336;
    default: return 0;
    }
}

int32_t DiscDescription::highestSession() const {
    int32_t s = 0;
    // Both bounds are checked, so a trackCount above kMaxTrackEntries never indexes past the
    // array; with no tracks the result is 0.
    for (int i = 0; i < trackCount && i < kMaxTrackEntries; ++i) s = std::max(s, tracks[i].session);
    return s;
}

int64_t DiscDescription::storedSectors() const {
    int64_t sum = 0;
    for (int i = 0; i < trackCount && i < kMaxTrackEntries; ++i)
        if (sectorSizeOf(tracks[i].mode) > 0) sum += tracks[i].length;
    return sum;
}

bool DiscDescription::pregapsDiffer() const {
    // Entry 0 counts as default whether it is stored as +150 or -150; every later entry must be
    // exactly 0.
    if (std::abs(pregaps[0]) != kDefaultFirstPregap) return true;
    for (int i = 1; i < kMaxTrackEntries; ++i)
        if (pregaps[i] != 0) return true;
    return false;
}

}  // namespace qo
