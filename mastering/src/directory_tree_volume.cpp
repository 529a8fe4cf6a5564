/*
 * Lays out and writes an ECMA-119 directory hierarchy, shared by the ISO 9660 and Joliet trees.
 * size() runs first: it walks the folders in the layout's directory order, counting each
 * directory's sectors and the path table bytes. place() then turns those counts into absolute
 * sectors, and only after that can writeDescriptors() and writeData() emit the descriptor, both
 * path tables and every directory. Sizing and writing build records through the same recordLength
 * and identifier calls, so the planned sector counts match what is written; subclasses supply only
 * identifiers and descriptor texts.
 */
#include "directory_tree_volume.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "bytes.h"
#include "ecma119.h"
#include "file_time.h"
#include "iso_names.h"

namespace vardo::mas {
namespace {

constexpr uint32_t kSector = ecma119::kSectorBytes;
// Appended to the end of every directory record in XA mode; recordLength counts its 14 bytes so
// sizing and writing agree.
constexpr uint8_t kXaSystemUse[14] = {0, 0, 0, 0, 0x8D, 0x55, 'X', 'A', 0, 0, 0, 0, 0, 0};
// The one-byte identifiers of "." (0) and ".." (1). record() tells them from real names by
// address, so callers must pass these very objects, not equal copies.
const std::vector<uint8_t> kSelf{0};
const std::vector<uint8_t> kParent{1};

// Sectors of a directory whose records never cross a sector boundary.
struct DirectorySize {
    // Starts at one: a directory always takes a sector for its "." and ".." records.
    uint32_t sectors = 1;
    uint32_t used = 0;
    // A record that would overflow the current sector opens a new one and leaves the tail as
    // padding; e.g. with 2000 bytes used, a 60-byte record makes sectors 2 and used 60.
    void add(uint32_t record) {
        if (used + record > kSector) {
            ++sectors;
            used = record;
        } else {
            used += record;
        }
    }
};

// Eight fixed bytes plus the name, padded to even; a 5-byte name gives 8 + 5 + 1 = 14.
uint32_t pathRecordLength(size_t nameBytes) {
    return static_cast<uint32_t>(ecma119::ptr::kFixedBytes + nameBytes + (nameBytes % 2));
}

}  // namespace

DirectoryTreeVolume::DirectoryTreeVolume(const ImageTree& tree)
    : tree_(tree), xa_(tree.flags() & flag::kXaMode2) {}

// 33 fixed bytes plus the name, one pad byte when the name length is even (so the total stays
// even), plus the XA bytes. The one-byte "." name without XA gives 33 + 1 = 34, the root record
// length used in the descriptor.
uint32_t DirectoryTreeVolume::recordLength(size_t nameBytes) const {
    return static_cast<uint32_t>(ecma119::dr::kFixedBytes + nameBytes + (nameBytes % 2 == 0 ? 1 : 0) +
                                 (xa_ ? sizeof kXaSystemUse : 0));
}

// Must run before place() and both writers. Fills directories_ by dirNumber - 1 with positions
// relative to the directory area, so directory numbers must run 1 to dirOrder.size().
int32_t DirectoryTreeVolume::size() {
    const auto& entries = tree_.entries();
    const auto& order = tree_.layout().dirOrder;
    directories_.assign(order.size(), {});
    uint64_t pathBytes = 0, sectors = 0;
    for (uint32_t index : order) {
        const TreeEntry& e = entries[index];
        // The root's path record carries the one-byte kSelf name, as writePathTables writes it;
        // other folders use their identifier without version.
        pathBytes += pathRecordLength(e.depth == 0 ? 1 : identifier(e, false).size());
        DirectorySize dir;
        // One record each for "." and "..", both with one-byte names.
        dir.add(recordLength(1));
        dir.add(recordLength(1));
        forEachChild(entries, index, [&](uint32_t c) { dir.add(recordLength(identifier(entries[c], true).size())); });
        directories_[e.dirNumber - 1u] = {static_cast<uint32_t>(sectors), dir.sectors};
        sectors += dir.sectors;
    }
    // Sector numbers must fit 31 bits and the path table size 32 bits, the widths the descriptor
    // fields store.
    if (sectors > 0x7FFFFFFF || pathBytes > 0xFFFFFFFF) return result::kTooManyEntries;
    pathTableBytes_ = static_cast<uint32_t>(pathBytes);
    // Rounds up: 2049 bytes take 2 sectors; with the UDF bridge flag, 3 sectors would become 4.
    pathTableSectors_ = static_cast<uint32_t>((pathBytes + kSector - 1) / kSector);
    // DVD masters give each path table an even number of sectors; doing the same under
    // the UDF bridge puts a DVD-Video set on the very sectors other mastering tools use,
    // which authoring checks and replication plants compare against.
    if (tree_.flags() & flag::kUdfBridge) pathTableSectors_ += pathTableSectors_ % 2;
    directorySectors_ = static_cast<uint32_t>(sectors);
    return result::kOk;
}

// Type L table at `first`, type M table right after, then the directory area; e.g. first = 20 with
// one-sector tables gives 20, 21 and 22.
void DirectoryTreeVolume::place(uint32_t first) {
    pathTableL_ = first;
    pathTableM_ = first + pathTableSectors_;
    directoryArea_ = first + 2 * pathTableSectors_;
}

void DirectoryTreeVolume::writeDescriptors(SectorSink& out) const {
    namespace vd = ecma119::vd;
    namespace dr = ecma119::dr;
    const Layout& layout = tree_.layout();
    // The root is the first folder of dirOrder; at() throws when the order is empty.
    const TreeEntry& root = tree_.entries().at(layout.dirOrder.at(0));
    uint8_t s[kSector] = {};
    vd::putHead(s, 0);  // the type is the tree's own (fillDescriptor)
    // Extents are absolute, so behind a previous session the volume reaches from the
    // disc's start to the end of this image.
    both32(s + vd::kVolumeSpaceSize, layout.start + layout.total);
    both16(s + vd::kVolumeSetSize, 1);
    both16(s + vd::kVolumeSequenceNumber, 1);
    both16(s + vd::kLogicalBlockSize, kSector);
    // The size is stored in both byte orders, while the L location is little-endian and the M
    // location big-endian only.
    both32(s + vd::kPathTableSize, pathTableBytes_);
    le32(s + vd::kTypeLPathTable, pathTableL_);
    be32(s + vd::kTypeMPathTable, pathTableM_);
    uint8_t* r = s + vd::kRootDirectoryRecord;
    r[dr::kLength] = 34;
    both32(r + dr::kExtent, extentOf(root));
    both32(r + dr::kDataLength, directory(root).sectors * kSector);
    auto date = recordDate(layout.time);
    std::memcpy(r + dr::kRecordingDate, date.data(), date.size());
    r[dr::kFileFlags] = dr::kFlagDirectory;
    both16(r + dr::kVolumeSequenceNumber, 1);
    r[dr::kNameLength] = 1;
    auto created = volumeDate(layout.time);
    auto expires = volumeDate(layout.time, 100);
    std::memcpy(s + vd::kCreationDate, created.data(), created.size());
    std::memcpy(s + vd::kModificationDate, created.data(), created.size());
    std::memcpy(s + vd::kExpirationDate, expires.data(), expires.size());
    std::memcpy(s + vd::kEffectiveDate, created.data(), created.size());
    s[vd::kFileStructureVersion] = 1;
    if (xa_) std::memcpy(s + vd::kXaSignature, "CD-XA001", 8);
    // Runs last so the subclass sets the descriptor type and its texts over the common fields.
    fillDescriptor(s);
    out.sector(s, submode::kEndOfRecord);
}

// The order must match place(): L table, M table, then the directories in dirOrder.
bool DirectoryTreeVolume::writeData(SectorSink& out) const {
    writePathTables(out);
    writeDirectories(out);
    return true;
}

// Both tables come from one pass over dirOrder, so directory numbers and parents agree. The head
// buffer is reused: only extent and parent are rewritten big-endian, the name length is shared.
void DirectoryTreeVolume::writePathTables(SectorSink& out) const {
    namespace ptr = ecma119::ptr;
    const auto& entries = tree_.entries();
    std::vector<uint8_t> little, big;
    little.reserve(pathTableBytes_);
    big.reserve(pathTableBytes_);
    for (uint32_t index : tree_.layout().dirOrder) {
        const TreeEntry& e = entries[index];
        std::vector<uint8_t> name = e.depth == 0 ? kSelf : identifier(e, false);
        const uint16_t parent = entries[e.parent].dirNumber;
        uint8_t head[ptr::kFixedBytes] = {};
        head[ptr::kNameLength] = static_cast<uint8_t>(name.size());
        le32(head + ptr::kExtent, extentOf(e));
        le16(head + ptr::kParent, parent);
        little.insert(little.end(), head, head + ptr::kFixedBytes);
        be32(head + ptr::kExtent, extentOf(e));
        be16(head + ptr::kParent, parent);
        big.insert(big.end(), head, head + ptr::kFixedBytes);
        for (auto* table : {&little, &big}) {
            table->insert(table->end(), name.begin(), name.end());
            // The pad byte matches the odd-length padding counted in pathRecordLength.
            if (name.size() % 2) table->push_back(0);
        }
    }
    out.bytes(little, pathTableSectors_, submode::kEndOfRecord);
    out.bytes(big, pathTableSectors_, submode::kEndOfRecord);
}

// Folders point at their directory extent with whole sectors as size. Recorded files take the
// extent from their catalog source text; from_chars leaves it 0 when the text is not a number.
// Other files sit at the file area plus their location.
std::vector<uint8_t> DirectoryTreeVolume::record(const TreeEntry& e, const std::vector<uint8_t>& name) const {
    namespace dr = ecma119::dr;
    auto f = tree_.fields(e);
    uint32_t extent = 0, size = 0;
    uint8_t flags = 0;
    if (e.isFolder()) {
        extent = extentOf(e);
        size = directory(e).sectors * kSector;
        flags = dr::kFlagDirectory;
    } else {
        size = e.size;
        if (e.isRecorded() && f) {
            std::from_chars(f->source.data(), f->source.data() + f->source.size(), extent);
        } else {
            extent = tree_.layout().fileArea + e.fileLocation;
        }
    }
    // The hidden bit belongs to the entry's own record in its parent, never to "." or "..".
    const bool ownRecord = &name != &kSelf && &name != &kParent;
    if (f && (f->attributes & 0x2) && ownRecord) flags |= dr::kFlagHidden;
    const size_t length = recordLength(name.size());
    std::vector<uint8_t> r(length, 0);
    r[dr::kLength] = static_cast<uint8_t>(length);
    both32(&r[dr::kExtent], extent);
    both32(&r[dr::kDataLength], size);
    // Entries without catalog fields use the layout's time.
    auto date = recordDate(f ? f->time : tree_.layout().time);
    std::memcpy(&r[dr::kRecordingDate], date.data(), date.size());
    r[dr::kFileFlags] = flags;
    both16(&r[dr::kVolumeSequenceNumber], 1);
    r[dr::kNameLength] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), r.begin() + dr::kName);
    // The XA bytes fill the record's tail, after any name pad byte.
    if (xa_) std::memcpy(&r[length - sizeof kXaSystemUse], kXaSystemUse, sizeof kXaSystemUse);
    return r;
}

