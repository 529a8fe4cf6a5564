#include <vector>

#include "disc/analysis.h"
#include "disc/disc_commands.h"

namespace qo {

int32_t copyFlag(CommandPort& port, const DiscDescription& d, int track, int32_t& out) {
    if (track < 0 || track >= d.trackCount || track >= kMaxTrackEntries) return -14;
    const TrackEntry& t = d.tracks[static_cast<size_t>(track)];
    if (t.mode != track_mode::audio) return -20;
    constexpr int kBlocks = 20;
    int permitted = 0, read = 0;
    std::vector<uint8_t> block(2352 + 16);
    for (int i = 0; i < kBlocks && i < t.length; ++i) {
        // The audio with its formatted sub-channel Q, whose first byte carries the control bits.
        if (!port.send(cmd::readCd(t.start + i, 1, 0x10, 0x02, 1), block).ok()) break;
        ++read;
        if ((block[2352] >> 4) & 0x02) ++permitted;
    }
    if (read < kBlocks && read < t.length) return 1;  // stopped early: the output stays as it was
    out = permitted == read ? 0 : permitted == 0 ? -1 : 1;
    return 1;
}

}  // namespace qo
