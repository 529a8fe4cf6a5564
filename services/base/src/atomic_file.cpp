/*
 * Writes whole files through a uniquely named sibling that is synced and then renamed over the
 * target, so readers see either the old content or the new. It also reads whole regular files
 * under a size limit. A failed write unlinks the sibling before returning, and the Fd holder
 * closes descriptors on every early return unless ownership is released.
 */
#include "vardo/base/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vardo/base/fd_io.h"

namespace vardo {
namespace {

// Reads errno when called, so it must run before anything that could change errno, such as the
// unlink on the failure paths.
void setError(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { int f = fd_; fd_ = -1; return f; }

private:
    int fd_;
};

// Retries writes that a signal interrupts and continues after partial writes until every byte is
// out.
bool writeAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// Builds a mkstemp template in the target's folder: "out/disc.iso" gives "out/.disc.iso.XXXXXX",
// and a bare "a.bin" gives "./.a.bin.XXXXXX". The reserve of 8 covers the leading dot and
// ".XXXXXX".
std::string temporarySiblingPattern(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::string name;
    name.reserve(target.filename().native().size() + 8);
    name.append(".").append(target.filename().native()).append(".XXXXXX");
    return (dir / name).string();
}

bool replaceFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                           std::string* error, unsigned mode, int* lockedFd) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::string tmpl = temporarySiblingPattern(target);
    Fd fd(::mkstemp(tmpl.data()));
    if (fd.get() < 0) {
        setError(error, "cannot create a temporary file in " + dir.string());
        return false;
    }
    // With lockedFd, the sibling takes an exclusive non-blocking lock before the rename, so the
    // file that becomes the target is already locked when it appears. A lock already held
    // elsewhere fails the whole write.
    bool ok = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0 &&
              (!lockedFd || ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0);
    if (!ok) {
        setError(error, "cannot write " + tmpl);
        ::unlink(tmpl.c_str());
        return false;
    }
    // With lockedFd the descriptor stays open, because closing it would drop the lock, and it is
    // handed to the caller after the rename.
    if ((!lockedFd && ::close(fd.release()) != 0) || ::rename(tmpl.c_str(), target.c_str()) != 0) {
        setError(error, "cannot replace " + target.string());
        ::unlink(tmpl.c_str());
        return false;
    }
    if (lockedFd) *lockedFd = fd.release();
    // Syncs the folder so the rename itself survives a crash. A folder that cannot be opened still
    // gives success.
    Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
    return true;
}

std::optional<std::vector<uint8_t>> readWholeFile(const std::filesystem::path& file, size_t maxBytes,
                                                  std::string* error) {
    Fd fd(openRegularFile(file.c_str()));
    if (fd.get() < 0) {
        if (errno == EINVAL) {
            if (error) *error = file.string() + " is not a regular file";
        } else {
            setError(error, "cannot open " + file.string());
        }
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        setError(error, "cannot open " + file.string());
        return std::nullopt;
    }
    // The size is checked before allocating, so maxBytes also bounds the buffer.
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        if (error) *error = file.string() + " is too large";
        return std::nullopt;
    }
    std::vector<uint8_t> out(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::read(fd.get(), out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Trims the buffer when the file ends early, as when it shrank after fstat.
    out.resize(done);
    return out;
}

}  // namespace vardo
