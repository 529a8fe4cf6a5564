/*
 * Implements the two byte sources. MemoryBytes copies out of a span it does not own. InputFile
 * owns a descriptor: it closes it on destruction or move-assignment, and a moved-from file holds
 * -1 and reads nothing. Size comes from fstat on each call, so a file that grows is seen.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "vardo/base/fd_io.h"

namespace vardo::audio {

size_t MemoryBytes::readAt(uint64_t offset, std::span<uint8_t> out) const {
    if (offset >= bytes_.size()) return 0;
    // For a 100-byte span, offset 90 and a 32-byte request copy 10 bytes.
    size_t n = std::min<uint64_t>(out.size(), bytes_.size() - offset);
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return n;
}

InputFile::InputFile(const std::string& path) {
    // A folder opens for reading on Linux, and a FIFO waits for a writer: neither is audio.
    fd_ = vardo::openRegularFile(path.c_str());
}

InputFile::InputFile(InputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

uint64_t InputFile::size() const {
    struct stat st {};
    // A closed file, or one fstat fails on, reports size 0.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

size_t InputFile::readAt(uint64_t offset, std::span<uint8_t> out) const {
    size_t done = 0;
    while (fd_ >= 0 && done < out.size()) {
        // pread leaves the descriptor's offset alone, so reads at different offsets do not disturb
        // one another.
        ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means end of file; an error other than an interruption ends the read with what was
        // gathered.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace vardo::audio
