// Blocks of a source disc for the feeder: a whole disc copied on the fly, or a range of
// blocks that a track list takes from a disc in another drive.
#include <algorithm>
#include <cstdio>

#include "record/track_sources.h"

namespace qo::record {

int32_t DiscReader::openTrack(int index) {
    if (index < 0 || index >= disc_.trackCount || index >= kMaxTrackEntries) return -14;
    if (int32_t r = reader_.open(index, kMaximumSpeed); r != 1) return r;
    track_ = index;
    next_ = disc_.tracks[size_t(index)].start;
    return 1;
}

int32_t DiscReader::read(std::span<uint8_t> out, int32_t sectors) {
    if (track_ < 0) return -20;
    const TrackEntry& t = disc_.tracks[size_t(track_)];
    const auto size = static_cast<size_t>(sectorSizeOf(t.mode));
    if (size == 0 || sectors < 0 || out.size() < size * size_t(sectors)) return -20;
    // The feeder never asks past the track; what lies past it is not the track's to give.
    const int32_t inTrack = std::clamp(t.end() - next_, 0, sectors);
    const int32_t body = std::clamp(t.end() - 2 - next_, 0, inTrack);
    if (body > 0) {
        auto batch = out.first(size * size_t(body));
        if (int32_t r = reader_.read(track_, next_, body, batch); r != 1) {
            if (port_->aborted()) return 81;
            if (!(zeros_ && t.mode == track_mode::audio)) return r;
            std::fill(batch.begin(), batch.end(), 0);
        }
    }
    next_ += body;
    if (int32_t r = readTail(out.subspan(size * size_t(body)), inTrack - body, size); r != 1) return r;
    std::fill(out.begin() + std::ptrdiff_t(size * size_t(inTrack)), out.begin() + std::ptrdiff_t(size * size_t(sectors)), 0);
    return 1;
}

// The run-out of a track-at-once track may not read back; it goes as zeros.
int32_t DiscReader::readTail(std::span<uint8_t> out, int32_t sectors, size_t size) {
    for (int32_t k = 0; k < sectors; ++k, ++next_) {
        auto one = out.subspan(size * size_t(k), size);
        if (reader_.read(track_, next_, 1, one) != 1) {
            if (port_->aborted()) return 81;
            std::fill(one.begin(), one.end(), 0);
        }
    }
    return 1;
}

bool parseDiscRange(const std::string& text, int32_t& drive, int32_t& first, int32_t& last) {
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%d,%d,%d,%n", &drive, &first, &last, &consumed) != 3) return false;
    if (consumed != static_cast<int>(text.size())) return false;
    return drive >= 0 && first >= 0 && last >= first;
}

}  // namespace qo::record
