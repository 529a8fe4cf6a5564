// The preloaded entry points: descriptors for /dev/srN and /dev/sgN of the drive service,
// their identity (stat, access) and their requests (ioctl, block reads). Every other path
// and descriptor goes straight to the C library.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "shim_ioctl.h"
#include "shim_table.h"

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

using namespace qohelper::shim;

namespace {

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);

void fakeStat(int index, bool generic, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = (generic ? S_IFCHR : S_IFBLK) | 0660;
    st->st_rdev = makedev(generic ? 21 : 11, index);
    st->st_dev = makedev(0, 5);
    st->st_ino = 900000 + static_cast<ino_t>(index) * 2 + (generic ? 1 : 0);
    st->st_nlink = 1;
    st->st_uid = getuid();
    st->st_gid = getgid();
    st->st_blksize = 2048;
}

int openOurs(const char* path, int flags) {
    auto which = parseDevicePath(path);
    if (!which) return -2;
    // The program gets a real descriptor (of /dev/null) so that close, dup and poll keep
    // working; our table maps it to a connection of its own to the service.
    static auto realOpen = real<OpenFn>("open");
    int fd = realOpen("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0) return -1;
    auto d = std::make_shared<OpenDevice>();
    d->index = which->first;
    d->generic = which->second;
    d->device = shownDevices()[static_cast<size_t>(which->first)];
    d->client = std::make_unique<qohelper::Client>(serviceSocket());
    remember(fd, std::move(d));
    return fd;
}

int modeArg(int flags, va_list ap) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, int) : 0; }

}  // namespace

SHIM_EXPORT int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    int fd = openOurs(path, flags);
    if (fd != -2) return fd;
    static auto next = real<OpenFn>("open");
    return next(path, flags, mode);
}

SHIM_EXPORT int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    int fd = openOurs(path, flags);
    if (fd != -2) return fd;
    static auto next = real<OpenFn>("open64");
    return next(path, flags, mode);
}

SHIM_EXPORT int __open_2(const char* path, int flags) { return open(path, flags); }
SHIM_EXPORT int __open64_2(const char* path, int flags) { return open64(path, flags); }

SHIM_EXPORT int openat(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    int fd = openOurs(path, flags);
    if (fd != -2) return fd;
    static auto next = real<OpenatFn>("openat");
    return next(dirfd, path, flags, mode);
}

SHIM_EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    int fd = openOurs(path, flags);
    if (fd != -2) return fd;
    static auto next = real<OpenatFn>("openat64");
    return next(dirfd, path, flags, mode);
}

SHIM_EXPORT int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
SHIM_EXPORT int __openat64_2(int dirfd, const char* path, int flags) { return openat64(dirfd, path, flags); }

SHIM_EXPORT int close(int fd) {
    forget(fd);
    static auto next = real<int (*)(int)>("close");
    return next(fd);
}

SHIM_EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (auto d = lookup(fd)) return handleIoctl(*d, request, arg);
    static auto next = real<int (*)(int, unsigned long, void*)>("ioctl");
    return next(fd, request, arg);
}

SHIM_EXPORT ssize_t read(int fd, void* buf, size_t count) {
    if (auto d = lookup(fd)) {
        if (d->generic) {
            errno = EINVAL;
            return -1;
        }
        long n = readBlocks(*d, buf, count, d->offset);
        if (n > 0) d->offset += static_cast<uint64_t>(n);
        return n;
    }
    static auto next = real<ssize_t (*)(int, void*, size_t)>("read");
    return next(fd, buf, count);
}

SHIM_EXPORT ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    if (auto d = lookup(fd)) return d->generic ? (errno = EINVAL, -1) : readBlocks(*d, buf, count, static_cast<uint64_t>(offset));
    static auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return next(fd, buf, count, offset);
}

SHIM_EXPORT ssize_t pread64(int fd, void* buf, size_t count, off64_t offset) {
    if (auto d = lookup(fd)) return d->generic ? (errno = EINVAL, -1) : readBlocks(*d, buf, count, static_cast<uint64_t>(offset));
    static auto next = real<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    return next(fd, buf, count, offset);
}

// Writes to a block device go to the drive; the generic device takes commands only.
SHIM_EXPORT ssize_t write(int fd, const void* buf, size_t count) {
    if (auto d = lookup(fd)) {
        if (d->generic) return errno = EINVAL, -1;
        long n = writeBlocks(*d, buf, count, d->offset);
        if (n > 0) d->offset += static_cast<uint64_t>(n);
        return n;
    }
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    return next(fd, buf, count);
}

SHIM_EXPORT ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    if (auto d = lookup(fd)) return d->generic ? (errno = EINVAL, -1) : writeBlocks(*d, buf, count, static_cast<uint64_t>(offset));
    static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return next(fd, buf, count, offset);
}

SHIM_EXPORT ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
    if (auto d = lookup(fd)) return d->generic ? (errno = EINVAL, -1) : writeBlocks(*d, buf, count, static_cast<uint64_t>(offset));
    static auto next = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return next(fd, buf, count, offset);
}

SHIM_EXPORT off_t lseek(int fd, off_t offset, int whence) {
    if (auto d = lookup(fd)) {
        if (whence == SEEK_SET) d->offset = static_cast<uint64_t>(offset);
        else if (whence == SEEK_CUR) d->offset = static_cast<uint64_t>(static_cast<off_t>(d->offset) + offset);
        else return errno = EINVAL, -1;
        return static_cast<off_t>(d->offset);
    }
    static auto next = real<off_t (*)(int, off_t, int)>("lseek");
    return next(fd, offset, whence);
}

SHIM_EXPORT off64_t lseek64(int fd, off64_t offset, int whence) { return lseek(fd, offset, whence); }

