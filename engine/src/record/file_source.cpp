#include "record/file_source.h"

#include <algorithm>
#include <cstring>

#include "record/ring.h"

namespace qo::record {
namespace {
constexpr size_t kReadAheadLimit = 1241856;
}

int32_t FileSectorSource::openTrack(const LayoutTrack& track) {
    const uint64_t want = uint64_t(track.length) * uint64_t(track.sectorSize);
    if (global_) {
        // The reader owns its byte source; this view lends it ours for the lookup.
        struct View final : image::ByteSource {
            const image::ByteSource& b;
            explicit View(const image::ByteSource& s) : b(s) {}
            uint64_t size() const override { return b.size(); }
            bool readAt(uint64_t o, std::span<uint8_t> out) const override { return b.readAt(o, out); }
        };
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
    if (end_ > bytes_->size()) return -20;
    const size_t node = size_t(kSectorsPerNode) * size_t(track.sectorSize);
    ahead_.assign(std::max(node, kReadAheadLimit / node * node), 0);
    aheadPos_ = aheadLen_ = 0;
    return 1;
}

int32_t FileSectorSource::read(std::span<uint8_t> out, int32_t) {
    size_t done = 0;
    while (done < out.size()) {
        if (aheadPos_ == aheadLen_) {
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
