// The ECMA-119 directory hierarchies: the ISO 9660 primary tree and the Joliet
// supplementary tree. Each owns its volume descriptor, its path tables and its
// directories; they differ only in their names and descriptor texts.
#pragma once
#include <cstdint>
#include <vector>

#include "image_tree.h"
#include "volume_writer.h"

namespace vardo::mas {

class DirectoryTreeVolume : public VolumeWriter {
public:
    explicit DirectoryTreeVolume(const ImageTree& tree);

    uint32_t descriptorSectors() const override { return 1; }
    int32_t size() override;
    uint32_t dataSectors() const override { return 2 * pathTableSectors_ + directorySectors_; }
    void place(uint32_t first) override;
    void writeDescriptors(SectorSink& out) const override;
    bool writeData(SectorSink& out) const override;

protected:
    // The identifier bytes of an entry in a directory record or path table.
    virtual std::vector<uint8_t> identifier(const TreeEntry& e, bool withVersion) const = 0;
    // The fields that differ between the primary and the supplementary descriptor.
    virtual void fillDescriptor(uint8_t* sector) const = 0;

    const ImageTree& tree_;
    const bool xa_;

private:
    struct Directory {
        uint32_t location = 0;  // relative to the directory area
        uint32_t sectors = 0;
    };
    const Directory& directory(const TreeEntry& folder) const { return directories_[folder.dirNumber - 1u]; }
    uint32_t extentOf(const TreeEntry& folder) const { return directoryArea_ + directory(folder).location; }
    uint32_t recordLength(size_t nameBytes) const;
    std::vector<uint8_t> record(const TreeEntry& e, const std::vector<uint8_t>& name) const;
    void writePathTables(SectorSink& out) const;
    void writeDirectories(SectorSink& out) const;

    std::vector<Directory> directories_;  // by directory number
    uint32_t pathTableBytes_ = 0, pathTableSectors_ = 0, directorySectors_ = 0;
    uint32_t pathTableL_ = 0, pathTableM_ = 0, directoryArea_ = 0;
};

class IsoVolume final : public DirectoryTreeVolume {
public:
    using DirectoryTreeVolume::DirectoryTreeVolume;

private:
    std::vector<uint8_t> identifier(const TreeEntry& e, bool withVersion) const override;
    void fillDescriptor(uint8_t* sector) const override;
};

class JolietVolume final : public DirectoryTreeVolume {
public:
    using DirectoryTreeVolume::DirectoryTreeVolume;

private:
    std::vector<uint8_t> identifier(const TreeEntry& e, bool withVersion) const override;
    void fillDescriptor(uint8_t* sector) const override;
};

// The volume descriptor set terminator, which closes the ISO descriptors.
class TerminatorVolume final : public VolumeWriter {
public:
    uint32_t descriptorSectors() const override { return 1; }
    void writeDescriptors(SectorSink& out) const override;
};

}  // namespace vardo::mas
