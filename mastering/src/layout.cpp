// The layout pass: sorts and merges the entries, numbers them, sizes every directory and
// path table, gathers small files into the cache file and places every area.
//
// The original pumped the calling thread's window messages between steps; this engine has
// no window queue on the caller's thread (the program's event loop runs on its own), so
// nothing is pumped here and only the cancel source is polled.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>

#include "file_time.h"
#include "image_tree.h"
#include "iso_names.h"
#include "source_guard.h"
#include "vardo/base/fd_io.h"

namespace vardo::mas {
namespace {

constexpr uint32_t kSector = 2048;
constexpr uint32_t kMaxNumber = 0xFFFF;

uint32_t recordLength(size_t nameBytes, bool xa) {
    return static_cast<uint32_t>(33 + nameBytes + (nameBytes % 2 == 0 ? 1 : 0) + (xa ? 14 : 0));
}

uint32_t pathRecordLength(size_t nameBytes) { return static_cast<uint32_t>(8 + nameBytes + (nameBytes % 2)); }

struct DirSize {
    uint32_t sectors = 1;
    uint32_t used;
    explicit DirSize(bool xa) : used(xa ? 96 : 68) {}
    void add(uint32_t record) {
        if (used + record > kSector) {
            ++sectors;
            used = record;
        } else {
            used += record;
        }
    }
};

}  // namespace

void ImageTree::sortAndMerge() {
    std::vector<std::string_view> paths(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) paths[i] = storedPathOf(entries_[i]);
    std::vector<uint32_t> order(entries_.size());
    std::iota(order.begin(), order.end(), 0u);
    // Stable, so that of two equal paths the one added first stays first.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return compareIgnoringCase(paths[a], paths[b]) < 0; });

    std::vector<TreeEntry> merged;
    merged.reserve(entries_.size());
    std::string_view keptPath;
    for (uint32_t i : order) {
        const TreeEntry& e = entries_[i];
        if (!merged.empty() && compareIgnoringCase(keptPath, paths[i]) == 0) {
            TreeEntry& kept = merged.back();
            const TreeEntry& dropped = kept.isRecorded() ? kept : e;
            // A new file replacing one of an earlier session, or the same folder named twice,
            // is expected; a file whose name differs only by case loses its place on the
            // disc, and the user must hear of it.
            if (!dropped.isFolder() && !dropped.isRecorded() && keptPath != paths[i]) {
                if (auto f = fields(dropped)) noteUnreadable(f->source);
            }
            if (kept.isRecorded()) {
                kept = e;
                keptPath = paths[i];
            }
            continue;
        }
        merged.push_back(e);
        keptPath = paths[i];
    }
    entries_ = std::move(merged);
}

int32_t ImageTree::addMissingFolders() {
    std::vector<std::string> missing;
    std::vector<std::string_view> folderAt;  // last folder seen at each depth
    bool rootSeen = !entries_.empty() && entries_[0].depth == 0 && entries_[0].isFolder();
    if (!rootSeen) missing.push_back("\\");
    for (const TreeEntry& e : entries_) {
        std::string_view path = storedPathOf(e);
        if (e.depth > 0) {
            std::string_view own = e.isFolder() ? path.substr(0, path.size() - 1) : path;
            std::string_view parent = own.substr(0, own.rfind(kPathSeparator) + 1);
            bool present = folderAt.size() >= e.depth && compareIgnoringCase(folderAt[e.depth - 1], parent) == 0;
            if (!present) {
                // Every prefix folder: duplicates of existing ones merge away in the next sort.
                for (size_t pos = 1; (pos = parent.find(kPathSeparator, pos)) != std::string_view::npos; ++pos) {
                    std::string folder(parent.substr(0, pos + 1));
                    std::replace(folder.begin(), folder.end(), kPathSeparator, '\\');
                    missing.push_back(std::move(folder));
                }
            }
        }
        if (e.isFolder()) {
            folderAt.resize(e.depth + 1u);
            folderAt[e.depth] = path;
        }
    }
    if (missing.empty()) return result::kOk;
    for (const std::string& folder : missing) {
        int32_t r = addFolder(folder, 0x10, 0, 0);
        if (r != result::kOk) return r;
    }
    sortAndMerge();
    return result::kOk;
}

int32_t ImageTree::numberEntries() {
    std::vector<uint32_t> counter;
    std::vector<uint32_t> folderAt;
    layout_.maxDepth = 0;
    for (uint32_t i = 0; i < entries_.size(); ++i) {
        TreeEntry& e = entries_[i];
        layout_.maxDepth = std::max<uint32_t>(layout_.maxDepth, e.depth);
        counter.resize(e.depth + 1u, 0);
        if (++counter[e.depth] > kMaxNumber) return result::kTooManyEntries;
        e.sibling = counter[e.depth];
        e.parent = e.depth == 0 ? i : folderAt[e.depth - 1u];
        e.mark &= static_cast<uint16_t>(~(mark::kCached | mark::kDvdPlaced | 0x4000 | 0x8000));
        if (e.isFolder()) {
            folderAt.resize(e.depth + 1u);
            folderAt[e.depth] = i;
        }
    }
    return result::kOk;
}

int32_t ImageTree::cacheFile(TreeEntry& e, int& cacheFd, uint32_t& cacheSectors, std::vector<uint8_t>& buffer) {
    if (cacheFd < 0) {
        cacheFd = ::open(cachePath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (cacheFd < 0) return result::kWriteFailed;
    }
    auto f = fields(e);
    if (!f) return result::kWriteFailed;
    std::string source(f->source);
    const size_t chunk = buffer.size();
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    bool failed = in < 0;
    const SourceState atOpen = sourceState(in);
    // Exactly the sectors the layout gave the file, whatever the file holds now: a file
    // that grew is cut, one that shrank or failed is completed with zeros.
    const uint64_t padded = static_cast<uint64_t>(e.sectors) * kSector;
    uint64_t written = 0;
    while (written < padded) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(chunk, padded - written));
        size_t fromFile = written < e.size ? static_cast<size_t>(std::min<uint64_t>(want, e.size - written)) : 0;
        size_t got = 0;
        if (!failed && fromFile > 0) {
            auto read = vardo::preadFull(in, buffer.data(), fromFile, static_cast<off_t>(written));
            failed = !read;
            got = read.value_or(0);
        }
        if (failed) {
            noteUnreadable(source);
            if (flags_ & flag::kStopOnUnreadable) {
                if (in >= 0) ::close(in);
                return result::kUnreadable;
            }
            got = 0;  // an unreadable chunk is written as zeros
        }
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.begin() + static_cast<std::ptrdiff_t>(want), 0);
        if (!vardo::writeAll(cacheFd, buffer.data(), want)) {
            if (in >= 0) ::close(in);
            return result::kWriteFailed;
        }
        written += want;
    }
    if (!failed && !sourceUnchanged(atOpen, sourceState(in), e.size)) {
        noteUnreadable(source);
        if (flags_ & flag::kStopOnUnreadable) {
            ::close(in);
            return result::kUnreadable;
        }
    }
    if (in >= 0) ::close(in);
    e.mark |= mark::kCached;
    e.cacheSector = cacheSectors;
    cacheSectors += e.sectors;
    return result::kOk;
}