// Packs records per sector with the same rule as DirectorySize::add, and flushes the last,
// possibly partial, sector of each directory.
void DirectoryTreeVolume::writeDirectories(SectorSink& out) const {
    const auto& entries = tree_.entries();
    uint8_t sector[kSector];
    for (uint32_t index : tree_.layout().dirOrder) {
        const TreeEntry& dir = entries[index];
        uint32_t done = 0;
        size_t used = 0;
        std::memset(sector, 0, kSector);
        auto put = [&](const std::vector<uint8_t>& record) {
            if (used + record.size() > kSector) {
                out.sector(sector, submode::kEndOfRecord);
                ++done;
                std::memset(sector, 0, kSector);
                used = 0;
            }
            std::memcpy(sector + used, record.data(), record.size());
            used += record.size();
        };
        put(record(dir, kSelf));
        put(record(entries[dir.parent], kParent));
        forEachChild(entries, index, [&](uint32_t c) { put(record(entries[c], identifier(entries[c], true))); });
        out.sector(sector, submode::kEndOfRecord);
        ++done;
        // The sizing pass used the same records; this only guards everything after it.
        const uint32_t planned = directory(dir).sectors;
        if (done < planned) out.zeros(planned - done, submode::kEndOfRecord);
    }
}

// Only files get the version suffix; folders never do, whatever `withVersion` says.
std::vector<uint8_t> IsoVolume::identifier(const TreeEntry& e, bool withVersion) const {
    std::string id = isoIdentifier(tree_.name(e), tree_.flags(), e.sibling, withVersion && !e.isFolder(), xa_);
    return {id.begin(), id.end()};
}

