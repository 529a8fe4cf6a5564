// The preloaded entry points: descriptors for /dev/srN and /dev/sgN of the drive service,
// their identity (stat, access) and their requests (ioctl, block reads). Every other path
// and descriptor goes straight to the C library.
//
// Each entry point looks up the C library's own function once (a static of its own) and
// hands it, as the call to make when the path or descriptor is not ours, to the helper of
// its family; the families' 64-bit and versioned forms differ in their types only.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "shim_ioctl.h"
#include "shim_table.h"

// Gives the interposed functions C linkage and default visibility, so a preloaded copy of this
// object is found by the dynamic linker before the C library's functions of the same names.
#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

using namespace qohelper::shim;

namespace {

template <class F>
F real(const char* name) {
    // RTLD_NEXT finds the next definition of the name in load order after this object, which is
    // the C library's function; looking the name up any other way could find our own function
    // again and recurse.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);

// The stat64 and versioned forms fill a struct of the same layout on the 64-bit systems
// the shim is built for.
template <class Stat>
int fakeStat(int index, bool generic, Stat* out) {
    // The cast below reuses the struct stat code for the stat64 and versioned forms, and this
    // check makes a build fail wherever the two sizes differ.
    static_assert(sizeof(Stat) == sizeof(struct stat));
    struct stat* st = reinterpret_cast<struct stat*>(out);
    // Every field not set below, such as size, times and block count, reads as zero.
    std::memset(st, 0, sizeof *st);
    // The generic sg node is a character device and the sr node a block device, both read-write
    // for owner and group.
    st->st_mode = (generic ? S_IFCHR : S_IFBLK) | 0660;
    // 21 and 11 are the Linux majors of SCSI generic and SCSI CD-ROM nodes, and the device index
    // becomes the minor, so /dev/sr2 reports 11:2.
    st->st_rdev = makedev(generic ? 21 : 11, index);
    st->st_dev = makedev(0, 5);
    // Each index owns a pair of inode numbers, so sr and sg of one drive never match: index 3
    // gives 900006 for sr3 and 900007 for sg3.
    st->st_ino = 900000 + static_cast<ino_t>(index) * 2 + (generic ? 1 : 0);
    st->st_nlink = 1;
    st->st_uid = getuid();
    st->st_gid = getgid();
    // A drive closed to the user appears as owned by root with the group of cdrom, or group 0 when
    // there is no such group; otherwise the caller appears to own it.
    if (closedToUser(index)) {
        const group* drives = getgrnam("cdrom");
        st->st_uid = 0;
        st->st_gid = drives ? drives->gr_gid : 0;
    }
    // 2048 is the block size used by transferBlocks and reported by BLKSSZGET.
    st->st_blksize = 2048;
    return 0;
}

// Returns -2 when the path is not one of ours, -1 with errno set when it is ours but cannot be
// opened, and the new descriptor otherwise; the -2 lets openPath pass the call on without a second
// path lookup.
int openOurs(const char* path, int flags) {
    auto which = parseDevicePath(path);
    if (!which) return -2;
    // The comma sets errno and then yields -1, the same pattern used by every error return below.
    if (closedToUser(which->first)) return errno = EACCES, -1;
    // The program gets a real descriptor (of /dev/null) so that close, dup and poll keep
    // working; our table maps it to a connection of its own to the service.
    static auto realOpen = real<OpenFn>("open");
    // Only O_CLOEXEC is taken from the caller's flags, so the placeholder descriptor still closes
    // on exec when the caller asked for that.
    int fd = realOpen("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0) return -1;
    auto d = std::make_shared<OpenDevice>();
    d->index = which->first;
    d->generic = which->second;
    d->device = shownDevices()[static_cast<size_t>(which->first)];
    // Each open gets its own connection to the service; descriptors made by dup share this one
    // through the table.
    d->client = std::make_unique<qohelper::Client>(serviceSocket());
    // After this, lookup on fd returns this device until close or a dup onto the same number calls
    // forget.
    remember(fd, std::move(d));
    return fd;
}

// open, open64, openat, openat64: ours, or on to the C library with the mode the caller
// passed (there only when the flags create a file).
template <class Next>
int openPath(const char* path, int flags, va_list ap, Next next) {
    // The mode argument exists only when the flags create a file, so va_arg is read just then;
    // otherwise 0 is passed on, and it is ignored there.
    const int mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, int) : 0;
    const int fd = openOurs(path, flags);
    // A -1 from one of our paths is returned as it is, so a refused drive is never retried through
    // the C library.
    return fd != -2 ? fd : next(mode);
}

// Block-device transfers of our descriptors: read and write at the descriptor's position
// (which they move on), pread and pwrite at the caller's offset. The generic device takes
// commands only.
long moveBlocks(OpenDevice& d, void* buf, size_t count, uint64_t at) { return readBlocks(d, buf, count, at); }
// Overload resolution picks the direction: read passes a void* buffer and write a const void* one.
long moveBlocks(OpenDevice& d, const void* buf, size_t count, uint64_t at) { return writeBlocks(d, buf, count, at); }

template <class Buffer, class Next>
ssize_t blockIo(int fd, Buffer buf, size_t count, std::optional<uint64_t> offset, Next next) {
    // lookup yields nothing when fd is not in the table, and then the real function runs
    // unchanged.
    const auto d = lookup(fd);
    if (!d) return next();
    if (d->generic) return errno = EINVAL, -1;
    // read and write use the descriptor's own position; pread and pwrite use the offset they are
    // given and leave the position alone.
    const long n = moveBlocks(*d, buf, count, offset.value_or(d->offset));
    // The position moves by the count actually moved: at 4096, a read returning 6144 leaves it at
    // 10240, and an error or end of file leaves it unchanged.
    if (!offset && n > 0) d->offset += static_cast<uint64_t>(n);
    return n;
}

// The stat family by path and by descriptor.
template <class Stat, class Next>
int statPath(const char* path, Stat* st, Next next) {
    // The path is matched as given; for fstatat it is not resolved against the directory
    // descriptor.
    if (auto which = parseDevicePath(path)) return fakeStat(which->first, which->second, st);
    return next();
}

template <class Stat, class Next>
int statDescriptor(int fd, Stat* st, Next next) {
    if (auto d = lookup(fd)) return fakeStat(d->index, d->generic, st);
    return next();
}

}  // namespace

SHIM_EXPORT int open(const char* path, int flags, ...) {
    static const auto next = real<OpenFn>("open");
    va_list ap;
    va_start(ap, flags);
    // The mode chosen by openPath is forwarded whether or not the caller passed one.
    const int fd = openPath(path, flags, ap, [&](int mode) { return next(path, flags, mode); });
    va_end(ap);
    return fd;
}

SHIM_EXPORT int open64(const char* path, int flags, ...) {
    static const auto next = real<OpenFn>("open64");
    va_list ap;
    va_start(ap, flags);
    const int fd = openPath(path, flags, ap, [&](int mode) { return next(path, flags, mode); });
    va_end(ap);
    return fd;
}

// These are the fortified entry points that the C library's headers call in place of open when
// there is no mode argument; routing them to our open keeps our paths reachable from such builds.
SHIM_EXPORT int __open_2(const char* path, int flags) { return open(path, flags); }
SHIM_EXPORT int __open64_2(const char* path, int flags) { return open64(path, flags); }

SHIM_EXPORT int openat(int dirfd, const char* path, int flags, ...) {
    static const auto next = real<OpenatFn>("openat");
    va_list ap;
    va_start(ap, flags);
    const int fd = openPath(path, flags, ap, [&](int mode) { return next(dirfd, path, flags, mode); });
    va_end(ap);
    return fd;
}

SHIM_EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
    static const auto next = real<OpenatFn>("openat64");
    va_list ap;
    va_start(ap, flags);
    const int fd = openPath(path, flags, ap, [&](int mode) { return next(dirfd, path, flags, mode); });
    va_end(ap);
    return fd;
}

