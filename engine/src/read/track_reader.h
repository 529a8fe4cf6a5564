// Reading the sectors of one track in its native size through the read command the drive
// needs: block size and speed set-up around the track, six attempts per call, and the switch
// from READ CD-DA to READ(10) for drives that refuse it.
#pragma once
#include <cstdint>
#include <span>

#include "disc/command_port.h"
#include "disc/disc_description.h"

namespace qo {

inline constexpr int32_t kMaximumSpeed = static_cast<int32_t>(0x80000000u);

class TrackReader {
public:
    // `drive` may be changed: a drive that refuses READ CD-DA reads with READ(10) afterwards.
    TrackReader(CommandPort& port, DriveTraits& drive, const DiscDescription& disc)
        : port_(port), drive_(drive), disc_(disc) {}

    // 1, -14 for a track beyond the count, -20 for a blank entry, or a command result.
    int32_t open(int track, int32_t speed);
    int32_t close(int track, int32_t speed);
    // `count` sectors of the track's size into `out`; 1 or a command result (-20 for a mode
    // without sectors, -3 when `out` is too small).
    int32_t read(int track, int32_t lba, int32_t count, std::span<uint8_t> out);
    // Audio with its error information: 2352 bytes per block on READ(10) drives, 2648 with
    // READ CD, 2647 with READ CD-DA; data tracks in their native size.
    int32_t readRaw(int track, int32_t lba, int32_t count, std::span<uint8_t> out);
    int32_t rawSectorSize(int track) const;
    // Bytes per sector of the track as read(); 0 for a track without sectors or out of range.
    int32_t sectorSize(int track) const;

private:
    int32_t readOnce(const TrackEntry& t, int32_t lba, int32_t count, std::span<uint8_t> out);
    int32_t readMode2ByRead10(int32_t lba, int32_t count, std::span<uint8_t> out);
    int32_t setBlockLength(uint32_t length, uint8_t density);
    int32_t setSpeed(int32_t speed);
    bool readsWithRead10(const TrackEntry& t) const;
    const TrackEntry* entry(int track) const;

    CommandPort& port_;
    DriveTraits& drive_;
    const DiscDescription& disc_;
};

}  // namespace qo
