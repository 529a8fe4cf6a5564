#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "disc/analysis.h"
#include "disc/disc_commands.h"
#include "disc/mode_page.h"
#include "vardo/base/le_record.h"

namespace qo {
namespace {

struct Position {
    int index = -1;
    int32_t lba = 0;
};

Position currentPosition(CommandPort& port) {
    std::vector<uint8_t> buf(16);
    Reply r = port.send(cmd::readSubChannel(1, 0, false, 16), buf);
    if (!r.ok() || (r.transferred && r.transferred < 16) || buf[4] != 0x01) return {};
    return {buf[7], static_cast<int32_t>(vardo::loadBe32(buf.data() + 8))};
}

// Bounded so that a drive that never reports the index cannot hold the analysis for ever.
constexpr int kMaxPolls = 4000;
constexpr uint32_t kPollMs = 10;

}  // namespace

int32_t measurePregap(CommandPort& port, const DriveTraits& drive, const DiscDescription& d, int index) {
    if (index < 1 || index >= d.trackCount || index >= kMaxTrackEntries) return 0;
    const TrackEntry& track = d.tracks[index];
    const TrackEntry& previous = d.tracks[index - 1];
    std::unique_ptr<ModePageGuard> audioControl;
    if (std::string_view(drive.vendor).substr(0, 7) != "MITSUMI") {
        // Play commands must run in the foreground and past track boundaries to be watched.
        audioControl = std::make_unique<ModePageGuard>(port, 0x0E, [](std::span<uint8_t> p) {
            if (p.size() > 2) p[2] &= static_cast<uint8_t>(~0x06);
        });
    }
    int32_t span = 3600;
    if (previous.length - 300 < span) span = previous.length - 300;
    if (span <= 0) return 0;
    int32_t windowStart = track.start - span;
    while (span >= 224) {
        if (port.aborted()) return 0;
        const int32_t middle = windowStart + span / 2;
        if (!port.send(cmd::playAudio10(middle, 16), {}).ok()) return 0;
        const Position p = currentPosition(port);
        if (p.index < 0) return 0;
        // Index 0 in the middle: the pregap began earlier, so the window's end moves there.
        if (p.index != 0) windowStart = middle;
        span /= 2;
    }
    // The search may end exactly on the pregap's first block; start the final play a batch
    // earlier so that the first block of index 0 is seen and not only a later one.
    windowStart = std::max(previous.start, windowStart - 16);
    const int32_t count = track.start - windowStart;
    if (count <= 0 || count > 0xFFFF || !port.send(cmd::playAudio10(windowStart, static_cast<uint16_t>(count)), {}).ok())
        return 0;
    int32_t lastSeen = -1;
    for (int poll = 0; poll < kMaxPolls && !port.aborted(); ++poll) {
        const Position p = currentPosition(port);
        if (p.index < 0) return 0;
        if (p.index == 0) return track.start - p.lba;
        if (p.lba >= track.start) return 0;
        // Wait only while the head has not moved: a fast drive is followed block by block.
        if (p.lba == lastSeen) port.pause(kPollMs);
        lastSeen = p.lba;
    }
    return 0;
}

}  // namespace qo
