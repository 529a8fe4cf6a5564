// DVD-Video and DVD-Audio order: the files of VIDEO_TS and AUDIO_TS placed at the sectors
// their information files (IFO) name, relative to the start of the file area.
#pragma once
#include <cstdint>
#include <vector>

#include "image_tree.h"

namespace vardo::mas {

struct DvdPlacement {
    uint32_t index = 0;   // entry
    uint64_t start = 0;   // sector relative to the file area
    uint32_t length = 0;  // sectors
    bool backup = false;  // placed at the end: a .BUP file
};

// Fills `placements` in image order and `end` with the sector after the last placed file.
// 1001 (nothing placed when neither folder has contents) or -1012: a required file is
// missing or unreadable, or an IFO names positions that overlap, go backwards or leave
// the set it describes. Nothing is placed partially.
int32_t orderDvdFiles(const ImageTree& tree, std::vector<DvdPlacement>& placements, uint64_t& end);

}  // namespace vardo::mas
