// The layout pass: sorts and merges the entries, numbers them, places the file data (DVD
// files where their IFO files say), gathers small files into the cache file, and has every
// volume writer size its areas before all areas are placed.
//
// The original pumped the calling thread's window messages between steps; this engine has
// no window queue on the caller's thread (the program's event loop runs on its own), so
// nothing is pumped here and only the cancel source is polled.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <numeric>

#include "directory_tree_volume.h"
#include "dvd_order.h"
#include "ecma119.h"
#include "file_time.h"
#include "image_tree.h"
#include "iso_names.h"
#include "source_guard.h"
#include "udf_volume.h"
#include "vardo/base/fd_io.h"

namespace vardo::mas {
namespace {

constexpr uint32_t kSector = 2048;
constexpr uint32_t kMaxNumber = 0xFFFF;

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

// Long names cut to what a Joliet record holds may meet in one folder: the second and
// later of such a kind are told apart by their sibling number.
void ImageTree::markJolietTwins(bool xa) {
    std::set<std::pair<uint32_t, std::u16string>> seen;
    for (TreeEntry& e : entries_) {
        e.jolietMark = 0;
        if (e.depth == 0) continue;
        if (!seen.insert({e.parent, jolietIdentifier(name(e), 0, !e.isFolder(), xa)}).second) e.jolietMark = e.sibling;
    }
}

int32_t ImageTree::allocate() {
    // Level by level, in sorted order within a level: the order of directory numbers, of
    // the directories and of the file data.
    std::vector<uint32_t> perDepth(layout_.maxDepth + 2u, 0);
    for (const TreeEntry& e : entries_) ++perDepth[e.depth + 1u];
    for (size_t d = 1; d < perDepth.size(); ++d) perDepth[d] += perDepth[d - 1];
    layout_.depthOrder.assign(entries_.size(), 0);
    for (uint32_t i = 0; i < entries_.size(); ++i) layout_.depthOrder[perDepth[entries_[i].depth]++] = i;

    layout_.fileOrder.clear();
    layout_.dirOrder.clear();
    if (flags_ & flag::kJoliet) markJolietTwins((flags_ & flag::kXaMode2) != 0);
    uint32_t directories = 0;
    uint64_t files = 0;
    for (uint32_t i : layout_.depthOrder) {
        TreeEntry& e = entries_[i];
        if (e.isFolder()) {
            if (++directories > kMaxNumber) return result::kTooManyEntries;
            e.dirNumber = static_cast<uint16_t>(directories);
            layout_.dirOrder.push_back(i);
        } else if (!e.isRecorded()) {
            e.sectors = static_cast<uint32_t>((static_cast<uint64_t>(e.size) + kSector - 1) / kSector);
            e.fileLocation = static_cast<uint32_t>(files);
            files += e.sectors;
            layout_.fileOrder.push_back(i);
        }
    }
    if (files > 0x7FFFFFFF) return result::kTooManyEntries;
    layout_.directories = directories;
    layout_.fileSectors = static_cast<uint32_t>(files);
    return result::kOk;
}

int32_t ImageTree::orderDvd() {
    std::vector<DvdPlacement> placements;
    uint64_t end = 0;
    int32_t r = orderDvdFiles(*this, placements, end);
    if (r != result::kOk || placements.empty()) return r;
    std::vector<uint32_t> order;
    order.reserve(layout_.fileOrder.size());
    for (const DvdPlacement& p : placements) {
        TreeEntry& e = entries_[p.index];
        e.mark |= mark::kDvdPlaced;
        e.fileLocation = static_cast<uint32_t>(p.start);
        order.push_back(p.index);
    }
    // Every other file follows the DVD files, in the order it had.
    for (uint32_t i : layout_.fileOrder) {
        TreeEntry& e = entries_[i];
        if (e.mark & mark::kDvdPlaced) continue;
        e.fileLocation = static_cast<uint32_t>(end);
        end += e.sectors;
        order.push_back(i);
    }
    if (end > 0x7FFFFFFF) return result::kTooManyEntries;
    layout_.fileOrder = std::move(order);
    layout_.fileSectors = static_cast<uint32_t>(end);
    return result::kOk;
}

int32_t ImageTree::cacheFiles() {
    int cacheFd = -1;
    uint32_t cacheSectors = 0;
    std::vector<uint8_t> copyBuffer;
    int32_t r = result::kOk;
    for (uint32_t i : layout_.fileOrder) {
        TreeEntry& e = entries_[i];
        if (cancelled()) {
            r = result::kCancelled;
            break;
        }
        // DVD files are read at their places straight from their sources.
        if (e.mark & mark::kDvdPlaced) continue;
        bool cache = threshold_ == -1 || (threshold_ > 0 && e.size < static_cast<uint32_t>(threshold_));
        if (!cache || e.sectors == 0) continue;
        if (copyBuffer.empty()) copyBuffer.resize(1 << 20);  // the cache copy moves 1 MiB at a time
        r = cacheFile(e, cacheFd, cacheSectors, copyBuffer);
        if (r != result::kOk) break;
    }
    if (cacheFd >= 0) ::close(cacheFd);
    return r;
}

int32_t ImageTree::makeWriters() {
    writers_.clear();
    dataOrder_.clear();
    auto iso = std::make_unique<IsoVolume>(*this);
    std::unique_ptr<BootVolume> boot;
    std::unique_ptr<JolietVolume> joliet;
    std::unique_ptr<UdfVolume> udf;
    if (!boot_.path.empty()) boot = std::make_unique<BootVolume>(boot_);
    if (flags_ & flag::kJoliet) joliet = std::make_unique<JolietVolume>(*this);
    if (flags_ & flag::kUdfBridge) udf = std::make_unique<UdfVolume>(*this);

    // Data areas: the boot catalog and image first, then the trees in descriptor order.
    if (boot) dataOrder_.push_back(boot.get());
    dataOrder_.push_back(iso.get());
    if (joliet) dataOrder_.push_back(joliet.get());
    if (udf) dataOrder_.push_back(udf.get());

    writers_.push_back(std::move(iso));
    if (boot) writers_.push_back(std::move(boot));
    if (joliet) writers_.push_back(std::move(joliet));
    writers_.push_back(std::make_unique<TerminatorVolume>());
    if (udf) writers_.push_back(std::move(udf));

    layout_.descriptors = 0;
    for (const auto& w : writers_) {
        layout_.descriptors += w->descriptorSectors();
        if (cancelled()) return result::kCancelled;
        int32_t r = w->size();
        if (r != result::kOk) return r;
    }
    return result::kOk;
}

int32_t ImageTree::place() {
    Layout& l = layout_;
    // With a bridge the UDF volume structures reach up to the anchor at start + 256.
    uint64_t next = l.start + ((flags_ & flag::kUdfBridge) ? 257u : ecma119::kSystemAreaSectors + l.descriptors);
    for (VolumeWriter* w : dataOrder_) {
        w->place(static_cast<uint32_t>(next));
        next += w->dataSectors();
        if (next > 0x7FFFFFFF) return result::kTooManyEntries;
    }
    l.fileArea = static_cast<uint32_t>(next);
    next += l.fileSectors;
    if (next > 0x7FFFFFFF) return result::kTooManyEntries;
    for (const auto& w : writers_) next += w->tailSectors(static_cast<uint32_t>(next));
    if (next > 0x7FFFFFFF) return result::kTooManyEntries;
    l.total = static_cast<uint32_t>(next - l.start);
    return result::kOk;
}

int32_t ImageTree::setBootImage(int32_t emulation, const std::string& path, int32_t loadSegment,
                                int32_t sectorCount) {
    stopBuild();
    laidOut_ = false;
    int32_t r = readBootSettings(emulation, path, loadSegment, sectorCount, boot_);
    if (r != result::kOk) boot_ = {};
    return r;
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
        if (cancelled()) return result::kCancelled;
        const bool dvd = (flags_ & flag::kUdfBridge) && !(flags_ & flag::kNoDvdOrdering);
        r = allocate();
        if (r != result::kOk) return r;
        if (dvd && (r = orderDvd()) != result::kOk) return r;
        if (cancelled()) return result::kCancelled;
        if ((r = cacheFiles()) != result::kOk) return r;
        if ((r = makeWriters()) != result::kOk) return r;
        if ((r = place()) != result::kOk) return r;
    } catch (const std::bad_alloc&) {
        return result::kOutOfMemory;
    }
    laidOut_ = true;
    restart_ = true;
    if (total) *total = static_cast<int32_t>(layout_.total);
    return result::kOk;
}

}  // namespace vardo::mas
