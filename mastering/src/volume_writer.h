// One volume structure of an image (the ISO 9660 tree, the Joliet tree, the boot record
// and catalog, the UDF bridge): it sizes its own areas during the layout and writes them
// during the build. The layout runs every writer in three rounds, in image order: all of
// them size and place their areas, then the build writes all descriptors, then all data.
#pragma once
#include <cstdint>

#include "sector_sink.h"

namespace vardo::mas {

class VolumeWriter {
public:
    virtual ~VolumeWriter() = default;

    // Sectors this writer adds to the ISO volume descriptor set (before the terminator).
    virtual uint32_t descriptorSectors() const { return 0; }
    // Sizes the writer's structures over the sorted, numbered tree; 1001 or an error.
    virtual int32_t size() { return 1001; }
    // Sectors of the writer's data area, and its placement at an absolute sector.
    virtual uint32_t dataSectors() const { return 0; }
    virtual void place(uint32_t first) { (void)first; }
    // Sectors after the file data (the closing UDF anchor), placed at an absolute sector.
    virtual uint32_t tailSectors(uint32_t first) const {
        (void)first;
        return 0;
    }

    virtual void writeDescriptors(SectorSink& out) const { (void)out; }
    // False when a source the writer needs cannot be read (the image ends with -1008).
    virtual bool writeData(SectorSink& out) const {
        (void)out;
        return true;
    }
    virtual void writeTail(SectorSink& out) const { (void)out; }
};

}  // namespace vardo::mas
