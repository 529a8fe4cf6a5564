// What a recorder of the older SCSI class 2300 keeps between its vendor commands: how the
// host set it up (vendor mode pages 0x21, 0x22, 0x31) and the track ranges it announced.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace qohelper {

struct Vendor2300 {
    struct Range {
        int32_t start = 0;
        int32_t length = 0;
    };
    // One announced range with its 0xC2 descriptor: index 0 (pregap) or 1 of a track.
    struct Index {
        Range range;
        uint8_t control = 0;  // control/ADR: 0x40 data, 0x10 pre-emphasis, ADR 1
        uint8_t track = 0;
        uint8_t index = 0;
    };
    bool active = false;       // a set-up page arrived: the host speaks this protocol
    bool discAtOnce = false;   // page 0x22 byte 4 non-zero
    uint32_t blockLength = 2048;
    std::optional<Range> lastRange;
    std::vector<Index> indexes;

    // Where the announced track `track` begins (its first index-1 range).
    std::optional<int32_t> trackStart(uint8_t track) const {
        for (const auto& i : indexes)
            if (i.track == track && i.index == 1) return i.range.start;
        return std::nullopt;
    }
};

}  // namespace qohelper
