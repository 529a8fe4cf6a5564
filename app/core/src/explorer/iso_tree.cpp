/*
 * Reads an ISO 9660 volume from a track through a block reader and flattens its directory tree
 * into entries. readIsoVolume takes the primary descriptor at block 16, prefers a following Joliet
 * descriptor for the names, and decides whether extents count from the track's start or the
 * image's start. Walk then reads directories from a pending stack, adding one entry per record. An
 * entry keeps an error when its name, placement or size cannot be used, and only usable subfolders
 * are queued. Because the stack mixes folders, treeOrder rebuilds the list so each folder is
 * followed by its contents.
 */
#include "vardo/app/iso_tree.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "vardo/base/codepage.h"
#include "vardo/base/le_record.h"

namespace vardo::app {
namespace {

constexpr size_t kBlock = 2048;
// The fixed part of a directory record before its name.
constexpr size_t kMinRecord = 33;
constexpr uint8_t kFlagFolder = 0x02, kFlagMultiExtent = 0x80;

// A volume descriptor header: the type byte, then the standard identifier "CD001".
bool isDescriptor(std::span<const uint8_t> s, uint8_t type) {
    return s.size() >= kBlock && s[0] == type && std::memcmp(&s[1], "CD001", 5) == 0;
}

// Joliet's escape sequences for UCS-2 levels 1 to 3.
bool isJolietDescriptor(std::span<const uint8_t> s) {
    if (!isDescriptor(s, 2) || s[88] != '%' || s[89] != '/') return false;
    return s[90] == '@' || s[90] == 'C' || s[90] == 'E';
}

std::string trimmed(std::string_view s) {
    // Strips leading spaces and trailing spaces or NULs, so "  DISC  \0" gives "DISC" and all
    // spaces give an empty string.
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(std::string_view(" \0", 2));
    return std::string(s.substr(b, e - b + 1));
}

// Any byte that is not an ASCII digit yields an empty string, so a partly blank date field gives
// nothing.
std::string digits(std::span<const uint8_t> s) {
    std::string out;
    for (uint8_t c : s) {
        if (c < '0' || c > '9') return {};
        out.push_back(char(c));
    }
    return out;
}

std::string decodeName(std::span<const uint8_t> raw, bool joliet) {
    std::string name;
    if (joliet) {
        std::u16string wide;
        // Joliet names are big-endian UCS-2; an odd trailing byte is dropped.
        for (size_t i = 0; i + 1 < raw.size(); i += 2) wide.push_back(char16_t(raw[i] << 8 | raw[i + 1]));
        name = utf16ToUtf8(wide);
    } else {
        name = fromStoredText(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    }
    // The version (";1") and the dot of a name without extension are not part of it.
    if (const auto semi = name.rfind(';'); semi != std::string::npos) name.erase(semi);
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

// A name that is one path component and nothing else.
bool safeName(const std::string& n) {
    if (n.empty() || n == "." || n == "..") return false;
    for (unsigned char c : n)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    return true;
}

// What is shown for a name that cannot be used: its control characters made visible.
std::string shownName(const std::string& n) {
    // Each control byte becomes "%" and two hex digits, so 0x0A shows as "%0A"; an empty name
    // shows as "(?)".
    std::string out;
    for (unsigned char c : n) {
        if (c < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out.empty() ? "(?)" : out;
}

// State of one walk: the reader, the track bounds in absolute blocks, the base added to each
// recorded extent, the limits and name encoding, the volume being filled, the directory extents
// already read, and the stack of directories still to read.
struct Walk {
    const UserBlockReader& read;
    int64_t trackStart, trackEnd, base;
    const IsoLimits& limits;
    bool joliet;
    IsoVolume& volume;
    std::set<int64_t> visited;

    // True when `blocks` blocks from `extent` (relative to the image) lie in the track.
    bool inTrack(int64_t extent, uint64_t bytes, int64_t& absolute) const {
        absolute = extent + base;
        // Example: 4097 bytes take 3 blocks, so base plus extent must be at least trackStart and
        // end at or before trackEnd.
        const int64_t blocks = int64_t((bytes + kBlock - 1) / kBlock);
        return absolute >= trackStart && absolute + blocks <= trackEnd;
    }

    void folder(int64_t absolute, uint32_t bytes, int parentIndex, const std::string& parentPath, int depth) {
        // A directory extent read before marks the folder pointing at it damaged instead of being
        // read again, which also ends cycles.
        if (!visited.insert(absolute).second) {
            if (parentIndex >= 0) volume.entries[size_t(parentIndex)].error = kIsoDamaged;
            return;
        }
        std::vector<uint8_t> data(bytes);
        if (!read(int32_t(absolute), int32_t((bytes + kBlock - 1) / kBlock), data)) {
            if (parentIndex >= 0) volume.entries[size_t(parentIndex)].error = kIsoUnreadable;
            else volume.error = kIsoUnreadable;
            return;
        }
        std::set<std::string> names;
        std::vector<std::pair<size_t, uint32_t>> subfolders;
        size_t pos = 0;
        while (pos < data.size()) {
            // The first byte of a record is its length.
            const size_t length = data[pos];
            if (length == 0) {  // records never cross a block: the rest of this one is padding
                // Example: a zero length byte at offset 2100 moves the position to 4096.
                pos = (pos / kBlock + 1) * kBlock;
                continue;
            }
            const size_t blockEnd = std::min(data.size(), (pos / kBlock + 1) * kBlock);
            // A record must fit inside its block and hold its name, whose length is byte 32.
            if (length < kMinRecord || pos + length > blockEnd || kMinRecord + data[pos + 32] > length) {
                // Nothing after a broken record can be trusted to start where it seems to.
                markDamaged(parentIndex);
                break;
            }
            const uint8_t* r = &data[pos];
            pos += length;
            const uint8_t nameLength = r[32];
            if (nameLength == 1 && (r[33] == 0 || r[33] == 1)) continue;  // "." and ".."
            // Reaching maxEntries sets a volume error, which also ends the loop in readIsoVolume.
            if (volume.entries.size() >= limits.maxEntries) {
                volume.error = kIsoDamaged;
                return;
            }
            IsoEntry e;
            e.parent = parentIndex;
            e.depth = depth;
            e.folder = (r[25] & kFlagFolder) != 0;
            // Flags are at offset 25; size and extent come from the little-endian halves of the
            // both-endian fields at offsets 10 and 2.
            e.size = loadLe32(r + 10);
            const std::string name = decodeName(std::span(r + 33, nameLength), joliet);
            e.name = shownName(name);
            e.path = parentPath.empty() ? e.name : parentPath + "/" + e.name;
            int64_t absolute = 0;
            // Only the first failing check sets the error. The checks use the decoded name while
            // e.name keeps its shown form, and duplicates are exact matches within one directory.
            // Entries with an error are still kept for listing and reporting.
            if (!safeName(name)) e.error = kIsoBadName;
            else if (!names.insert(name).second) e.error = kIsoDuplicate;
            else if (r[25] & kFlagMultiExtent) e.error = kIsoUnsupported;
            else if (!inTrack(int64_t(loadLe32(r + 2)), e.size, absolute)) e.error = kIsoOutside;
            else if (e.folder && e.size > limits.maxDirectoryBytes) e.error = kIsoDamaged;
            else if (e.folder && depth + 1 >= limits.maxDepth) e.error = kIsoTooDeep;
            // Stays 0 when a check before the placement test failed.
            e.extent = absolute;
            volume.entries.push_back(std::move(e));
            if (volume.entries.back().folder && volume.entries.back().error.empty())
                subfolders.emplace_back(volume.entries.size() - 1, volume.entries.back().size);
        }
        // Folders are read after their own directory; treeOrder puts each folder's entries after it.
        for (const auto& [index, size] : subfolders) {
            const IsoEntry& sub = volume.entries[index];
            // The depth passed on is one more than this directory's, matching the maxDepth test
            // above.
            pending.push_back({sub.extent, size, int(index), sub.path, depth + 1});
        }
    }

    void markDamaged(int parentIndex) {
        if (parentIndex >= 0) volume.entries[size_t(parentIndex)].error = kIsoDamaged;
        else volume.error = kIsoDamaged;
    }

    struct Pending {
        int64_t extent;
        uint32_t size;
        int index;
        std::string path;
        int depth;
    };
    std::vector<Pending> pending;
};

// Entries in tree order: every folder directly followed by its contents.
std::vector<IsoEntry> treeOrder(const std::vector<IsoEntry>& flat) {
    // Slot parent+1 holds each parent's children, so top-level entries (parent -1) land in slot 0.
    std::vector<std::vector<int>> children(flat.size() + 1);
    for (size_t i = 0; i < flat.size(); ++i) children[size_t(flat[i].parent + 1)].push_back(int(i));
    std::vector<IsoEntry> out;
    std::vector<int> remap(flat.size(), -1);
    // Children are pushed in reverse so the first is popped first, and a folder's whole subtree is
    // emitted before its next sibling. Since a parent is emitted before its children, remap
    // already holds its new index.
    std::vector<int> stack(children[0].rbegin(), children[0].rend());
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        IsoEntry e = flat[size_t(i)];
        e.parent = e.parent < 0 ? -1 : remap[size_t(e.parent)];
        remap[size_t(i)] = int(out.size());
        out.push_back(std::move(e));
        const auto& c = children[size_t(i + 1)];
        stack.insert(stack.end(), c.rbegin(), c.rend());
    }
    return out;
}

}  // namespace

bool readVolumeLabel(std::span<const uint8_t> sector, std::string& volumeId, std::string& created) {
    volumeId.clear();
    created.clear();
    if (!isDescriptor(sector, 1)) return false;
    // The volume identifier is the 32 bytes at offset 40, and the creation date's first 12 digits
    // at offset 813 give year, month, day, hour and minute.
    volumeId = trimmed(std::string_view(reinterpret_cast<const char*>(&sector[40]), 32));
    volumeId = fromStoredText(volumeId);
    const std::string date = digits(sector.subspan(813, 12));
    // All zeros means no date; otherwise the text takes the form "(YYYY-MM-DD hh:mm)".
    if (date.size() == 12 && date != "000000000000")
        created = "(" + date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + " " + date.substr(8, 2) +
                  ":" + date.substr(10, 2) + ")";
    return true;
}

IsoVolume readIsoVolume(const UserBlockReader& read, int32_t trackStart, int32_t trackLength, const IsoLimits& limits) {
    IsoVolume v;
    // A track of 17 blocks or fewer returns a volume with present unset.
    if (trackLength <= 17) return v;
    std::vector<uint8_t> pvd(kBlock), svd(kBlock);
    if (!read(trackStart + 16, 1, pvd) || !readVolumeLabel(pvd, v.volumeId, v.created)) return v;
    v.present = true;
    // The Joliet descriptor, when one follows before the set terminator, names the files.
    const uint8_t* root = &pvd[156];
    // The scan stops at the set terminator (type 255), a block without "CD001", a failed read, or
    // block 31; with no Joliet descriptor the primary root record at offset 156 is used.
    for (int32_t i = 17; i < std::min(trackLength, 32); ++i) {
        if (!read(trackStart + i, 1, svd) || svd[0] == 255 || std::memcmp(&svd[1], "CD001", 5) != 0) break;
        if (isJolietDescriptor(svd)) {
            v.joliet = true;
            root = &svd[156];
            break;
        }
    }
    if (root[0] < kMinRecord) {
        v.error = kIsoDamaged;
        return v;
    }
    const int64_t rootExtent = loadLe32(root + 2);
    const uint32_t rootSize = loadLe32(root + 10);
    const int64_t end = int64_t(trackStart) + trackLength;
    Walk w{read, trackStart, end, 0, limits, v.joliet, v, {}, {}};
    int64_t absolute = 0;
    // With base 0 the extents are taken as absolute addresses; only when the root falls outside
    // the track is trackStart added to every extent.
    if (!w.inTrack(rootExtent, rootSize, absolute)) {
        // Pressed as it was mastered, with addresses from the image's own start.
        w.base = trackStart;
        if (!w.inTrack(rootExtent, rootSize, absolute) || rootSize > limits.maxDirectoryBytes) {
            v.error = kIsoOutside;
            return v;
        }
    }
    if (rootSize > limits.maxDirectoryBytes) {
        v.error = kIsoDamaged;
        return v;
    }
    w.pending.push_back({absolute, rootSize, -1, "", 0});
    // The walk stops at the first volume-level error; entries read so far remain.
    while (!w.pending.empty() && v.error.empty()) {
        auto p = std::move(w.pending.back());
        w.pending.pop_back();
        w.folder(p.extent, p.size, p.index, p.path, p.depth);
    }
    v.entries = treeOrder(v.entries);
    return v;
}

}  // namespace vardo::app
