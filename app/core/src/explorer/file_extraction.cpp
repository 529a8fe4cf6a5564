/*
 * Copies chosen entries of a parsed ISO volume into a host folder. entriesToExtract widens a
 * selection so that every chosen folder brings in its whole subtree. existingTargets lists files
 * that are already present, so the caller can decide on overwriting before anything is written.
 * extractFiles then creates folders with openat relative to their parent descriptors and copies
 * each file in chunks through the block reader. While it works, it updates the optional progress
 * record and checks that record's stop flag.
 */
#include "vardo/app/file_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include "vardo/base/fd_io.h"

namespace vardo::app {
namespace {

// Each read asks for at most 32 blocks of 2048 bytes, so a copy moves at most 64 KiB per read and
// per write.
constexpr int32_t kChunkBlocks = 32;
constexpr size_t kBlock = 2048;

// Owns one descriptor and closes it when destroyed or assigned over; a move leaves the source at
// -1 so only one owner closes it.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

// The names from the root to `index`; empty when one of them is unusable.
std::vector<std::string> components(const IsoVolume& v, size_t index) {
    // Follows parent links up to the root (parent -1), inserting at the front so the names come
    // out root first; an error on any entry of the chain empties the result.
    std::vector<std::string> names;
    for (int i = int(index); i >= 0; i = v.entries[size_t(i)].parent) {
        const IsoEntry& e = v.entries[size_t(i)];
        if (!e.error.empty()) return {};
        names.insert(names.begin(), e.name);
    }
    return names;
}

// Opens (making it when missing) the folder below `parent` without following links.
Fd openFolder(int parent, const std::string& name) {
    // An existing folder is reused; O_NOFOLLOW and O_DIRECTORY make the open fail on a symlink or
    // a non-folder of that name, giving an Fd that is not ok.
    if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) return Fd();
    return Fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// On failure sets why and removes the partial file; a stop request also removes it but leaves why
// empty, which is how extractFiles tells a stop from an error.
bool copyFile(const IsoEntry& e, int folder, const std::string& name, const UserBlockReader& read, bool overwrite,
              ExtractionProgress* progress, std::string& why) {
    if (overwrite) {
        // The existing name is removed when it is not a folder (a symlink itself, not its target),
        // so the exclusive create can succeed; a folder in the way stays and the create reports
        // EEXIST.
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            ::unlinkat(folder, name.c_str(), 0);
    }
    Fd out(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.ok()) {
        why = errno == EEXIST ? kExtractExists : kExtractWriteFailed;
        return false;
    }
    std::vector<uint8_t> buf(size_t(kChunkBlocks) * kBlock);
    uint64_t left = e.size;
    for (int64_t lba = e.extent; left > 0; lba += kChunkBlocks) {
        if (progress && progress->stop) {
            ::unlinkat(folder, name.c_str(), 0);
            why.clear();
            return false;
        }
        // Example: a 70000-byte file reads 32 blocks and writes 65536 bytes, then reads 3 blocks
        // (6144 bytes) and writes only the remaining 4464. A zero-size file skips the loop and is
        // left empty.
        const uint64_t bytes = std::min<uint64_t>(left, buf.size());
        const auto blocks = int32_t((bytes + kBlock - 1) / kBlock);
        if (!read(int32_t(lba), blocks, std::span(buf).first(size_t(blocks) * kBlock))) {
            why = kExtractReadFailed;
            ::unlinkat(folder, name.c_str(), 0);
            return false;
        }
        if (!writeAll(out.get(), buf.data(), bytes)) {
            why = kExtractWriteFailed;
            ::unlinkat(folder, name.c_str(), 0);
            return false;
        }
        left -= bytes;
        if (progress) progress->bytesDone += int64_t(bytes);
    }
    return true;
}

}  // namespace

std::vector<size_t> entriesToExtract(const IsoVolume& v, std::span<const size_t> chosen) {
    // With nothing chosen every entry starts marked; chosen indexes past the end are ignored. The
    // inheritance pass needs each parent to come before its children, and the result is in
    // ascending index order.
    std::vector<bool> take(v.entries.size(), chosen.empty());
    for (size_t c : chosen)
        if (c < take.size()) take[c] = true;
    // Entries follow their folder, so one pass hands a chosen folder's mark down.
    for (size_t i = 0; i < v.entries.size(); ++i)
        if (const int p = v.entries[i].parent; p >= 0 && take[size_t(p)]) take[i] = true;
    std::vector<size_t> out;
    for (size_t i = 0; i < take.size(); ++i)
        if (take[i]) out.push_back(i);
    return out;
}

std::vector<std::string> existingTargets(const IsoVolume& v, std::span<const size_t> entries,
                                         const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (size_t i : entries) {
        const IsoEntry& e = v.entries[i];
        // Folders are skipped, as are files with an unusable name on their chain; symlink_status
        // counts a dangling link as taken, and a status error counts as absent.
        if (e.folder || components(v, i).empty()) continue;
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(folder / e.path, ec))) found.push_back(e.path);
    }
    return found;
}

FileExtraction extractFiles(const IsoVolume& v, std::span<const size_t> entries, const std::filesystem::path& folder,
                            const UserBlockReader& read, bool overwrite, ExtractionProgress* progress) {
    FileExtraction result;
    Fd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok()) {
        result.failures.emplace_back(folder.string(), kExtractNotAFolder);
        return result;
    }
    if (progress) {
        progress->bytesTotal = 0;
        for (size_t i : entries)
            if (!v.entries[i].folder && v.entries[i].error.empty()) progress->bytesTotal += v.entries[i].size;
    }
    // Folders opened so far, by entry index.
    std::map<int, Fd> folders;
    // Resolves the descriptor for entry `index`, resolving its ancestors first through `self`; -1
    // stands for the root. Every outcome is cached, including a failed open stored as -1, so a
    // folder that could not be made is not retried and everything below it fails with
    // kExtractNotAFolder.
    auto folderOf = [&](int index, auto& self) -> int {
        if (index < 0) return root.get();
        if (auto it = folders.find(index); it != folders.end()) return it->second.get();
        const IsoEntry& e = v.entries[size_t(index)];
        const int parent = self(e.parent, self);
        if (parent < 0) return -1;
        Fd fd = openFolder(parent, e.name);
        const int raw = fd.get();
        folders.emplace(index, std::move(fd));
        return raw;
    };
    for (size_t i : entries) {
        const IsoEntry& e = v.entries[i];
        if (progress && progress->stop) {
            result.aborted = true;
            break;
        }
        if (!e.error.empty()) {
            result.failures.emplace_back(e.path, e.error);
            continue;
        }
        if (components(v, i).empty()) continue;  // below a folder already reported
        const int parent = folderOf(e.parent, folderOf);
        if (parent < 0) {
            result.failures.emplace_back(e.path, kExtractNotAFolder);
            continue;
        }
        if (e.folder) {
            if (folderOf(int(i), folderOf) < 0) result.failures.emplace_back(e.path, kExtractNotAFolder);
            continue;
        }
        std::string why;
        if (copyFile(e, parent, e.name, read, overwrite, progress, why)) {
            ++result.filesWritten;
            result.bytesWritten += e.size;
        } else if (!why.empty()) {
            result.failures.emplace_back(e.path, why);
        } else {
            result.aborted = true;
            break;
        }
    }
    return result;
}

}  // namespace vardo::app
