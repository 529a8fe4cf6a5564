// Raw audio blocks as a recorder that cannot make its own sub-channel takes them: 2352 bytes
// of audio followed by 16 bytes of P-Q, the Q position frame (control/ADR, track, index,
// relative and absolute time in BCD, CRC) and the P flag.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "record/layout.h"

namespace qo::record {

inline constexpr int32_t kAudioBlockBytes = 2352;
inline constexpr int32_t kPqBytes = 16;
inline constexpr int32_t kRawBlockBytes = kAudioBlockBytes + kPqBytes;
// The lead-out the host writes after the last track: 90 seconds, 15 blocks a WRITE(10).
inline constexpr int32_t kLeadOutBlocks = 6750;
inline constexpr int32_t kLeadOutBlocksPerWrite = 15;
inline constexpr int32_t kLeadOutTrack = 0xAA;

// What one block's Q says about where it lies.
struct QPosition {
    uint8_t control = 0;   // the high nibble of byte 0: pre-emphasis 1, copy 2, data 4
    int32_t track = 1;     // 1..99, or kLeadOutTrack
    int32_t index = 1;     // 0..99
    int32_t relative = 0;  // frames since index 1 (counting down to 0 through index 0)
    int32_t address = 0;   // the block's LBA; Q holds it as absolute time, LBA + 150
    bool p = false;        // the P flag (bit 7 of byte 15)
};

// The 16 bytes of P-Q for `at`. False, with `out` untouched, for a position Q cannot hold:
// a track outside 1..99 (other than the lead-out), an index outside 0..99, or a time below 0
// or past 99:59:74.
bool putPq(const QPosition& at, std::span<uint8_t, kPqBytes> out);

// Block `n` (0-based) of a lead-out that begins at `start`: track AA, index 1, the time since
// the lead-out's start, and the P flag that marks it: off for 150 blocks, then in a cycle of
// 75 blocks off 18, on 19, off 18, on 20.
QPosition leadOutPosition(int32_t n, int32_t start, uint8_t control);

// Where the blocks around one track lie: its pregap before `start` is index 0 counting down;
// the track is index 1 from `start` to `end`; the last `nextPregap` blocks before `end` are
// already the next track's index 0 (a pregap measured inside this track on a source disc).
struct TrackSpan {
    int32_t number = 1;
    uint8_t control = 0;
    int32_t start = 0;
    int32_t end = 0;
    int32_t nextNumber = 2;
    uint8_t nextControl = 0;
    int32_t nextPregap = 0;
    QPosition at(int32_t lba) const;
};

// A disc-at-once layout of audio tracks on a drive with the raw-audio quirk (Bugs bit 5) is
// written raw, the host making the sub-channel and the lead-out.
bool writesRawAudio(const Layout& layout, uint32_t bugs);

// The span of track `index` of `layout` when its pregap begins at `pregapStart`.
TrackSpan trackSpanOf(const Layout& layout, size_t index, int32_t pregapStart, bool copyBit);

// `sectors` audio blocks of `audio` (2352 bytes each) as raw blocks for the addresses from
// `first` on, into `out` (resized to fit). False when a block's position cannot be written.
bool buildRawBlocks(std::span<const uint8_t> audio, int32_t sectors, const TrackSpan& span, int32_t first,
                    std::vector<uint8_t>& out);

}  // namespace qo::record
