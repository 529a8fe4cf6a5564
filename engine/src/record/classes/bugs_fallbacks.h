// The quirks of a drive model (the Bugs bits of the drive table) that a layout must allow for
// before a pass: some disc-at-once layouts are written track-at-once instead, leaving the
// run-out blocks that the drive then writes itself.
#pragma once
#include <cstdint>

#include "record/layout.h"

namespace qo::record {

namespace bug {
inline constexpr uint32_t audioFirstFallsBack = 0x1, dataFirstFallsBack = 0x2, dataThenAudioFallsBack = 0x4,
                          longRunOut = 0x8, longFirstRunOut = 0x10, rawAudio = 0x20,
                          multisessionDataFallsBack = 0x40, noDdcd = 0x80;
}  // namespace bug

// `secondSession`: the layout goes on with tracks of a further session after these.
// True when the layout was turned into track-at-once.
bool applyBugsFallbacks(Layout& layout, uint32_t bugs, bool secondSession);

}  // namespace qo::record
