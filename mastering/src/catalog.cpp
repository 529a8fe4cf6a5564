/*
 * Formats and parses catalog lines and keeps them in a file that is appended to and read back. A
 * line is a fixed 34-character head followed by the image path, a separator, the source and CRLF.
 * The head holds the decimal size, the low and high halves of the time in hex, and the attributes
 * in hex, each field followed by a separator. CatalogFile buffers appended lines and writes them
 * at `written_` in pieces of 256 KiB or more. It serves reads through read-only shared mappings of
 * the written part. One mutex guards all of this state, and a write failure sets `failed_`, which
 * stays set.
 */
#include "catalog.h"

#include "vardo/base/fd_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

namespace vardo::mas {
namespace {

constexpr size_t kPathColumn = 34;

// The whole text must parse as a number in `base`; trailing characters or empty text fail.
template <class T>
bool parseNumber(std::string_view text, int base, T& out) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// ASCII letters only; other bytes are left unchanged.
unsigned char upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

}  // namespace

std::string formatCatalogLine(uint32_t size, uint64_t time, uint32_t attributes, std::string_view imagePath,
                              std::string_view source) {
    char head[kPathColumn + 1];
    // The fields take 10+1+8+1+8+1+4+1 = 34 characters. For example, size 5, time 0x100000002 and
    // attributes 0x20 give "0000000005", "00000002", "00000001" and "0020", each followed by the
    // separator.
    std::snprintf(head, sizeof head, "%010u%c%08X%c%08X%c%04X%c", size, kCatalogSeparator,
                  static_cast<unsigned>(time & 0xFFFFFFFFu), kCatalogSeparator, static_cast<unsigned>(time >> 32),
                  kCatalogSeparator, attributes & 0xFFFFu, kCatalogSeparator);
    // Takes exactly the 34 characters of the head and leaves out the terminating NUL.
    std::string line(head, kPathColumn);
    line.append(imagePath);
    line.push_back(kCatalogSeparator);
    line.append(source);
    line.append("\r\n");
    return line;
}

std::optional<CatalogFields> parseCatalogLine(std::string_view line) {
    // At least the head, one separator and CRLF: 37 characters.
    if (line.size() < kPathColumn + 3 || !line.ends_with("\r\n")) return std::nullopt;
    // These are the separator positions of the head's layout, which follow from the field widths
    // above.
    if (line[10] != kCatalogSeparator || line[19] != kCatalogSeparator || line[28] != kCatalogSeparator ||
        line[33] != kCatalogSeparator)
        return std::nullopt;
    CatalogFields f;
    uint32_t low = 0, high = 0;
    if (!parseNumber(line.substr(0, 10), 10, f.size) || !parseNumber(line.substr(11, 8), 16, low) ||
        !parseNumber(line.substr(20, 8), 16, high) || !parseNumber(line.substr(29, 4), 16, f.attributes))
        return std::nullopt;
    f.time = (static_cast<uint64_t>(high) << 32) | low;
    // Drops the CRLF. The first separator found ends the image path, so an image path cannot
    // contain one, but the source may.
    std::string_view rest = line.substr(kPathColumn, line.size() - kPathColumn - 2);
    size_t sep = rest.find(kCatalogSeparator);
    if (sep == std::string_view::npos) return std::nullopt;
    f.imagePath = rest.substr(0, sep);
    f.source = rest.substr(sep + 1);
    return f;
}

int compareIgnoringCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = upper(static_cast<unsigned char>(a[i]));
        unsigned char y = upper(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // When one string is a prefix of the other, the shorter sorts first. For example, "abc"
    // against "ABD" gives -1, and "ab" against "AB" gives 0.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::unique_ptr<CatalogFile> CatalogFile::create(const std::filesystem::path& path) {
    // Any existing file is truncated.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::unique_ptr<CatalogFile>(new CatalogFile(path, fd));
}

CatalogFile::~CatalogFile() {
    // Mappings are released only here, so views returned by `line` stay valid for the object's
    // lifetime, even after a newer mapping is made.
    for (const Mapping& m : mappings_) ::munmap(m.address, m.length);
    if (fd_ >= 0) ::close(fd_);
}

std::optional<uint64_t> CatalogFile::append(std::string_view line) {
    static constexpr size_t kPiece = 256 * 1024;
    std::lock_guard lock(mapMutex_);
    if (failed_) return std::nullopt;
    // The returned offset counts buffered bytes as well as written ones; it is what `line` takes
    // later.
    uint64_t offset = size_;
    pending_.append(line);
    size_ += line.size();
    // After a write fails, this append and all later ones return nullopt.
    if (pending_.size() >= kPiece && !flushLocked()) return std::nullopt;
    return offset;
}

bool CatalogFile::flush() {
    std::lock_guard lock(mapMutex_);
    return flushLocked();
}

bool CatalogFile::flushLocked() {
    if (failed_) return false;
    // Writes at `written_`, the end of what has already reached the file, independent of the file
    // position.
    if (!vardo::pwriteAll(fd_, pending_.data(), pending_.size(), static_cast<off_t>(written_))) {
        failed_ = true;
        return false;
    }
    written_ += pending_.size();
    pending_.clear();
    return true;
}

bool CatalogFile::mapAtLeast(uint64_t end) {
    // The newest mapping covers bytes 0 to `length`, so one that reaches `end` is reused.
    if (!mappings_.empty() && mappings_.back().length >= end) return true;
    // An end past everything appended fails; bytes still buffered are flushed first so that they
    // can be mapped.
    if (end > size_ || (end > written_ && !flushLocked())) return false;
    // Maps everything written so far and adds it to `mappings_`, keeping the older, shorter
    // mappings alive.
    void* address = ::mmap(nullptr, written_, PROT_READ, MAP_SHARED, fd_, 0);
    if (address == MAP_FAILED) return false;
    mappings_.push_back({address, static_cast<size_t>(written_)});
    return true;
}

std::string_view CatalogFile::line(uint64_t offset, uint32_t length) {
    std::lock_guard lock(mapMutex_);
    // A zero length returns an empty view, just as a failure does.
    if (length == 0 || !mapAtLeast(offset + length)) return {};
    const Mapping& m = mappings_.back();
    return {static_cast<const char*>(m.address) + offset, length};
}

}  // namespace vardo::mas
