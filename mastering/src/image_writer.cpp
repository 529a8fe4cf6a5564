/*
 * Streams the laid-out image into the sector sink in order: sixteen zero sectors, each volume
 * writer's descriptors, the writers' data areas in the tree's data order, the file data, then each
 * writer's tail. run() drives emitImage() and hands the outcome to the hand-over. A false return
 * means a source could not be read while the stop-on-unreadable flag was set.
 */
#include "image_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "source_guard.h"
#include "vardo/base/fd_io.h"

namespace vardo::mas {
namespace {

constexpr size_t kSector = 2048;

}  // namespace

ImageWriter::ImageWriter(ImageTree& tree, SectorHandoff& out)
    : tree_(tree), out_(out), sink_(out, tree.layout().blockSize, tree.flags() & flag::kXaMode2),
      layout_(tree.layout()) {}

ImageWriter::~ImageWriter() {
    // Reached with the cache still open when run() was left through an exception.
    if (cacheFd_ >= 0) ::close(cacheFd_);
}

void ImageWriter::run() {
    try {
        bool ok = emitImage();
        if (cacheFd_ >= 0) {
            ::close(cacheFd_);
            cacheFd_ = -1;
        }
        // A BuildStopped exception ends the run without any finish call.
        out_.finish(ok ? result::kOk : result::kUnreadable);
    } catch (const BuildStopped&) {
    } catch (const std::bad_alloc&) {
        out_.finish(result::kOutOfMemory);
    }
}

bool ImageWriter::emitImage() {
    sink_.zeros(16, submode::kData);  // system area
    for (const auto& w : tree_.writers()) w->writeDescriptors(sink_);
    for (const VolumeWriter* w : tree_.dataOrder())
        if (!w->writeData(sink_)) return false;
    if (!fileData()) return false;
    for (const auto& w : tree_.writers()) w->writeTail(sink_);
    return true;
}

bool ImageWriter::fileData() {
    // fileArea counts from the same base as layout start, so this is the file area's offset in the
    // image: start 100 and fileArea 300 put a file with fileLocation 5 at sector 205.
    const uint64_t area = layout_.fileArea - layout_.start;
    for (uint32_t index : layout_.fileOrder) {
        const TreeEntry& e = tree_.entries()[index];
        // DVD files sit where their IFO files put them: the gaps before them are zeros.
        sink_.padTo(area + e.fileLocation, submode::kData);
        if (!file(e)) return false;
    }
    sink_.padTo(area + layout_.fileSectors, submode::kData);
    return true;
}

bool ImageWriter::file(const TreeEntry& e) {
    if (e.sectors == 0) return true;
    auto f = tree_.fields(e);
    std::string source = f ? std::string(f->source) : std::string();
    const bool cached = e.mark & mark::kCached;
    int fd = -1;
    uint64_t base = 0;
    if (cached) {
        // Opened by the first cached file and shared by later ones; a failed open leaves -1, so
        // the next cached file tries again.
        if (cacheFd_ < 0) cacheFd_ = ::open(tree_.cachePath().c_str(), O_RDONLY | O_CLOEXEC);
        fd = cacheFd_;
        // Cache sectors hold 2048 bytes each: cacheSector 3 starts at byte 6144.
        base = static_cast<uint64_t>(e.cacheSector) * kSector;
    } else {
        fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    bool readable = fd >= 0;
    const SourceState atOpen = cached ? SourceState{} : sourceState(fd);
    if (!readable) {
        tree_.noteUnreadable(source);
        if (tree_.flags() & flag::kStopOnUnreadable) return false;
    }
    // A cached copy already holds whole sectors; a source holds `size` bytes at most, and
    // whatever it lacks now (a shorter or failing file) becomes zeros.
    const uint64_t available = cached ? static_cast<uint64_t>(e.sectors) * kSector : e.size;
    uint64_t position = 0;
    uint32_t left = e.sectors;
    while (left > 0) {
        std::span<uint8_t> room = sink_.room();
        // The room is measured in blocks of blockSize bytes (2336 or 2332 in XA), while each block
        // carries 2048 bytes of file data, which is why XA data is staged in scratch_.
        uint32_t blocks = static_cast<uint32_t>(std::min<size_t>(left, room.size() / layout_.blockSize));
        size_t bytes = static_cast<size_t>(blocks) * kSector;
        uint8_t* target = room.data();
        const bool xa = sink_.xa();
        if (xa) {
            scratch_.resize(bytes);
            target = scratch_.data();
        }
        size_t got = 0;
        // A file of size 5000 in 3 sectors gives want 5000 and 1144 zero bytes; once position
        // passes available, want is 0 and the block is all zeros.
        size_t want = static_cast<size_t>(std::min<uint64_t>(bytes, available > position ? available - position : 0));
        std::optional<size_t> read = readable ? vardo::preadFull(fd, target, want, static_cast<off_t>(base + position))
                                              : std::optional<size_t>(0);
        if (read) got = *read;
        if (!read) {
            tree_.noteUnreadable(source);
            if (tree_.flags() & flag::kStopOnUnreadable) {
                if (!cached) ::close(fd);
                return false;
            }
            // After a failed read the rest of the file is zeros, and the change check below is
            // skipped.
            readable = false;
            got = 0;
        }
        std::memset(target + got, 0, bytes - got);
        if (xa) {
            for (uint32_t b = 0; b < blocks; ++b) {
                // left still includes this chunk, so only the file's final block gets the
                // end-of-file submode.
                bool last = b + 1 == left;
                sink_.placeXa(room.data() + static_cast<size_t>(b) * layout_.blockSize, target + b * kSector,
                              last ? submode::kEndOfFile : submode::kData);
            }
        }
        sink_.advance(blocks);
        position += bytes;
        left -= blocks;
    }
    // A source whose state changed while it was read is reported like an unreadable one, though
    // its sectors have already been emitted.
    if (!cached && readable && !sourceUnchanged(atOpen, sourceState(fd), e.size)) {
        tree_.noteUnreadable(source);
        if (tree_.flags() & flag::kStopOnUnreadable) {
            ::close(fd);
            return false;
        }
    }
    if (!cached && fd >= 0) ::close(fd);
    return true;
}

}  // namespace vardo::mas
