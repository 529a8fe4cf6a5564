/*
 * Writes a file under a hidden temporary name in the target's folder, and only commit() makes it
 * appear under the target name by syncing, closing and renaming it. discard() closes the
 * descriptor and deletes the temporary file; the destructor and every failing step run it. The
 * order of calls is create(), then any number of write() calls, then commit().
 */
#include "read/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace qo {

OutputFile::~OutputFile() { discard(); }

// The moved-from object keeps no descriptor and no temporary path, so its destructor neither
// closes nor deletes what this object now owns.
OutputFile::OutputFile(OutputFile&& o) noexcept : fd_(o.fd_), target_(std::move(o.target_)), temp_(std::move(o.temp_)) {
    o.fd_ = -1;
    o.temp_.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& o) noexcept {
    if (this != &o) {
        discard();
        fd_ = o.fd_;
        target_ = std::move(o.target_);
        temp_ = std::move(o.temp_);
        o.fd_ = -1;
        o.temp_.clear();
    }
    return *this;
}

int32_t OutputFile::create(const std::filesystem::path& target) {
    discard();
    if (target.empty() || target.filename().empty()) return -22;
    target_ = target;
    const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    // The temporary file sits in the target's own folder, so the final rename stays on one file
    // system; for "out/disc.iso" the pattern is "out/.disc.iso.XXXXXX".
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) return -22;
    temp_ = pattern;
    // mkostemp creates the file readable only by its owner; this widens the mode to 0644.
    if (::fchmod(fd_, 0644) != 0) return discard(), -22;
    return 1;
}

int32_t OutputFile::write(std::span<const uint8_t> bytes) {
    if (fd_ < 0) return -22;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal is retried, and a zero-byte write counts as a failure so
        // that the loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -22;
        done += static_cast<size_t>(n);
    }
    return 1;
}

int32_t OutputFile::commit() {
    if (fd_ < 0) return -22;
    // The data is flushed before the rename, and the descriptor is closed even when the flush
    // fails.
    const bool synced = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed) return discard(), -22;
    std::error_code ec;
    std::filesystem::rename(temp_, target_, ec);
    if (ec) return discard(), -22;
    temp_.clear();
    return 1;
}

void OutputFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
        temp_.clear();
    }
}

}  // namespace qo