int32_t ImageTree::allocate() {
    const bool xa = flags_ & flag::kXaMode2;
    const bool joliet = flags_ & flag::kJoliet;
    uint32_t directories = 0;
    uint64_t isoPath = 0, jolietPath = 0, isoDirs = 0, jolietDirs = 0, files = 0;
    int cacheFd = -1;
    uint32_t cacheSectors = 0;
    std::vector<uint8_t> copyBuffer;
    layout_.fileOrder.clear();
    layout_.dirOrder.clear();
    int32_t r = result::kOk;
    for (uint32_t d = 0; d <= layout_.maxDepth && r == result::kOk; ++d) {
        for (uint32_t i = 0; i < entries_.size(); ++i) {
            TreeEntry& e = entries_[i];
            if (e.depth != d) continue;
            if (cancelled()) {
                r = result::kCancelled;
                break;
            }
            if (e.isFolder()) {
                if (++directories > kMaxNumber) {
                    r = result::kTooManyEntries;
                    break;
                }
                e.dirNumber = static_cast<uint16_t>(directories);
                layout_.dirOrder.push_back(i);
                std::string_view n = name(e);
                isoPath += pathRecordLength(d == 0 ? 1 : isoIdentifier(n, flags_, e.sibling, false, xa).size());
                if (joliet) jolietPath += pathRecordLength(d == 0 ? 1 : 2 * jolietIdentifier(n, false, xa).size());
                DirSize iso(xa), jol(xa);
                for (uint32_t j = i + 1; j < entries_.size() && entries_[j].depth > d; ++j) {
                    const TreeEntry& c = entries_[j];
                    if (c.depth != d + 1) continue;
                    std::string_view cn = name(c);
                    iso.add(recordLength(isoIdentifier(cn, flags_, c.sibling, !c.isFolder(), xa).size(), xa));
                    if (joliet) jol.add(recordLength(2 * jolietIdentifier(cn, !c.isFolder(), xa).size(), xa));
                }
                e.isoDirSectors = iso.sectors;
                e.jolietDirSectors = joliet ? jol.sectors : 0;
                e.isoLocation = static_cast<uint32_t>(isoDirs);
                e.jolietLocation = static_cast<uint32_t>(jolietDirs);
                isoDirs += e.isoDirSectors;
                jolietDirs += e.jolietDirSectors;
            } else if (!e.isRecorded()) {
                e.sectors = static_cast<uint32_t>((static_cast<uint64_t>(e.size) + kSector - 1) / kSector);
                bool cache = threshold_ == -1 || (threshold_ > 0 && e.size < static_cast<uint32_t>(threshold_));
                if (cache && e.sectors > 0) {
                    if (copyBuffer.empty()) copyBuffer.resize(1 << 20);  // the cache copy moves 1 MiB at a time
                    r = cacheFile(e, cacheFd, cacheSectors, copyBuffer);
                    if (r != result::kOk) break;
                }
                e.isoLocation = e.jolietLocation = static_cast<uint32_t>(files);
                files += e.sectors;
                layout_.fileOrder.push_back(i);
            }
        }
    }
    if (cacheFd >= 0) ::close(cacheFd);
    if (r != result::kOk) return r;
    layout_.directories = directories;
    layout_.isoPathTableBytes = static_cast<uint32_t>(isoPath);
    layout_.isoPathTableSectors = static_cast<uint32_t>((isoPath + kSector - 1) / kSector);
    layout_.jolietPathTableBytes = static_cast<uint32_t>(jolietPath);
    layout_.jolietPathTableSectors = static_cast<uint32_t>((jolietPath + kSector - 1) / kSector);
    layout_.isoDirSectors = static_cast<uint32_t>(isoDirs);
    layout_.jolietDirSectors = static_cast<uint32_t>(jolietDirs);
    layout_.fileSectors = static_cast<uint32_t>(files);
    uint64_t total = 16 + layout_.descriptors + 2ull * layout_.isoPathTableSectors + isoDirs +
                     2ull * layout_.jolietPathTableSectors + jolietDirs + files;
    if (total + layout_.start > 0x7FFFFFFF) return result::kTooManyEntries;
    return result::kOk;
}

