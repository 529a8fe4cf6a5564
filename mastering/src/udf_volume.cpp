/*
 * Writes the UDF side of a bridge image in the `VolumeWriter` rounds. `size` must run first: it
 * gives each entry not yet recorded a partition block for its File Entry, places a folder's
 * directory blocks right after it, and counts files and folders. `place` records where the
 * partition starts. `writeDescriptors` emits recognition, the main and reserve sequences, the
 * integrity sequence and the first anchor at fixed offsets. `writeData` then emits the file set
 * and every File Entry and directory in the same order `size` used, so the output lands on the
 * blocks assigned. `writeTail` writes the closing anchor on the image's last sector.
 */
#include "udf_volume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bytes.h"
#include "udf_format.h"

namespace vardo::mas {
namespace {

constexpr uint32_t kBlock = 2048;
constexpr size_t kNameBytes = 255;   // compression byte and up to 254 bytes of characters
// A parent entry has no name: fidLength(0) rounds 38 up to 40 bytes.
constexpr uint32_t kParentFid = 40;
constexpr uint32_t kMaxExtent = 0x3FFFF800;
// 0x3FFFF800 is a multiple of 2048, so each full extent covers exactly 524287 blocks.
constexpr uint32_t kExtentBlocks = kMaxExtent / kBlock;

// Sectors of the volume structures, relative to the image's first sector.
constexpr uint32_t kMainSequence = 32;
// Each sequence gets 16 sectors, matching `kSequenceBytes`.
constexpr uint32_t kReserveSequence = 48;
constexpr uint32_t kIntegritySequence = 64;
constexpr uint32_t kAnchorSector = 256;
// Extent length of each volume descriptor sequence: 16 blocks, 32768 bytes.
constexpr uint32_t kSequenceBytes = 16 * kBlock;

// 38 fixed bytes plus the name, rounded up to a multiple of 4; e.g. a 9-byte name gives 47,
// rounded to 48.
uint32_t fidLength(size_t nameBytes) { return static_cast<uint32_t>((38 + nameBytes + 3) & ~size_t(3)); }

// Children with a File Entry: files of earlier sessions have none.
template <class F>
void forEachUdfChild(const std::vector<TreeEntry>& entries, uint32_t index, F&& f) {
    // Entries recorded in an earlier session get no File Entry, so they are left out of both
    // sizing and writing.
    forEachChild(entries, index, [&](uint32_t j) {
        if (!entries[j].isRecorded()) f(j);
    });
}

}  // namespace

uint32_t UdfVolume::start() const { return tree_.layout().start; }

// The partition covers the File Entries and directories plus all the file sectors behind them.
uint32_t UdfVolume::partitionLength() const { return blocks_ + tree_.layout().fileSectors; }

int32_t UdfVolume::size() {
    const auto& entries = tree_.entries();
    // Every per-entry table is reset, so `size` can run again on a changed tree.
    location_.assign(entries.size(), 0);
    dirBytes_.assign(entries.size(), 0);
    links_.assign(entries.size(), 0);
    unique_.assign(entries.size(), 0);
    files_ = folders_ = 0;
    uint64_t nextUnique = 16;
    // Blocks 0 and 1 hold the file set descriptor and its terminator, so the first File Entry is
    // block 2.
    uint64_t total = 2;  // file set descriptor and its terminator
    for (uint32_t index : tree_.layout().depthOrder) {
        const TreeEntry& e = entries[index];
        if (e.isRecorded()) continue;  // no File Entry: its data is in an earlier session
        location_[index] = static_cast<uint32_t>(total);
        // Unique identifiers 1 to 15 are reserved: the root has 0, the others count from 16.
        unique_[index] = e.depth == 0 ? 0 : nextUnique++;
        if (!e.isFolder()) {
            ++files_;
            // A file takes only its File Entry block here; its data lies in the shared file area.
            ++total;
            continue;
        }
        ++folders_;
        uint64_t bytes = kParentFid;
        // The count starts at 1 and gains one for each child folder.
        uint16_t links = 1;
        forEachUdfChild(entries, index, [&](uint32_t c) {
            bytes += fidLength(udf::dchars(tree_.name(entries[c]), kNameBytes).size());
            if (entries[c].isFolder()) ++links;
        });
        if (bytes > 0xFFFFFFFFull) return result::kTooManyEntries;
        dirBytes_[index] = static_cast<uint32_t>(bytes);
        links_[index] = links;
        // Example: a folder with two 9-byte-named children has 40 + 48 + 48 = 136 bytes and takes
        // 1 File Entry block plus 1 directory block.
        total += 1 + (bytes + kBlock - 1) / kBlock;
    }
    // The block count must fit a positive 32-bit value.
    if (total > 0x7FFFFFFF) return result::kTooManyEntries;
    blocks_ = static_cast<uint32_t>(total);
    return result::kOk;
}

uint32_t UdfVolume::tailSectors(uint32_t first) const {
    // Example with start 0: minimumEnd is 299, so a tail starting at 280 takes 20 sectors and the
    // anchor lands on 299; from 299 on, the tail is the anchor alone.
    const uint32_t minimumEnd = start() + kMinimumSectors - 1;
    return 1 + (first < minimumEnd ? minimumEnd - first : 0);
}

void UdfVolume::writeDescriptors(SectorSink& out) const {
    // Volume recognition follows the ISO terminator directly.
    for (const char* id : {"BEA01", "NSR02", "TEA01"}) {
        uint8_t s[kBlock] = {};
        std::memcpy(s + 1, id, 5);
        s[6] = 1;
        out.sector(s, submode::kEndOfRecord);
    }
    // `padTo` counts sectors since the image's first sector, so the sequences land at start + 32
    // and start + 48.
    out.padTo(kMainSequence, submode::kData);
    writeVolumeSequence(out, start() + kMainSequence);
    out.padTo(kReserveSequence, submode::kData);
    writeVolumeSequence(out, start() + kReserveSequence);
    out.padTo(kIntegritySequence, submode::kData);

    const Layout& layout = tree_.layout();
    uint8_t s[kBlock] = {};
    udf::putTimestamp(s + 16, layout.time);
    le32(s + 28, 1);  // close
    le64(s + 40, 0x7FFFFFFF);  // next unique identifier
    le32(s + 72, 1);   // partitions
    le32(s + 76, 46);  // implementation use length
    le32(s + 80, 0);   // free space
    le32(s + 84, partitionLength());
    udf::putImplementationRegid(s + 88);
    le32(s + 120, files_);
    le32(s + 124, folders_);
    le16(s + 128, udf::kRevision);
    le16(s + 130, udf::kRevision);
    le16(s + 132, udf::kRevision);
    // Descriptor length 134: the free space and size tables end at 88, followed by 46 bytes of
    // implementation use.
    udf::putTag(s, udf::tag::kIntegrity, start() + kIntegritySequence, 134);
    out.sector(s, submode::kEndOfRecord);
    uint8_t t[kBlock] = {};
    // The terminator sits in the next sector, inside the two-block extent the logical volume
    // descriptor gives the integrity sequence.
    udf::putTag(t, udf::tag::kTerminating, start() + kIntegritySequence + 1, 512);
    out.sector(t, submode::kEndOfRecord);
    out.padTo(kAnchorSector, submode::kData);
    // The first anchor sits at sector 256 after the start.
    writeAnchor(out, start() + kAnchorSector);
}

void UdfVolume::writeAnchor(SectorSink& out, uint32_t location) const {
    // The sequences are addressed absolutely: behind a start address they sit that much
    // further, and so must the extents that point at them.
    uint8_t s[kBlock] = {};
    // Each extent is 16 blocks: the main sequence at start + 32 and the reserve at start + 48.
    le32(s + 16, kSequenceBytes);
    le32(s + 20, start() + kMainSequence);
    le32(s + 24, kSequenceBytes);
    le32(s + 28, start() + kReserveSequence);
    udf::putTag(s, udf::tag::kAnchor, location, 512);
    out.sector(s, submode::kEndOfRecord);
}

void UdfVolume::writeVolumeSequence(SectorSink& out, uint32_t first) const {
    const Layout& layout = tree_.layout();
    const std::string& label = tree_.identifiers().volume;
    {  // primary volume descriptor
        uint8_t s[kBlock] = {};
        le32(s + 16, 0);
        le32(s + 20, 0);
        udf::putDstring(s + 24, 32, label);
        le16(s + 56, 1);
        le16(s + 58, 1);
        le16(s + 60, 2);
        le16(s + 62, 2);
        le32(s + 64, 1);
        le32(s + 68, 1);
        char set[64];
        // The volume set identifier begins with 16 hex digits: the low then the high 32 bits of
        // the layout time.
        std::snprintf(set, sizeof set, "%08X%08XQueltoQueltoQuelto", static_cast<uint32_t>(layout.time),
                      static_cast<uint32_t>(layout.time >> 32));
        udf::putDstring(s + 72, 128, set);
        udf::putCharspec(s + 200);
        udf::putCharspec(s + 264);
        udf::putTimestamp(s + 376, layout.time);
        udf::putImplementationRegid(s + 388);
        udf::putTag(s, udf::tag::kPrimaryVolume, first, 512);
        out.sector(s, submode::kEndOfRecord);
    }
    {  // implementation use volume descriptor
        uint8_t s[kBlock] = {};
        le32(s + 16, 1);
        udf::putRevisionRegid(s + 20, "*UDF LV Info");
        udf::putCharspec(s + 52);
        udf::putDstring(s + 116, 128, label);
        udf::putImplementationRegid(s + 352);
        udf::putTag(s, udf::tag::kImplementationUse, first + 1, 512);
        out.sector(s, submode::kEndOfRecord);
    }
    {  // partition descriptor
        uint8_t s[kBlock] = {};
        le32(s + 16, 2);
        le16(s + 20, 1);
        le16(s + 22, 0);
        s[24] = 2;
        std::memcpy(s + 25, "+NSR02", 6);
        le32(s + 184, 1);  // read-only
        // The partition starts at the absolute sector given to `place`.
        le32(s + 188, partition_);
        le32(s + 192, partitionLength());
        udf::putImplementationRegid(s + 196);
        udf::putTag(s, udf::tag::kPartition, first + 2, 512);
        out.sector(s, submode::kEndOfRecord);
    }
    {  // logical volume descriptor
        uint8_t s[kBlock] = {};
        le32(s + 16, 3);
        udf::putCharspec(s + 20);
        udf::putDstring(s + 84, 128, label);
        le32(s + 212, kBlock);
        udf::putDomainRegid(s + 216);
        // The file set extent is two blocks at partition block 0: the file set descriptor and its
        // terminator.
        udf::putLongAd(s + 248, 2 * kBlock, 0);
        // One partition map of 6 bytes, filled in at 440 to 445.
        le32(s + 264, 6);
        le32(s + 268, 1);
        udf::putImplementationRegid(s + 272);
        le32(s + 432, 2 * kBlock);
        le32(s + 436, start() + kIntegritySequence);
        s[440] = 1;
        s[441] = 6;
        le16(s + 442, 1);
        le16(s + 444, 0);
        // Length 446: the 440 fixed bytes plus the 6-byte partition map.
        udf::putTag(s, udf::tag::kLogicalVolume, first + 3, 446);
        out.sector(s, submode::kEndOfRecord);
    }
    {  // unallocated space descriptor
        uint8_t s[kBlock] = {};
        le32(s + 16, 4);
        le32(s + 20, 0);
        // Length 24: the 16-byte tag, the sequence number and a zero count of extents.
        udf::putTag(s, udf::tag::kUnallocatedSpace, first + 4, 24);
        out.sector(s, submode::kEndOfRecord);
    }
    uint8_t t[kBlock] = {};
    udf::putTag(t, udf::tag::kTerminating, first + 5, 512);
    out.sector(t, submode::kEndOfRecord);
}

bool UdfVolume::writeData(SectorSink& out) const {
    const Layout& layout = tree_.layout();
    const std::string& label = tree_.identifiers().volume;
    uint8_t s[kBlock] = {};
    udf::putTimestamp(s + 16, layout.time);
    le16(s + 28, 3);
    le16(s + 30, 3);
    le32(s + 32, 1);
    le32(s + 36, 1);
    udf::putCharspec(s + 48);
    udf::putDstring(s + 112, 128, label);
    udf::putCharspec(s + 240);
    udf::putDstring(s + 304, 32, label);
    // The first entry of `dirOrder` is used as the root directory's File Entry.
    udf::putLongAd(s + 400, kBlock, location_[layout.dirOrder.at(0)]);
    udf::putDomainRegid(s + 416);
    // The file set descriptor and its terminator occupy partition blocks 0 and 1, which is why
    // `size` starts counting at 2.
    udf::putTag(s, udf::tag::kFileSet, 0, 512);
    out.sector(s, submode::kEndOfRecord);
    uint8_t t[kBlock] = {};
    udf::putTag(t, udf::tag::kTerminating, 1, 512);
    out.sector(t, submode::kEndOfRecord);

    // Output is sequential, so following `size`'s order and skip rule puts each File Entry on its
    // `location_` block and each folder's directory blocks right after it.
    for (uint32_t index : layout.depthOrder) {
        const TreeEntry& e = tree_.entries()[index];
        if (e.isRecorded()) continue;
        writeFileEntry(out, index);
        if (e.isFolder()) writeDirectory(out, index);
    }
    return true;
}

void UdfVolume::writeFileEntry(SectorSink& out, uint32_t index) const {
    const TreeEntry& e = tree_.entries()[index];
    const Layout& layout = tree_.layout();
    const uint32_t block = location_[index];
    const bool folder = e.isFolder();
    uint8_t s[kBlock] = {};
    // ICB tag
    le16(s + 20, 4);   // strategy type
    le16(s + 24, 1);   // maximum entries
    // The file type is 4 for a directory and 5 for a file.
    s[27] = folder ? 4 : 5;
    le16(s + 34, 0x230);  // short allocation descriptors, non-relocatable, archive, contiguous
    // Owner and group are both left as 0xFFFFFFFF.
    le32(s + 36, 0xFFFFFFFF);
    le32(s + 40, 0xFFFFFFFF);
    le32(s + 44, folder ? 5285 : 4228);
    // A file has link count 1; a folder uses the count from `size`.
    le16(s + 48, folder ? links_[index] : 1);
    const uint64_t length = folder ? dirBytes_[index] : e.size;
    le64(s + 56, length);
    // Recorded blocks: the length rounded up to whole 2048-byte blocks.
    le64(s + 64, (length + kBlock - 1) / kBlock);
    uint64_t time = layout.time;
    if (!folder)
        if (auto f = tree_.fields(e)) time = f->time;
    udf::putTimestamp(s + 72, time);
    udf::putTimestamp(s + 84, time);
    udf::putTimestamp(s + 96, time);
    le32(s + 108, 1);  // checkpoint
    udf::putImplementationRegid(s + 128);
    le64(s + 160, unique_[index]);
    // The extended attribute area is 132 bytes: a 24-byte header, then a 52-byte and a 56-byte
    // attribute.
    le32(s + 168, 132);

    // Extended attributes: header, then the free EA space and DVD CGMS attributes.
    uint8_t* ea = s + 176;
    // Implementation attributes start at 24; application attributes at 132, the end of the area,
    // so there are none.
    le32(ea + 16, 24);
    le32(ea + 20, 132);
    udf::putTag(ea, udf::tag::kExtendedAttributeHeader, block, 24);
    auto attribute = [](uint8_t* a, uint32_t length, uint32_t useLength, const char* id) {
        // Attribute type 2048, subtype 1. Each length is 48 header bytes plus its use bytes (52 =
        // 48 + 4, 56 = 48 + 8), and the checksum is the sum of the first 48 bytes.
        le32(a, 2048);
        a[4] = 1;
        le32(a + 8, length);
        le32(a + 12, useLength);
        udf::putRevisionRegid(a + 16, id);
        uint16_t sum = 0;
        for (int i = 0; i < 48; ++i) sum = static_cast<uint16_t>(sum + a[i]);
        le16(a + 48, sum);
    };
    attribute(ea + 24, 52, 4, "*UDF FreeEASpace");
    attribute(ea + 76, 56, 8, "*UDF DVD CGMS Info");

    // Allocation descriptors follow the extended attributes, at byte 308.
    uint8_t* ad = s + 176 + 132;
    uint32_t ads = 0;
    if (folder) {
        // The directory data begins in the block right after the File Entry.
        udf::putShortAd(ad, dirBytes_[index], block + 1);
        ads = 1;
    } else {
        // Short descriptors are partition-relative, so the partition start is subtracted from the
        // absolute file sector.
        uint32_t position = layout.fileArea + e.fileLocation - partition_;
        uint64_t left = e.size;
        // The do-while gives an empty file one zero-length descriptor; a file of 0x50000000 bytes
        // gets 0x3FFFF800 bytes, then 0x10000800 bytes at 524287 blocks further on.
        do {
            const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(left, kMaxExtent));
            udf::putShortAd(ad + 8 * ads, piece, position);
            ++ads;
            left -= piece;
            position += kExtentBlocks;
        } while (left > 0);
    }
    le32(s + 172, 8 * ads);
    // Length 308 plus 8 per descriptor; a folder's File Entry is 316 bytes.
    udf::putTag(s, udf::tag::kFileEntry, block, 176 + 132 + 8 * ads);
    out.sector(s, submode::kEndOfRecord);
}

