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
    int32_t readBytes(std::span<uint8_t> out);

    std::unique_ptr<image::ByteSource> bytes_;
    bool global_;
    size_t sectorSize_ = 2048;  // bytes of a sector in the ring
    size_t stride_ = 2048;      // bytes of a sector in the file
    uint64_t position_ = 0;
    uint64_t end_ = 0;
    std::vector<uint8_t> ahead_;
    size_t aheadPos_ = 0, aheadLen_ = 0;
};

// Mode 2 tracks read from files (images, data files of the track list) and written
// track-at-once go into the ring as the first 2332 bytes of each 2336-byte block: the form
// of page 5's data block type 13, whose EDC the drive makes. Not when verifying, which reads
// whole blocks back, and not when the first recorder is of class 2300, which takes 2336.
void storeMode2AsWritten(Layout& layout, int32_t firstClass);

}  // namespace qo::record
