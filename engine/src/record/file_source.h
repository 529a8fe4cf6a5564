// Sources that are files: a plain image of one track, or the track chunks of a global image.
// Both read through a read-ahead buffer of whole nodes.
#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include "image/global_image.h"
#include "record/recorder.h"

namespace qo::record {

class FileSectorSource final : public SectorSource {
public:
    // `globalImage`: the tracks are found by number in the image's chunks; otherwise the
    // file is one track from its first byte.
    FileSectorSource(std::unique_ptr<image::ByteSource> bytes, bool globalImage)
        : bytes_(std::move(bytes)), global_(globalImage) {}
    int32_t openTrack(const LayoutTrack& track) override;
    int32_t read(std::span<uint8_t> out, int32_t sectors) override;

private:
    std::unique_ptr<image::ByteSource> bytes_;
    bool global_;
    uint64_t position_ = 0;
    uint64_t end_ = 0;
    std::vector<uint8_t> ahead_;
    size_t aheadPos_ = 0, aheadLen_ = 0;
};

}  // namespace qo::record