SHIM_EXPORT int stat(const char* path, struct stat* st) {
    if (auto which = parseDevicePath(path)) return fakeStat(which->first, which->second, st), 0;
    static auto next = real<int (*)(const char*, struct stat*)>("stat");
    return next(path, st);
}

SHIM_EXPORT int lstat(const char* path, struct stat* st) {
    if (auto which = parseDevicePath(path)) return fakeStat(which->first, which->second, st), 0;
    static auto next = real<int (*)(const char*, struct stat*)>("lstat");
    return next(path, st);
}

SHIM_EXPORT int fstat(int fd, struct stat* st) {
    if (auto d = lookup(fd)) return fakeStat(d->index, d->generic, st), 0;
    static auto next = real<int (*)(int, struct stat*)>("fstat");
    return next(fd, st);
}

SHIM_EXPORT int stat64(const char* path, struct stat64* st) {
    if (auto which = parseDevicePath(path)) return fakeStat(which->first, which->second, reinterpret_cast<struct stat*>(st)), 0;
    static auto next = real<int (*)(const char*, struct stat64*)>("stat64");
    return next(path, st);
}

SHIM_EXPORT int lstat64(const char* path, struct stat64* st) {
    if (auto which = parseDevicePath(path)) return fakeStat(which->first, which->second, reinterpret_cast<struct stat*>(st)), 0;
    static auto next = real<int (*)(const char*, struct stat64*)>("lstat64");
    return next(path, st);
}

SHIM_EXPORT int fstat64(int fd, struct stat64* st) {
    if (auto d = lookup(fd)) return fakeStat(d->index, d->generic, reinterpret_cast<struct stat*>(st)), 0;
    static auto next = real<int (*)(int, struct stat64*)>("fstat64");
    return next(fd, st);
}

SHIM_EXPORT int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    if (auto which = parseDevicePath(path)) return fakeStat(which->first, which->second, st), 0;
    if (!*path && (flags & AT_EMPTY_PATH))
        if (auto d = lookup(dirfd)) return fakeStat(d->index, d->generic, st), 0;
    static auto next = real<int (*)(int, const char*, struct stat*, int)>("fstatat");
    return next(dirfd, path, st, flags);
}

SHIM_EXPORT int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
    return fstatat(dirfd, path, reinterpret_cast<struct stat*>(st), flags);
}

// Programs built against older C libraries reach stat through these.
SHIM_EXPORT int __xstat(int ver, const char* path, struct stat* st) {
    if (auto which = parseDevicePath(path)) return fakeStat(which->first, which->second, st), 0;
    static auto next = real<int (*)(int, const char*, struct stat*)>("__xstat");
    return next(ver, path, st);
}
SHIM_EXPORT int __xstat64(int ver, const char* path, struct stat* st) {
    if (auto which = parseDevicePath(path)) return fakeStat(which->first, which->second, st), 0;
    static auto next = real<int (*)(int, const char*, struct stat*)>("__xstat64");
    return next(ver, path, st);
}
SHIM_EXPORT int __lxstat(int ver, const char* path, struct stat* st) {
    if (auto which = parseDevicePath(path)) return fakeStat(which->first, which->second, st), 0;
    static auto next = real<int (*)(int, const char*, struct stat*)>("__lxstat");
    return next(ver, path, st);
}
SHIM_EXPORT int __lxstat64(int ver, const char* path, struct stat* st) {
    if (auto which = parseDevicePath(path)) return fakeStat(which->first, which->second, st), 0;
    static auto next = real<int (*)(int, const char*, struct stat*)>("__lxstat64");
    return next(ver, path, st);
}
SHIM_EXPORT int __fxstat(int ver, int fd, struct stat* st) {
    if (auto d = lookup(fd)) return fakeStat(d->index, d->generic, st), 0;
    static auto next = real<int (*)(int, int, struct stat*)>("__fxstat");
    return next(ver, fd, st);
}
SHIM_EXPORT int __fxstat64(int ver, int fd, struct stat* st) {
    if (auto d = lookup(fd)) return fakeStat(d->index, d->generic, st), 0;
    static auto next = real<int (*)(int, int, struct stat*)>("__fxstat64");
    return next(ver, fd, st);
}

SHIM_EXPORT int access(const char* path, int mode) {
    if (parseDevicePath(path)) return 0;
    static auto next = real<int (*)(const char*, int)>("access");
    return next(path, mode);
}

SHIM_EXPORT int faccessat(int dirfd, const char* path, int mode, int flags) {
    if (parseDevicePath(path)) return 0;
    static auto next = real<int (*)(int, const char*, int, int)>("faccessat");
    return next(dirfd, path, mode, flags);
}

// Programs such as dd move the descriptor they opened onto another number.
SHIM_EXPORT int dup(int fd) {
    static auto next = real<int (*)(int)>("dup");
    int n = next(fd);
    if (n >= 0)
        if (auto d = lookup(fd)) remember(n, d);
    return n;
}

SHIM_EXPORT int dup2(int fd, int to) {
    static auto next = real<int (*)(int, int)>("dup2");
    int n = next(fd, to);
    if (n >= 0 && n != fd) {
        forget(n);
        if (auto d = lookup(fd)) remember(n, d);
    }
    return n;
}

SHIM_EXPORT int dup3(int fd, int to, int flags) {
    static auto next = real<int (*)(int, int, int)>("dup3");
    int n = next(fd, to, flags);
    if (n >= 0) {
        forget(n);
        if (auto d = lookup(fd)) remember(n, d);
    }
    return n;
}

SHIM_EXPORT int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    static auto next = real<int (*)(int, int, void*)>("fcntl");
    int r = next(fd, cmd, arg);
    if (r >= 0 && (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC))
        if (auto d = lookup(fd)) remember(r, d);
    return r;
}
