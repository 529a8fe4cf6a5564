#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "global_image.h"
#include "vardo/base/le_record.h"

namespace qo::image {
namespace {

void chunkHeader(vardo::LeWriter& w, uint32_t tag, uint64_t length) {
    w.u32(tag);
    w.u64(length);
}

}  // namespace

GlobalImageWriter::~GlobalImageWriter() { abandon(); }

int32_t GlobalImageWriter::create(const std::filesystem::path& target) {
    abandon();
    target_ = target;
    std::string pattern = (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) /
                          ("." + target.filename().string() + ".XXXXXX");
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) return -22;
    temp_ = pattern;
    // mkostemp makes the file private; an image is an ordinary document.
    if (::fchmod(fd_, 0644) != 0) return -22;
    written_ = 0;
    trackRemaining_ = 0;
    vardo::LeWriter w;
    w.u32(kMagic);
    w.u32(0);
    w.u32(kVersion);
    w.u64(0);  // the length is written last, once the file is complete
    return put(w.data());
}

int32_t GlobalImageWriter::put(std::span<const uint8_t> bytes) {
    if (fd_ < 0) return -22;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -22;
        done += static_cast<size_t>(n);
    }
    written_ += bytes.size();
    return 1;
}

int32_t GlobalImageWriter::writeDescription(const DiscDescription& d) {
    if (d.trackCount < 0 || d.trackCount > kMaxTrackEntries) return -20;
    vardo::LeWriter w;
    chunkHeader(w, kDiscTag, kDiscPayload);
    w.i32(d.discKind);
    w.i32(d.medium);
    w.i32(d.discState);
    w.i32(d.erasable);
    w.i32(d.trackAtOnce);
    w.i32(d.usedSectors);
    w.i32(static_cast<int32_t>(d.storedSectors()));
    w.i32(d.freeSectors);
    w.i32(d.nextWritable);
    w.i32(d.trackCount);
    w.i32(d.highestSession());
    w.i32(d.discId);
    w.i32(d.reserved);
    w.fixedText(std::string_view(d.catalog.data(), 13), 14);
    if (d.pregapsDiffer()) {
        chunkHeader(w, kPregapTag, kPregapPayload);
        for (int i = 0; i < kStoredPregaps; ++i) w.i32(d.pregaps[i]);
    }
    if (!d.cdText.empty()) {
        if (d.cdText.size() > static_cast<size_t>(kMaxCdTextBytes)) return -20;
        chunkHeader(w, kCdTextTag, d.cdText.size() + 4);
        w.i32(static_cast<int32_t>(d.cdText.size()));
        w.bytes(d.cdText);
    }
    return put(w.data());
}

int32_t GlobalImageWriter::closeTrack() { return trackRemaining_ == 0 ? 1 : -22; }

int32_t GlobalImageWriter::beginTrack(const DiscDescription& d, int index) {
    if (closeTrack() != 1) return -22;
    if (index < 0 || index >= d.trackCount || index >= kMaxTrackEntries) return -20;
    const TrackEntry& t = d.tracks[index];
    if (t.length < 0 || (!t.blank() && sectorSizeOf(t.mode) == 0)) return -20;
    const uint64_t sectorBytes = t.blank() ? 0 : uint64_t(t.length) * uint64_t(sectorSizeOf(t.mode));
    vardo::LeWriter w;
    chunkHeader(w, kTrackTag, kTrackDescriptorSize + sectorBytes);
    w.i32(index + 1);
    w.i32(t.session);
    w.i32(t.start);
    w.i32(t.blank() ? 0 : t.length);
    w.i32(t.mode);
    w.i32(t.copyPermitted);
    w.i32(t.preEmphasis);
    w.fixedText(std::string_view(t.isrc.data(), 12), 14);
    trackRemaining_ = sectorBytes;
    return put(w.data());
}

int32_t GlobalImageWriter::appendSectors(std::span<const uint8_t> bytes) {
    // More sectors than the descriptor announced would make every later chunk unreadable.
    if (bytes.size() > trackRemaining_) return -22;
    trackRemaining_ -= bytes.size();
    return put(bytes);
}

int32_t GlobalImageWriter::finish() {
    if (fd_ < 0 || closeTrack() != 1) return -22;
    uint8_t length[8];
    vardo::storeLe32(length, static_cast<uint32_t>(written_));
    vardo::storeLe32(length + 4, static_cast<uint32_t>(written_ >> 32));
    if (::pwrite(fd_, length, sizeof length, 12) != static_cast<ssize_t>(sizeof length) || ::fsync(fd_) != 0) return -22;
    if (::close(fd_) != 0) {
        fd_ = -1;
        return -22;
    }
    fd_ = -1;
    std::error_code ec;
    std::filesystem::rename(temp_, target_, ec);
    if (ec) return -22;
    temp_.clear();
    return 1;
}

void GlobalImageWriter::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
        temp_.clear();
    }
}

}  // namespace qo::image
