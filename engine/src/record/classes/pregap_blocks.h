// The pregap a host writes itself: silence before audio; before data, 75 blocks of zeros when
// the pregap is long, then blocks that each carry a track descriptor so that a reader of the
// pregap finds the track it belongs to.
#pragma once
#include <cstdint>
#include <span>

#include "record/layout.h"

namespace qo::record {

// Blocks `first` .. `first + count - 1` of a pregap of `length` blocks before track `t`,
// into `out` (count x the track's sector size).
void fillPregapBlocks(const LayoutTrack& t, int32_t length, int32_t first, int32_t count, std::span<uint8_t> out);

}  // namespace qo::record
