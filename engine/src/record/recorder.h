// The two ends of the ring: where sectors come from, and one recorder they go to. The pass
// drives both; the standard recorder speaks device commands, tests script their own.
#pragma once
#include <cstdint>
#include <span>

#include "record/layout.h"

namespace qo::record {

class SectorSource {
public:
    virtual ~SectorSource() = default;
    // 1, or the failure that ends the feeder.
    virtual int32_t openTrack(const LayoutTrack& track) = 0;
    // Exactly `sectors` sectors of the open track into `out` (sectors x the track's size).
    virtual int32_t read(std::span<uint8_t> out, int32_t sectors) = 0;
};

class Recorder {
public:
    virtual ~Recorder() = default;
    virtual int32_t drive() const = 0;
    // Disc-at-once preparation; nothing for track-at-once.
    virtual int32_t prepare(const Layout& layout) = 0;
    virtual int32_t beginTrack(const Layout& layout, size_t index) = 0;
    virtual int32_t write(std::span<const uint8_t> data, int32_t sectors) = 0;
    // Reads back the sectors the next write would have written and compares them; -18 with
    // `badAddress` on a difference.
    virtual int32_t verify(std::span<const uint8_t> data, int32_t sectors, int32_t& badAddress) = 0;
    // The track the next verify reads, from its first block on the disc.
    virtual void verifyFrom(const LayoutTrack& track) { (void)track; }
    // `stopped`: the operation was stopped inside the track. `last`: the layout ends here.
    virtual int32_t endTrack(const Layout& layout, size_t index, bool stopped, bool last) = 0;
};

}  // namespace qo::record
