// The build thread's body: emits the laid-out image block by block, in image order, into
// the buffers that the reader lends through the hand-over.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image_tree.h"
#include "sector_handoff.h"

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
    enum Submode : uint8_t { kData = 0x08, kEndOfRecord = 0x09, kEndOfFile = 0x89 };

    void emit(std::span<const uint8_t> sector, uint8_t submode);
    void emitZeros(uint32_t count, uint8_t submode);
    void emitBytes(const std::vector<uint8_t>& bytes, uint32_t sectors, uint8_t submode);
    void descriptors();
    void pathTables(bool joliet);
    void directories(bool joliet);
    std::vector<uint8_t> directoryRecord(const TreeEntry& e, std::span<const uint8_t> name, bool joliet) const;
    bool fileData();
    bool file(const TreeEntry& e);
    void placeXa(uint8_t* block, const uint8_t* data, uint8_t submode) const;

    ImageTree& tree_;
    SectorHandoff& out_;
    const Layout& layout_;
    const bool xa_;
    uint64_t emitted_ = 0;
    int cacheFd_ = -1;
    std::vector<uint8_t> scratch_;
};

}  // namespace vardo::mas