// Text fields are space-padded to their full width; system, volume set and the three file
// identifiers are all spaces.
void IsoVolume::fillDescriptor(uint8_t* s) const {
    namespace vd = ecma119::vd;
    const Identifiers& ids = tree_.identifiers();
    s[vd::kType] = vd::kTypePrimary;
    std::memset(s + vd::kSystemId, ' ', 32);
    std::memcpy(s + vd::kVolumeId, descriptorText(ids.volume, 32, true).data(), 32);
    std::memset(s + vd::kVolumeSetId, ' ', 128);
    std::memcpy(s + vd::kPublisherId, descriptorText(ids.publisher, 128, true).data(), 128);
    std::memcpy(s + vd::kDataPreparerId, descriptorText(ids.preparer, 128, true).data(), 128);
    std::memcpy(s + vd::kApplicationId, descriptorText(ids.application, 128, true).data(), 128);
    std::memset(s + vd::kCopyrightFileId, ' ', 3 * vd::kFileIdBytes);
}

namespace {

// UCS-2 big-endian text of at most `chars` characters, padded with UCS-2 spaces.
void putUcs2Field(uint8_t* p, std::string_view text, size_t bytes, size_t chars) {
    // A cut that ends on a high surrogate drops it, so no half pair remains; e.g. a cut to 16
    // units ending in a high surrogate keeps 15. Then bytes / 2 units are written, with spaces
    // past the text.
    std::u16string t = toUtf16(text);
    if (t.size() > chars) {
        t.resize(chars);
        if (!t.empty() && t.back() >= 0xD800 && t.back() <= 0xDBFF) t.pop_back();
    }
    for (size_t i = 0; i + 1 < bytes; i += 2) be16(p + i, i / 2 < t.size() ? t[i / 2] : u' ');
}

}  // namespace

