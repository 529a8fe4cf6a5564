/*
 * Fills part of a pregap the host writes itself. Audio (mode 0) stays all zeros. For data, the
 * first 75 blocks of a pregap longer than 224 blocks stay zero, and every other block gets the
 * 13-byte descriptor.
 */
#include "record/classes/pregap_blocks.h"

#include <algorithm>
#include <cstring>

#include "record/classes/recorder_commands.h"

namespace qo::record {

void fillPregapBlocks(const LayoutTrack& t, int32_t length, int32_t first, int32_t count, std::span<uint8_t> out) {
    std::fill(out.begin(), out.end(), 0);
    if (t.mode == 0) return;
    // For example, length 300, first 70 and count 10: blocks 70 to 74 stay zero and blocks 75 to
    // 79 get the descriptor.
    const int32_t zeros = length > 224 ? 75 : 0;
    const uint8_t num = bcd(t.number);
    const uint8_t d[] = {'T', 'D', 'I', 0x01, 'P', 0x01, num, num, num, 0x80, 0xFF, 0xFF, 0xFF};
    const size_t size = size_t(t.sectorSize);
    for (int32_t k = 0; k < count; ++k) {
        // A block that would not fit whole in `out` is skipped and keeps its zeros.
        if (first + k < zeros || (size_t(k) + 1) * size > out.size()) continue;
        // For Mode 2 the descriptor is placed 8 bytes into the block.
        std::memcpy(out.data() + size_t(k) * size + (t.mode == 2 ? 8 : 0), d, sizeof d);
    }
}

}  // namespace qo::record
