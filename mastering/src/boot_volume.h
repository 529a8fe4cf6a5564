// El Torito: the boot record descriptor, the boot catalog with one default entry, and the
// boot image copied from its file.
#pragma once
#include <cstdint>
#include <string>

#include "volume_writer.h"

namespace vardo::mas {

struct BootSettings {
    int32_t emulation = 0;
    std::string path;       // empty: not bootable
    uint32_t sectors = 0;   // of the image, 2048 bytes each
    uint64_t bytes = 0;
    int32_t loadSegment = 0;
    int32_t sectorCount = 0;
};

// The El Torito media type of an emulation code.
uint8_t bootMediaType(int32_t emulation);
// Checks the image file and fills `settings`: 1001, -1008 unreadable, -1015 larger than the
// diskette it emulates.
int32_t readBootSettings(int32_t emulation, const std::string& path, int32_t loadSegment, int32_t sectorCount,
                         BootSettings& settings);

class BootVolume final : public VolumeWriter {
public:
    explicit BootVolume(const BootSettings& settings) : settings_(settings) {}

    uint32_t descriptorSectors() const override { return 1; }
    uint32_t dataSectors() const override { return 1 + settings_.sectors; }
    void place(uint32_t first) override { catalog_ = first; }
    void writeDescriptors(SectorSink& out) const override;
    bool writeData(SectorSink& out) const override;

    uint32_t catalogSector() const { return catalog_; }

private:
    void writeCatalog(SectorSink& out) const;
    bool writeImage(SectorSink& out) const;

    BootSettings settings_;
    uint32_t catalog_ = 0;
};

}  // namespace vardo::mas
