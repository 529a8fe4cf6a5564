/*
 * Turns a mastered tree into a data track. startMasteredImage looks up three mastering-library
 * functions, lays out or restarts the image, and hands back the sector reader. MasteringSource
 * then calls that reader for each request and pads with zeros once the engine has no more data.
 * masteredForm and masteredTrackLength derive the sector form and track length from the mastering
 * options.
 */
#include "record/mastering_source.h"

#include <algorithm>

#include "forwarding.h"

namespace qo::record {

int32_t MasteringSource::openTrack(const LayoutTrack& track) {
    sectorSize_ = track.sectorSize;
    // Clearing ended_ lets a new track read from the engine again after an earlier one ran out.
    ended_ = false;
    return 1;
}

int32_t MasteringSource::read(std::span<uint8_t> out, int32_t sectors) {
    // Zeroed first, so that once ended_ is set every later read yields zero blocks for the
    // run-out.
    std::fill(out.begin(), out.end(), 0);
    if (ended_) return 1;
    int32_t delivered = 0;
    const int32_t r = read_(tree_, sectors, out.data(), &delivered);
    // Running out of data is not a failure: the rest of the track is padding.
    if (r == kMasteringNoMoreData) {
        ended_ = true;
        return 1;
    }
    if (r < 0) return r;
    // Whatever the engine claims, never more than was asked for counts as delivered.
    if (delivered < sectors) std::fill(out.begin() + std::clamp(delivered, 0, sectors) * sectorSize_, out.end(), 0);
    return 1;
}

int32_t startMasteredImage(int32_t tree, int32_t flags, const VolumeTexts& texts, int32_t start, bool xaForm,
                           int32_t& imageSectors, ReadImageSectorsFn& read) {
    using Restart = int32_t (*)(int32_t, const char*, const char*, const char*, const char*, int32_t*);
    using LayoutFn = int32_t (*)(int32_t, const char*, const char*, const char*, const char*, int32_t, int32_t, int32_t*);
    using ReadFn = int32_t (*)(int32_t, int32_t, void*, int32_t*);
    auto restart = reinterpret_cast<Restart>(companionFunction(1040));
    auto layoutImage = reinterpret_cast<LayoutFn>(companionFunction(1050));
    auto readSectors = reinterpret_cast<ReadFn>(companionFunction(1060));
    // Fails before the tree is touched if any of the three functions is missing.
    if (!restart || !layoutImage || !readSectors) return -28;
    auto text = [](const char* t) { return t ? t : ""; };
    imageSectors = 0;
    const int32_t r = (flags & 0x100) ? restart(tree, text(texts.id), text(texts.publisher), text(texts.preparer),
                                                text(texts.application), &imageSectors)
                                      : layoutImage(tree, text(texts.id), text(texts.publisher), text(texts.preparer),
                                                    text(texts.application), start, xaForm ? 1 : 0, &imageSectors);
    if (r < 0) return r;
    read = readSectors;
    return r;
}

MasteredForm masteredForm(int32_t masteringOptions, bool writtenAsMode2TrackAtOnce) {
    constexpr int32_t kXaMode2 = 0x100;
    if (!(masteringOptions & kXaMode2)) return {};
    if (writtenAsMode2TrackAtOnce) return {2, 2332, false};
    return {2, 2336, true};
}

int32_t masteredTrackLength(int32_t imageSectors, int32_t masteringOptions) {
    // Example: 100 image sectors without 0x8 gives 250, which is raised to 300; 1000 gives 1150.
    const int64_t n = int64_t(imageSectors) + ((masteringOptions & 0x8) ? 0 : 150);
    return static_cast<int32_t>(std::clamp<int64_t>(n, 300, 0x7FFFFFFF));
}

}  // namespace qo::record