SHIM_EXPORT int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
SHIM_EXPORT int __openat64_2(int dirfd, const char* path, int flags) { return openat64(dirfd, path, flags); }

SHIM_EXPORT int close(int fd) {
    // The entry is dropped before the real close, so it goes even if close fails, and a later
    // descriptor given the same number is not mistaken for ours.
    forget(fd);
    static auto next = real<int (*)(int)>("close");
    return next(fd);
}

SHIM_EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    // One pointer-sized argument is always taken; requests that pass an integer, such as
    // CDROM_LOCKDOOR, receive it as a pointer value.
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (auto d = lookup(fd)) return handleIoctl(*d, request, arg);
    static auto next = real<int (*)(int, unsigned long, void*)>("ioctl");
    return next(fd, request, arg);
}

SHIM_EXPORT ssize_t read(int fd, void* buf, size_t count) {
    static const auto next = real<ssize_t (*)(int, void*, size_t)>("read");
    return blockIo(fd, buf, count, std::nullopt, [&] { return next(fd, buf, count); });
}

SHIM_EXPORT ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    static const auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return blockIo(fd, buf, count, static_cast<uint64_t>(offset), [&] { return next(fd, buf, count, offset); });
}

SHIM_EXPORT ssize_t pread64(int fd, void* buf, size_t count, off64_t offset) {
    static const auto next = real<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    return blockIo(fd, buf, count, static_cast<uint64_t>(offset), [&] { return next(fd, buf, count, offset); });
}

