// Disc analysis: the route by drive class and abilities that fills a disc description,
// and the sub-channel reads of catalog number and ISRC.
#pragma once
#include <cstdint>
#include <string>

#include "disc/command_port.h"
#include "disc/disc_description.h"

namespace qo {

namespace analysis_flag {
inline constexpr int32_t measurePregaps = 0x2;
inline constexpr int32_t copyFlags = 0x1000;
inline constexpr int32_t catalog = 0x4000;
inline constexpr int32_t isrc = 0x8000;
}  // namespace analysis_flag

// 1, or -13 (no usable table of contents), -20 (impossible track), or a command's result.
int32_t analyseDisc(CommandPort& port, const DriveTraits& drive, int32_t flags, DiscDescription& d);

// READ SUB-CHANNEL format 2 / 3. The text is empty when the valid bit is clear; the result is
// the command's.
int32_t readCatalog(CommandPort& port, std::string& out);
int32_t readIsrc(CommandPort& port, int trackNumber, std::string& out);

// READ DISC INFORMATION's unrestricted-use bit: 1 set, -1 clear, 0 when the command fails.
int32_t discUseFlag(CommandPort& port);

// Whether the block right after `track` is a link or run-out block (the track was written
// track-at-once and its session is still open).
bool trackEndIsOpen(CommandPort& port, const DriveTraits& drive, const TrackEntry& track);

// Whether an audio track's copy bit alternates over its first 20 blocks: `out` 0 when every
// block permits copying, -1 when none does, 1 when it changes (copy generation control).
// 1, -14 for a track beyond the count, -20 for a data track.
int32_t copyFlag(CommandPort& port, const DiscDescription& d, int track, int32_t& out);

// The real pregap before audio track `index` (>= 1), measured by playing and watching the
// sub-channel index; 0 when it cannot be measured.
int32_t measurePregap(CommandPort& port, const DriveTraits& drive, const DiscDescription& d, int index);

}  // namespace qo
