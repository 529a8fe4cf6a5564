/*
 * Keeps a disc as two files: a small disc file holding the encoded layout, and a sector file named
 * after it with ".sectors" that holds each track's sectors at its dataOffset. SectorFile wraps the
 * sector file's descriptor with full-length positioned reads and writes, and DiscHold takes an
 * exclusive flock on the disc file so that only one holder uses a disc at a time. Medium ties
 * these together: load decodes the layout and opens the sector file only when the tracks need
 * data, writes open or create it on demand, and save flushes the sectors before validating and
 * replacing the disc file. In checksum-only mode sector writes feed a running hash, which save
 * writes to a ".sum" file.
 */
#include "medium.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vardo/base/atomic_file.h>

namespace qohelper {

namespace {
// Upper bound on the disc file size read by load: 4 MiB.
constexpr size_t kMaxDiscFile = 4u << 20;
}

SectorFile::~SectorFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Closes the descriptor this object held before taking the other's, and leaves the source at -1 so
// only one object ever closes it.
SectorFile& SectorFile::operator=(SectorFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

std::optional<SectorFile> SectorFile::open(const std::filesystem::path& p, bool create, std::string* error) {
    int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
    int fd = ::open(p.c_str(), flags, 0644);
    // Without create, a file this process may not write to is opened read-only, so reads still
    // work; writes on it then fail.
    if (fd < 0 && !create && errno == EACCES) fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open sector file " + p.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st{};
    // Only a regular file is accepted, so pread and pwrite act on plain file offsets.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = "sector file " + p.string() + " is not a regular file";
        return std::nullopt;
    }
    return SectorFile(fd);
}

// Loops over short reads and retries on EINTR; reaching end of file before out is full counts as
// failure, so a short sector file never yields partly filled sectors.
bool SectorFile::read(uint64_t offset, std::span<uint8_t> out) const {
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool SectorFile::write(uint64_t offset, std::span<const uint8_t> in) {
    size_t done = 0;
    while (done < in.size()) {
        ssize_t n = ::pwrite(fd_, in.data() + done, in.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Returns 0 when fstat fails, which load reads as a file too short.
uint64_t SectorFile::size() const {
    struct stat st{};
    return ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool SectorFile::truncate(uint64_t size) { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }

// Success when there is no descriptor or when fsync reports EINVAL or EBADF.
bool SectorFile::sync() { return fd_ < 0 || ::fsync(fd_) == 0 || errno == EINVAL || errno == EBADF; }

DiscHold::~DiscHold() {
    if (fd_ >= 0) ::close(fd_);
}

DiscHold& DiscHold::operator=(DiscHold&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

// The lock is non-blocking, so a disc held elsewhere fails at once rather than waiting. After
// locking, the descriptor's device and inode are compared with the file the name points to now; a
// mismatch means a save replaced the file between open and flock, and the loop tries again, at
// most 5 times.
bool DiscHold::take(const std::filesystem::path& discFile, std::string* error) {
    // A save renames a new file over the disc file: the lock must be on the file that has
    // the name now, so try again when it changed under us.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::open(discFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (error) *error = "cannot open " + discFile.string() + ": " + std::strerror(errno);
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            if (error) *error = discFile.string() + " is already in a drive";
            return false;
        }
        struct stat held{}, named{};
        if (::fstat(fd, &held) == 0 && ::stat(discFile.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            // The hold keeps the descriptor open, and with it the lock, until replaced or
            // destroyed.
            passTo(fd);
            return true;
        }
        ::close(fd);
    }
    if (error) *error = discFile.string() + " keeps changing";
    return false;
}

void DiscHold::passTo(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// A shared lock attempt that would block means another descriptor has the exclusive hold; a
// granted shared lock is dropped again by the close. A disc file that cannot be opened counts as
// not held.
bool DiscHold::heldByAnother(const std::filesystem::path& discFile) {
    const int fd = ::open(discFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

std::filesystem::path Medium::sectorFileFor(const std::filesystem::path& discFile) {
    auto p = discFile;
    p += ".sectors";
    return p;
}

// A blank medium has no sector file yet; the first writeStored creates it.
Medium Medium::blank(MediumKind kind, const std::filesystem::path& discFile) {
    Medium m;
    m.path_ = discFile;
    m.layout_.kind = kind;
    m.layout_.state = DiscState::Blank;
    m.layout_.capacity = defaultCapacity(kind);
    return m;
}

Medium Medium::fromParts(DiscLayout layout, const std::filesystem::path& discFile, SectorFile sectors) {
    Medium m;
    m.path_ = discFile;
    m.layout_ = std::move(layout);
    m.sectors_ = std::move(sectors);
    return m;
}

// A layout whose tracks need no data bytes loads without any sector file. Otherwise the sector
// file must exist and be at least dataBytes long, so later reads inside the tracks reach stored
// data.
std::optional<Medium> Medium::load(const std::filesystem::path& discFile, std::string* error) {
    auto bytes = vardo::readWholeFile(discFile, kMaxDiscFile, error);
    if (!bytes) return std::nullopt;
    std::string why;
    auto layout = decodeDiscFile(*bytes, &why);
    if (!layout) {
        if (error) *error = discFile.string() + ": " + why;
        return std::nullopt;
    }
    Medium m;
    m.path_ = discFile;
    m.layout_ = std::move(*layout);
    uint64_t need = m.layout_.dataBytes();
    if (need > 0) {
        auto sf = SectorFile::open(sectorFileFor(discFile), false, error);
        if (!sf) return std::nullopt;
        if (sf->size() < need) {
            if (error) *error = discFile.string() + ": sector file is shorter than its tracks";
            return std::nullopt;
        }
        m.sectors_ = std::move(*sf);
    }
    return m;
}

// Order matters: the sectors are flushed before the layout that points at them is replaced, and an
// invalid layout is refused before anything is written. The checksum, as 16 hex digits, goes to
// ".sum" before the disc file.
bool Medium::save(std::string* error) {
    if (sectors_ && !sectors_->sync()) {
        if (error) *error = "cannot flush the sector file of " + path_.string();
        return false;
    }
    if (!layout_.validate(error)) return false;
    if (checksumOnly_) {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(checksum_));
        const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text), 16);
        if (!vardo::replaceFileAtomically(path_.string() + ".sum", bytes, error)) return false;
    }
    // Without a hold, the disc file is simply replaced.
    if (!hold_.held()) return vardo::replaceFileAtomically(path_, encodeDiscFile(layout_), error);
    int locked = -1;
    // The rename leaves the held descriptor on the replaced file, so the descriptor
    // replaceFileAtomically hands back for the new file takes its place and the hold follows the
    // name, as take expects.
    if (!vardo::replaceFileAtomically(path_, encodeDiscFile(layout_), error, 0644, &locked)) return false;
    hold_.passTo(locked);
    return true;
}

// A sector lies at dataOffset plus its distance from pregapStart times the stride. With 2048-byte
// storage, sub-channel kept (stride 2144) and lba = pregapStart + 3, it is read at dataOffset +
// 6432.
bool Medium::readStored(const Track& t, int32_t lba, std::span<uint8_t> out) const {
    if (!sectors_ || lba < t.pregapStart || lba >= t.end || out.size() != t.storedSize()) return false;
    return sectors_->read(t.dataOffset + uint64_t(lba - t.pregapStart) * t.stride(), out);
}

// The 96 sub-channel bytes follow the sector's stored bytes inside the same stride.
bool Medium::readStoredSub(const Track& t, int32_t lba, std::span<uint8_t, 96> out) const {
    if (!sectors_ || !t.hasSubchannel || lba < t.pregapStart || lba >= t.end) return false;
    return sectors_->read(t.dataOffset + uint64_t(lba - t.pregapStart) * t.stride() + t.storedSize(), out);
}

bool Medium::writeStored(const Track& t, int32_t lba, std::span<const uint8_t> in, std::string* error) {
    if (lba < t.pregapStart || lba >= t.end || in.size() != t.storedSize()) {
        if (error) *error = "sector outside its track";
        return false;
    }
    // In checksum-only mode nothing is stored: each byte is XORed into the checksum, which is then
    // multiplied by the 64-bit FNV prime, an FNV-1a step.
    if (checksumOnly_) {
        for (uint8_t b : in) checksum_ = (checksum_ ^ b) * 0x100000001b3ull;
        return true;
    }
    // The sector file is created on the first stored write.
    if (!sectors_) {
        auto sf = SectorFile::open(sectorFileFor(path_), true, error);
        if (!sf) return false;
        sectors_ = std::move(*sf);
    }
    if (!sectors_->write(t.dataOffset + uint64_t(lba - t.pregapStart) * t.stride(), in)) {
        if (error) *error = "cannot write the sector file of " + path_.string();
        return false;
    }
    return true;
}

// Unlike writeStored, this never creates the sector file, so it must already be open through load
// or an earlier writeStored.
bool Medium::writeStoredSub(const Track& t, int32_t lba, std::span<const uint8_t, 96> in, std::string* error) {
    if (!t.hasSubchannel || lba < t.pregapStart || lba >= t.end || !sectors_) {
        if (error) *error = "sub-channel outside its track";
        return false;
    }
    if (!sectors_->write(t.dataOffset + uint64_t(lba - t.pregapStart) * t.stride() + t.storedSize(), in)) {
        if (error) *error = "cannot write the sector file of " + path_.string();
        return false;
    }
    return true;
}

}  // namespace qohelper