SHIM_EXPORT ssize_t write(int fd, const void* buf, size_t count) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    return blockIo(fd, buf, count, std::nullopt, [&] { return next(fd, buf, count); });
}

SHIM_EXPORT ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return blockIo(fd, buf, count, static_cast<uint64_t>(offset), [&] { return next(fd, buf, count, offset); });
}

SHIM_EXPORT ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return blockIo(fd, buf, count, static_cast<uint64_t>(offset), [&] { return next(fd, buf, count, offset); });
}

SHIM_EXPORT off_t lseek(int fd, off_t offset, int whence) {
    // Our descriptors keep their position in the table, and the placeholder descriptor's own
    // position is never used.
    if (auto d = lookup(fd)) {
        // Only absolute and relative seeks are handled; SEEK_END and any other whence fail with
        // EINVAL.
        if (whence == SEEK_SET) d->offset = static_cast<uint64_t>(offset);
        else if (whence == SEEK_CUR) d->offset = static_cast<uint64_t>(static_cast<off_t>(d->offset) + offset);
        else return errno = EINVAL, -1;
        return static_cast<off_t>(d->offset);
    }
    static auto next = real<off_t (*)(int, off_t, int)>("lseek");
    return next(fd, offset, whence);
}

// On the 64-bit builds this shim targets, off64_t and off_t have the same width, so the value
// passes through unchanged.
SHIM_EXPORT off64_t lseek64(int fd, off64_t offset, int whence) { return lseek(fd, offset, whence); }

SHIM_EXPORT int stat(const char* path, struct stat* st) {
    static const auto next = real<int (*)(const char*, struct stat*)>("stat");
    return statPath(path, st, [&] { return next(path, st); });
}

SHIM_EXPORT int lstat(const char* path, struct stat* st) {
    static const auto next = real<int (*)(const char*, struct stat*)>("lstat");
    // lstat answers for our paths exactly as stat does, since they are never symbolic links here.
    return statPath(path, st, [&] { return next(path, st); });
}

SHIM_EXPORT int stat64(const char* path, struct stat64* st) {
    static const auto next = real<int (*)(const char*, struct stat64*)>("stat64");
    return statPath(path, st, [&] { return next(path, st); });
}

SHIM_EXPORT int lstat64(const char* path, struct stat64* st) {
    static const auto next = real<int (*)(const char*, struct stat64*)>("lstat64");
    return statPath(path, st, [&] { return next(path, st); });
}

