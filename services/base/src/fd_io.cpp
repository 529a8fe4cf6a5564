/*
 * Descriptor helpers: opening a path only if it is a regular file, and looping write, pwrite and
 * pread until done, retrying after EINTR. A non-regular file is refused with errno set to EINVAL,
 * so callers can tell it apart from an open error.
 */
#include "vardo/base/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vardo {

int openRegularFile(const char* path) {
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer. It is cleared once the file
    // is known to be regular.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool writeAll(int fd, const void* data, size_t size) {
    auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool pwriteAll(int fd, const void* data, size_t size, off_t offset) {
    auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::optional<size_t> preadFull(int fd, void* data, size_t size, off_t offset) {
    auto* p = static_cast<uint8_t*>(data);
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, p + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // End of file returns the short count; only a read error gives nullopt.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

}  // namespace vardo
