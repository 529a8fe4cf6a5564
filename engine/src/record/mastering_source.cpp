#include "record/mastering_source.h"

#include <algorithm>

namespace qo::record {

int32_t MasteringSource::openTrack(const LayoutTrack& track) {
    sectorSize_ = track.sectorSize;
    ended_ = false;
    return 1;
}

int32_t MasteringSource::read(std::span<uint8_t> out, int32_t sectors) {
    std::fill(out.begin(), out.end(), 0);
    if (ended_) return 1;
    int32_t delivered = 0;
    const int32_t r = read_(tree_, sectors, out.data(), &delivered);
    if (r == kMasteringNoMoreData) {
        ended_ = true;
        return 1;
    }
    if (r < 0) return r;
    // Whatever the engine claims, never more than was asked for counts as delivered.
    if (delivered < sectors) std::fill(out.begin() + std::clamp(delivered, 0, sectors) * sectorSize_, out.end(), 0);
    return 1;
}

int32_t masteredTrackLength(int32_t imageSectors, int32_t masteringOptions) {
    const int64_t n = int64_t(imageSectors) + ((masteringOptions & 0x8) ? 0 : 150);
    return static_cast<int32_t>(std::clamp<int64_t>(n, 300, 0x7FFFFFFF));
}

}  // namespace qo::record
