/*
 * Builds the P-Q sub-channel a host appends to each 2352-byte audio block when a drive writes raw.
 * TrackSpan::at gives the positions of track blocks and leadOutPosition those of the lead-out.
 * putPq encodes a position with BCD times and the CD-TEXT pack CRC, and buildRawBlocks joins audio
 * and P-Q into 2368-byte blocks. trackSpanOf derives a span from the layout, and writesRawAudio
 * decides whether a layout takes this path.
 */
#include "record/raw_audio.h"

#include <algorithm>

#include "cdtext/cdtext.h"
#include "record/classes/bugs_fallbacks.h"
#include "record/mmc_recorder.h"

namespace qo::record {
namespace {

constexpr int32_t kFramesPerMinute = 4500;
constexpr int32_t kFramesPerSecond = 75;
// 100 × 4500 - 1 = 449999 frames, the largest time two BCD minute digits hold.
constexpr int32_t kLargestTime = 100 * kFramesPerMinute - 1;  // 99:59:74
// Absolute time counts from LBA -150, so LBA 0 is 00:02:00.
constexpr int32_t kAbsoluteOffset = 150;
constexpr int32_t kLeadOutQuiet = 150;
// The lead-out's P flag cycle: blocks off, on, off, on.
constexpr int32_t kCycle[4] = {18, 19, 18, 20};

// For example, 59 becomes 0x59. The result is only meaningful for 0..99, which putPq checks first.
uint8_t bcdByte(int32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// For example, 4650 frames give 01:02:00: 4650 / 4500 = 1, 150 / 75 = 2, and 4650 % 75 = 0.
void putTime(int32_t frames, uint8_t* out) {
    out[0] = bcdByte(frames / kFramesPerMinute);
    out[1] = bcdByte(frames % kFramesPerMinute / kFramesPerSecond);
    out[2] = bcdByte(frames % kFramesPerSecond);
}

bool leadOutP(int32_t n) {
    if (n < kLeadOutQuiet) return false;
    // The cycle is 75 blocks long. n = 150 gives m = 0, which is off; n = 168 gives m = 18, which
    // passes part 0 and is on.
    int32_t m = (n - kLeadOutQuiet) % (kCycle[0] + kCycle[1] + kCycle[2] + kCycle[3]);
    for (int part = 0; part < 4; ++part) {
        if (m < kCycle[part]) return part % 2 == 1;
        m -= kCycle[part];
    }
    return false;
}

}  // namespace

bool putPq(const QPosition& at, std::span<uint8_t, kPqBytes> out) {
    const bool trackOk = (at.track >= 1 && at.track <= 99) || at.track == kLeadOutTrack;
    // Only addresses from -150 on can be written, since lower ones give a negative absolute time.
    const int32_t absolute = at.address + kAbsoluteOffset;
    if (!trackOk || at.index < 0 || at.index > 99 || at.relative < 0 || at.relative > kLargestTime || absolute < 0 ||
        absolute > kLargestTime)
        return false;
    // Zeroing first leaves bytes 12-14 and the low bits of byte 15 clear.
    std::fill(out.begin(), out.end(), 0);
    out[0] = static_cast<uint8_t>(at.control << 4 | 0x01);
    out[1] = at.track == kLeadOutTrack ? 0xAA : bcdByte(at.track);
    out[2] = bcdByte(at.index);
    putTime(at.relative, &out[3]);
    putTime(absolute, &out[7]);
    // The CRC covers bytes 0-9 and is stored high byte first.
    const uint16_t crc = cdtext::packCrc(std::span<const uint8_t>(out.data(), 10));
    out[10] = static_cast<uint8_t>(crc >> 8);
    out[11] = static_cast<uint8_t>(crc);
    out[15] = at.p ? 0x80 : 0x00;
    return true;
}

QPosition leadOutPosition(int32_t n, int32_t start, uint8_t control) {
    return {control, kLeadOutTrack, 1, n, start + n, leadOutP(n)};
}

QPosition TrackSpan::at(int32_t lba) const {
    // A pregap block is index 0 with a relative time counting down to 0 at start - 1. For example,
    // start 150 and LBA 0 give 149.
    if (lba < start) return {control, number, 0, start - lba - 1, lba, true};
    // The last nextPregap blocks already carry the next track's number and control, counting down
    // to 0 at end - 1.
    if (nextPregap > 0 && lba >= end - nextPregap) return {nextControl, nextNumber, 0, end - lba - 1, lba, true};
    return {control, number, 1, lba - start, lba, false};
}

bool writesRawAudio(const Layout& layout, uint32_t bugs) {
    // A data track would need sectors with headers and parity the host does not make; such a
    // layout keeps the ordinary disc-at-once form.
    return (bugs & bug::rawAudio) && !layout.trackAtOnce() && !layout.tracks.empty() &&
           std::all_of(layout.tracks.begin(), layout.tracks.end(), [](const LayoutTrack& t) { return t.mode == 0; });
}

TrackSpan trackSpanOf(const Layout& layout, size_t index, int32_t pregapStart, bool copyBit) {
    const LayoutTrack& t = layout.tracks[index];
    TrackSpan s;
    s.number = t.number;
    s.control = static_cast<uint8_t>(trackControl(t, copyBit) >> 4);
    // A negative pregap counts as none.
    s.start = pregapStart + std::max(t.pregap, 0);
    s.end = s.start + t.length;
    if (index + 1 < layout.tracks.size()) {
        const LayoutTrack& next = layout.tracks[index + 1];
        s.nextNumber = next.number;
        s.nextControl = static_cast<uint8_t>(trackControl(next, copyBit) >> 4);
        // The clamp keeps the next track's pregap between 0 and this track's whole length.
        s.nextPregap = std::clamp(next.pregapInPrevious, 0, t.length);
    }
    return s;
}

bool buildRawBlocks(std::span<const uint8_t> audio, int32_t sectors, const TrackSpan& span, int32_t first,
                    std::vector<uint8_t>& out) {
    // Audio too short for `sectors` blocks fails before `out` is touched.
    if (sectors < 0 || audio.size() < size_t(sectors) * kAudioBlockBytes) return false;
    out.resize(size_t(sectors) * kRawBlockBytes);
    for (int32_t i = 0; i < sectors; ++i) {
        uint8_t* block = out.data() + size_t(i) * kRawBlockBytes;
        std::copy_n(audio.data() + size_t(i) * kAudioBlockBytes, kAudioBlockBytes, block);
        // A position Q cannot hold fails the whole call, leaving `out` resized and partly filled.
        if (!putPq(span.at(first + i), std::span<uint8_t, kPqBytes>(block + kAudioBlockBytes, kPqBytes))) return false;
    }
    return true;
}

}  // namespace qo::record