SHIM_EXPORT int fstat(int fd, struct stat* st) {
    static const auto next = real<int (*)(int, struct stat*)>("fstat");
    return statDescriptor(fd, st, [&] { return next(fd, st); });
}

SHIM_EXPORT int fstat64(int fd, struct stat64* st) {
    static const auto next = real<int (*)(int, struct stat64*)>("fstat64");
    return statDescriptor(fd, st, [&] { return next(fd, st); });
}

SHIM_EXPORT int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    static const auto next = real<int (*)(int, const char*, struct stat*, int)>("fstatat");
    return statPath(path, st, [&] {
        // Only when the path is not ours: an empty path with AT_EMPTY_PATH means the directory
        // descriptor itself, which may be one of our descriptors.
        if (!*path && (flags & AT_EMPTY_PATH)) return statDescriptor(dirfd, st, [&] { return next(dirfd, path, st, flags); });
        return next(dirfd, path, st, flags);
    });
}

SHIM_EXPORT int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
    // Relies on the same layout equality that fakeStat checks.
    return fstatat(dirfd, path, reinterpret_cast<struct stat*>(st), flags);
}

// Programs built against older C libraries reach stat through these.
using VersionedPathStatFn = int (*)(int, const char*, struct stat*);
using VersionedStatFn = int (*)(int, int, struct stat*);

SHIM_EXPORT int __xstat(int ver, const char* path, struct stat* st) {
    static const auto next = real<VersionedPathStatFn>("__xstat");
    // The version number is passed only to the C library; our answer fills struct stat directly.
    return statPath(path, st, [&] { return next(ver, path, st); });
}
SHIM_EXPORT int __xstat64(int ver, const char* path, struct stat* st) {
    static const auto next = real<VersionedPathStatFn>("__xstat64");
    return statPath(path, st, [&] { return next(ver, path, st); });
}
SHIM_EXPORT int __lxstat(int ver, const char* path, struct stat* st) {
    static const auto next = real<VersionedPathStatFn>("__lxstat");
    return statPath(path, st, [&] { return next(ver, path, st); });
}
SHIM_EXPORT int __lxstat64(int ver, const char* path, struct stat* st) {
    static const auto next = real<VersionedPathStatFn>("__lxstat64");
    return statPath(path, st, [&] { return next(ver, path, st); });
}
SHIM_EXPORT int __fxstat(int ver, int fd, struct stat* st) {
    static const auto next = real<VersionedStatFn>("__fxstat");
    return statDescriptor(fd, st, [&] { return next(ver, fd, st); });
}
SHIM_EXPORT int __fxstat64(int ver, int fd, struct stat* st) {
    static const auto next = real<VersionedStatFn>("__fxstat64");
    return statDescriptor(fd, st, [&] { return next(ver, fd, st); });
}

SHIM_EXPORT int access(const char* path, int mode) {
    // Any mode is granted on our paths without consulting closedToUser; only open decides whether
    // a closed drive is refused.
    if (parseDevicePath(path)) return 0;
    static auto next = real<int (*)(const char*, int)>("access");
    return next(path, mode);
}

SHIM_EXPORT int faccessat(int dirfd, const char* path, int mode, int flags) {
    // dirfd, mode and flags are not consulted for our paths.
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
    // When fd equals to, dup2 changes nothing and the table is left alone; otherwise the number's
    // old entry goes first, since dup2 closed it.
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
        // Unlike dup2, dup3 fails when both numbers are the same, so any success is a new number
        // and the old entry is dropped.
        forget(n);
        if (auto d = lookup(fd)) remember(n, d);
    }
    return n;
}

SHIM_EXPORT int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    // One pointer-sized argument is always taken and passed on for every command.
    void* arg = va_arg(ap, void*);
    va_end(ap);
    static auto next = real<int (*)(int, int, void*)>("fcntl");
    int r = next(fd, cmd, arg);
    // Only the two duplicating commands create a new descriptor that must share our table entry;
    // all other commands act on the placeholder descriptor alone.
    if (r >= 0 && (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC))
        if (auto d = lookup(fd)) remember(r, d);
    return r;
}
