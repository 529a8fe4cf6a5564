// The build thread's body: emits the laid-out image in order, the volume writers' parts
// and the file data, into the buffers that the reader lends through the hand-over.
#pragma once
#include <cstdint>
#include <vector>

#include "image_tree.h"
#include "sector_handoff.h"
#include "sector_sink.h"

namespace vardo::mas {

class ImageWriter {
public:
    ImageWriter(ImageTree& tree, SectorHandoff& out);
    ~ImageWriter();
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // Runs to the end of the image, or until the tree stops it.
    void run();

private:
    bool emitImage();
    bool fileData();
    bool file(const TreeEntry& e);

    ImageTree& tree_;
    SectorHandoff& out_;
    SectorSink sink_;
    const Layout& layout_;
    int cacheFd_ = -1;
    std::vector<uint8_t> scratch_;
};

}  // namespace vardo::mas