// Each UTF-16 unit becomes two big-endian bytes, so the name length is twice the unit count.
std::vector<uint8_t> JolietVolume::identifier(const TreeEntry& e, bool withVersion) const {
    std::u16string id = jolietIdentifier(tree_.name(e), e.jolietMark, withVersion && !e.isFolder(), xa_);
    std::vector<uint8_t> out(id.size() * 2);
    for (size_t i = 0; i < id.size(); ++i) be16(&out[2 * i], id[i]);
    return out;
}

void JolietVolume::fillDescriptor(uint8_t* s) const {
    namespace vd = ecma119::vd;
    const Identifiers& ids = tree_.identifiers();
    s[vd::kType] = vd::kTypeSupplementary;
    // Empty text yields a field of UCS-2 spaces.
    putUcs2Field(s + vd::kSystemId, "", 32, 16);
    putUcs2Field(s + vd::kVolumeId, ids.volume, 32, 16);
    // UCS-2 Level 1.
    s[vd::kEscapeSequences] = 0x25;
    s[vd::kEscapeSequences + 1] = 0x2F;
    s[vd::kEscapeSequences + 2] = 0x40;
    putUcs2Field(s + vd::kVolumeSetId, "", 128, 64);
    putUcs2Field(s + vd::kPublisherId, ids.publisher, 128, 64);
    putUcs2Field(s + vd::kDataPreparerId, ids.preparer, 128, 64);
    putUcs2Field(s + vd::kApplicationId, ids.application, 128, 64);
    // 36 of each 37-byte field are written; the last byte keeps the zero from the cleared sector.
    for (size_t f = 0; f < 3; ++f) putUcs2Field(s + vd::kCopyrightFileId + vd::kFileIdBytes * f, "", 36, 18);
}

// Only the head with type 255; the rest of the sector stays zero.
void TerminatorVolume::writeDescriptors(SectorSink& out) const {
    namespace vd = ecma119::vd;
    uint8_t s[kSector] = {};
    vd::putHead(s, vd::kTypeTerminator);
    out.sector(s, submode::kEndOfRecord);
}

}  // namespace vardo::mas
