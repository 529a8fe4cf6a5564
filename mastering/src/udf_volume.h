// The UDF 1.02 side of a bridge image: volume recognition, the volume descriptor
// sequences and the anchors at their fixed places, and a partition of File Entries and
// directories over the file data that the ISO 9660 tree shares.
#pragma once
#include <cstdint>
#include <vector>

#include "image_tree.h"
#include "volume_writer.h"

namespace vardo::mas {

class UdfVolume final : public VolumeWriter {
public:
    explicit UdfVolume(const ImageTree& tree) : tree_(tree) {}

    int32_t size() override;
    uint32_t dataSectors() const override { return blocks_; }
    void place(uint32_t first) override { partition_ = first; }
    uint32_t tailSectors(uint32_t first) const override;
    void writeDescriptors(SectorSink& out) const override;
    bool writeData(SectorSink& out) const override;
    void writeTail(SectorSink& out) const override;

    // The smallest image with a bridge: the closing anchor is then the last sector even
    // where the device engine would pad a shorter track.
    static constexpr uint32_t kMinimumSectors = 300;

private:
    uint32_t start() const;
    uint32_t partitionLength() const;
    void writeVolumeSequence(SectorSink& out, uint32_t first) const;
    void writeAnchor(SectorSink& out, uint32_t location) const;
    void writeFileEntry(SectorSink& out, uint32_t index) const;
    void writeDirectory(SectorSink& out, uint32_t index) const;

    const ImageTree& tree_;
    std::vector<uint32_t> location_;  // by entry: block of its File Entry in the partition
    std::vector<uint32_t> dirBytes_;  // by entry: identifier descriptor bytes of a folder
    std::vector<uint16_t> links_;     // by entry: link count of a folder
    std::vector<uint64_t> unique_;    // by entry: unique identifier of its File Entry
    uint32_t blocks_ = 0;
    uint32_t partition_ = 0;
    uint32_t files_ = 0, folders_ = 0;
};

}  // namespace vardo::mas
