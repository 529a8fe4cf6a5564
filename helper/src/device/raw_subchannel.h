// The sub-channel a host sends with raw blocks (page 5 write type 3) after a cue sheet: the
// drive takes the layout from the cue sheet, and refuses a block whose Q contradicts it
// rather than record a disc whose sub-channel says something else than its TOC.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "disc_layout.h"
#include "sense.h"

namespace qohelper {

// Blocks of lead-out the host writes in raw writing (90 seconds).
inline constexpr int32_t kRawLeadoutBlocks = 6750;

// Bytes of sub-channel after each 2352-byte block for a page 5 data block type: 16 for P-Q
// (1), 96 for P-W (2, 3), 0 for a type that is not raw.
uint32_t rawSubchannelBytes(uint8_t blockType);

// The fault of block `at`'s sub-channel, or nothing when it fits. `track` is where the cue
// sheet puts the block (its pregap before `pregapStart` counts as index 0 of the first
// track); `leadout` is where the lead-out begins. A position frame (ADR 1) must carry a
// good CRC, the track, index and relative time the cue sheet gives (5/64/00), and the block's
// own address as absolute time (5/21/02); MCN and ISRC frames (ADR 2, 3) are taken as sent.
std::optional<Sense> rawBlockFault(std::span<const uint8_t> sub, int32_t at, const Track& track);
std::optional<Sense> rawLeadoutFault(std::span<const uint8_t> sub, int32_t at, int32_t leadout);

}  // namespace qohelper
