/*
 * Writes a file in pieces to a uniquely named sibling and renames it over the target only on
 * commit, so the target is never seen half written. written_ counts the bytes appended and bounds
 * writeAt, which patches bytes already written. discard runs on failure, on reopening and on
 * destruction; it closes the descriptor and unlinks the sibling. A move hands both over and leaves
 * the source owning nothing.
 */
#include "vardo/base/streamed_file.h"

#include "vardo/base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vardo {
namespace {

bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

}  // namespace

StreamedFile::~StreamedFile() { discard(); }

StreamedFile::StreamedFile(StreamedFile&& o) noexcept
    : fd_(o.fd_), written_(o.written_), target_(std::move(o.target_)), temp_(std::move(o.temp_)) {
    o.fd_ = -1;
    o.temp_.clear();
}

StreamedFile& StreamedFile::operator=(StreamedFile&& o) noexcept {
    if (this != &o) {
        discard();
        fd_ = o.fd_;
        written_ = o.written_;
        target_ = std::move(o.target_);
        temp_ = std::move(o.temp_);
        o.fd_ = -1;
        o.temp_.clear();
    }
    return *this;
}

bool StreamedFile::open(const std::filesystem::path& target, std::string* error, unsigned mode) {
    discard();
    // Presets errno so the message from fail describes this check rather than a stale error;
    // write, writeAt and commit do the same.
    errno = EINVAL;
    if (target.filename().empty()) return fail(error, "no file name in " + target.string());
    target_ = target;
    const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::string pattern = temporarySiblingPattern(target);
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) return fail(error, "cannot create a file in " + folder.string());
    temp_ = pattern;
    written_ = 0;
    // mkostemp makes the file private; the finished file is an ordinary document.
    if (::fchmod(fd_, mode) != 0) {
        const bool r = fail(error, "cannot set the mode of " + temp_.string());
        discard();
        return r;
    }
    return true;
}

bool StreamedFile::write(std::span<const uint8_t> bytes, std::string* error) {
    errno = EBADF;
    if (fd_ < 0) return fail(error, "the file is not open");
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(error, "cannot write " + target_.string());
        done += static_cast<size_t>(n);
    }
    // Only appended bytes are counted; writeAt never grows the file.
    written_ += bytes.size();
    return true;
}

bool StreamedFile::writeAt(uint64_t offset, std::span<const uint8_t> bytes, std::string* error) {
    errno = EINVAL;
    // Only bytes already written can be overwritten: with 100 written, 4 bytes at offset 96 pass
    // but 5 fail. The subtraction keeps a huge offset plus size from wrapping around.
    if (fd_ < 0 || offset > written_ || bytes.size() > written_ - offset) return fail(error, "write outside the file");
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(error, "cannot write " + target_.string());
        done += static_cast<size_t>(n);
    }
    return true;
}

bool StreamedFile::commit(std::string* error) {
    errno = EBADF;
    if (fd_ < 0) return fail(error, "the file is not open");
    if (::fsync(fd_) != 0) {
        const bool r = fail(error, "cannot write " + target_.string());
        discard();
        return r;
    }
    const int fd = fd_;
    // Cleared before close, so the discard on the failure path does not close the descriptor a
    // second time.
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) {
        const bool r = fail(error, "cannot put " + target_.string() + " in place");
        // Unlinks the sibling; the target keeps its previous content.
        discard();
        return r;
    }
    // Cleared so a later discard has nothing left to unlink.
    temp_.clear();
    return true;
}

void StreamedFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace vardo
