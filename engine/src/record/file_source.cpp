/*
 * Feeds a track's sectors from a file. openTrack sets where the track's bytes begin (offset 0, or
 * the chunk a global image's reader finds by track number) and end, and sizes a read-ahead buffer;
 * read then copies sectors through that buffer. When the ring's sector is shorter than the file's
 * block, as with the 2332-byte form storeMode2AsWritten sets, the tail of each block is skipped.
 */
#include "record/file_source.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "record/ring.h"
#include "record/track_sources.h"

namespace qo::record {
namespace {
constexpr size_t kReadAheadLimit = 1241856;
constexpr size_t kMode2Block = 2336;
constexpr int32_t kMode2AsWritten = 2332;
constexpr int32_t kWholeBlockClass = 2300;
}  // namespace

void storeMode2AsWritten(Layout& layout, int32_t firstClass) {
    if (!layout.trackAtOnce() || layout.verify() || firstClass == kWholeBlockClass) return;
    const bool fromImage = (layout.flags & (op_flag::sourceGlobalImage | op_flag::sourcePlainImage)) != 0;
    const bool fromList = (layout.flags & op_flag::sourceTrackList) != 0;
    for (auto& t : layout.tracks)
        if (t.mode == 2 && (fromImage || (fromList && (t.sourceFlags & track_source::mode2File)))) t.sectorSize = kMode2AsWritten;
}

int32_t FileSectorSource::openTrack(const LayoutTrack& track) {
    sectorSize_ = static_cast<size_t>(track.sectorSize);
    // For example, a mode-2 track stored as written has sectorSize_ 2332 and stride_ 2336, so read
    // skips 4 bytes per block; at 2336 both match and bytes are copied straight.
    stride_ = track.mode == 2 ? size_t(kMode2Block) : sectorSize_;
    if (sectorSize_ == 0 || sectorSize_ > stride_) return -20;
    const uint64_t want = uint64_t(track.length) * stride_;
    if (global_) {
        // The reader owns its byte source; this view lends it ours for the lookup.
        struct View final : image::ByteSource {
            const image::ByteSource& b;
            explicit View(const image::ByteSource& s) : b(s) {}
            uint64_t size() const override { return b.size(); }
            bool readAt(uint64_t o, std::span<uint8_t> out) const override { return b.readAt(o, out); }
        };
        // The View only borrows bytes_, which outlives the reader confined to this block.
        image::GlobalImageReader r(std::make_unique<View>(*bytes_));
        image::TrackDescriptor d;
        uint64_t offset = 0;
        if (!r.open().ok()) return -20;
        if (auto res = r.findTrack(track.number, d, offset); !res.ok()) return res.code;
        position_ = offset;
    } else {
        position_ = 0;
    }
    end_ = position_ + want;
    // The track has to lie wholly inside the file.
    if (end_ > bytes_->size()) return -20;
    const size_t node = size_t(kSectorsPerNode) * stride_;
    // The buffer is the limit rounded down to whole nodes, or one node when a node is larger than
    // the limit.
    ahead_.assign(std::max(node, kReadAheadLimit / node * node), 0);
    aheadPos_ = aheadLen_ = 0;
    return 1;
}

int32_t FileSectorSource::read(std::span<uint8_t> out, int32_t sectors) {
    if (sectorSize_ == stride_) return readBytes(out);
    if (out.size() < size_t(sectors) * sectorSize_) return -20;
    // Each block keeps its first sectorSize_ bytes; the rest of it is skipped.
    std::array<uint8_t, kMode2Block> skipped{};
    for (size_t i = 0; i < size_t(sectors); ++i) {
        if (int32_t r = readBytes(out.subspan(i * sectorSize_, sectorSize_)); r != 1) return r;
        if (int32_t r = readBytes(std::span(skipped).first(stride_ - sectorSize_)); r != 1) return r;
    }
    return 1;
}

int32_t FileSectorSource::readBytes(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        if (aheadPos_ == aheadLen_) {
            // Once the track's bytes are used up, n is 0, so reading past end_ fails with -20.
            const uint64_t left = end_ - position_;
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, ahead_.size()));
            if (n == 0 || !bytes_->readAt(position_, std::span(ahead_).first(n))) return -20;
            position_ += n;
            aheadPos_ = 0;
            aheadLen_ = n;
        }
        const size_t n = std::min(out.size() - done, aheadLen_ - aheadPos_);
        std::memcpy(out.data() + done, ahead_.data() + aheadPos_, n);
        aheadPos_ += n;
        done += n;
    }
    return 1;
}

}  // namespace qo::record