void ImageTree::place() {
    Layout& l = layout_;
    uint32_t next = l.start + 16 + l.descriptors;
    l.isoPathL = next;
    l.isoPathM = next + l.isoPathTableSectors;
    l.isoDirArea = next + 2 * l.isoPathTableSectors;
    next = l.isoDirArea + l.isoDirSectors;
    if (flags_ & flag::kJoliet) {
        l.jolietPathL = next;
        l.jolietPathM = next + l.jolietPathTableSectors;
        l.jolietDirArea = next + 2 * l.jolietPathTableSectors;
        next = l.jolietDirArea + l.jolietDirSectors;
    } else {
        l.jolietPathL = l.jolietPathM = l.jolietDirArea = next;
    }
    l.fileArea = next;
    l.total = next + l.fileSectors - l.start;
}

int32_t ImageTree::layoutImage(const Identifiers& ids, int32_t start, int32_t xaForm, int32_t* total) {
    stopBuild();
    laidOut_ = false;
    restart_ = false;
    lastFolder_.clear();  // its index would point into the unsorted order
    if (start < 0) return result::kNotATree;
    if (cancelled()) return result::kCancelled;
    ids_ = ids;
    xaForm_ = xaForm;
    layout_ = Layout{};
    layout_.start = static_cast<uint32_t>(start);
    layout_.time = fileTimeNow();
    if (!catalog_->flush()) return result::kWriteFailed;
    try {
        sortAndMerge();
        if (cancelled()) return result::kCancelled;
        int32_t r = addMissingFolders();
        if (r != result::kOk) return r;
        if (cancelled()) return result::kCancelled;
        r = numberEntries();
        if (r != result::kOk) return r;
        layout_.blockSize = !(flags_ & flag::kXaMode2) ? 2048 : (xaForm != 0 ? 2336 : 2332);
        layout_.descriptors = (flags_ & flag::kJoliet) ? 3 : 2;
        if (cancelled()) return result::kCancelled;
        r = allocate();
        if (r != result::kOk) return r;
    } catch (const std::bad_alloc&) {
        return result::kOutOfMemory;
    }
    place();
    laidOut_ = true;
    restart_ = true;
    if (total) *total = static_cast<int32_t>(layout_.total);
    return result::kOk;
}

}  // namespace vardo::mas