void UdfVolume::writeDirectory(SectorSink& out, uint32_t index) const {
    const auto& entries = tree_.entries();
    const TreeEntry& dir = entries[index];
    const uint32_t first = location_[index] + 1;
    std::vector<uint8_t> data;
    data.reserve(dirBytes_[index]);
    auto fid = [&](uint8_t characteristics, uint32_t icb, const std::vector<uint8_t>& name) {
        const size_t at = data.size();
        const uint32_t length = fidLength(name.size());
        data.resize(at + length, 0);
        uint8_t* f = data.data() + at;
        le16(f + 16, 1);  // file version number
        f[18] = characteristics;
        f[19] = static_cast<uint8_t>(name.size());
        udf::putLongAd(f + 20, kBlock, icb);
        std::copy(name.begin(), name.end(), f + 38);
        // Each descriptor is tagged with the block its start falls in; e.g. one starting at byte
        // 2040 is tagged with `first` even though it runs into the next block.
        udf::putTag(f, udf::tag::kFileIdentifier, first + static_cast<uint32_t>(at / kBlock), length);
    };
    // Characteristics 0x0A mark the parent entry as a directory.
    fid(0x0A, location_[dir.parent], {});
    forEachUdfChild(entries, index, [&](uint32_t c) {
        const TreeEntry& child = entries[c];
        uint8_t characteristics = child.isFolder() ? 0x02 : 0x00;
        // Attribute bit 0x2 sets characteristic bit 0x01.
        if (auto f = tree_.fields(child); f && (f->attributes & 0x2)) characteristics |= 0x01;
        fid(characteristics, location_[c], udf::dchars(tree_.name(child), kNameBytes));
    });
    // The last block is zero-filled, and the block count matches what `size` reserved from
    // `dirBytes_`.
    out.bytes(data, static_cast<uint32_t>((data.size() + kBlock - 1) / kBlock), submode::kEndOfRecord);
}

void UdfVolume::writeTail(SectorSink& out) const {
    const Layout& layout = tree_.layout();
    // The closing anchor goes on the image's last sector; `padTo` takes the count relative to the
    // start, so zero sectors fill the gap before it.
    const uint32_t anchor = layout.start + layout.total - 1;
    out.padTo(anchor - layout.start, submode::kData);
    writeAnchor(out, anchor);
}

}  // namespace vardo::mas
