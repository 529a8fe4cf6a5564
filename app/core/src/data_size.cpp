/*
 * Estimates the disc space a data entry takes. countEntry either counts one file or walks a folder
 * tree, adding up folders, files and file sizes in KB, and dataSizeSectors turns such totals into
 * a sector count. The walk recurses through countFolder, which carries a chain of folder
 * identities so that a folder already on the current path is skipped, and checks an optional stop
 * flag between entries.
 */
#include "vardo/app/data_size.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "folder_walk.h"

namespace vardo::app {

int64_t fileSizeKB(uint64_t bytes) {
    // Rounds bytes up to whole KB and then up to an even count: 1 byte gives 2 KB, 3073 bytes give
    // 4 KB, and 0 bytes give 0.
    int64_t kb = static_cast<int64_t>((bytes + 1023) / 1024);
    return kb + (kb & 1);
}

int64_t dataSizeSectors(const EntryCount& t) {
    // Two KB per sector from the size, plus a fixed overhead and terms per folder and per eight
    // files; empty totals give 172, which the floor raises to 300.
    const int64_t sectors = t.kb / 2 + t.folders + t.files / 8 + 22 + 150;
    return sectors < 300 ? 300 : sectors;
}

namespace {

using FolderId = std::pair<dev_t, ino_t>;

// Counts below an open folder: names are looked at relative to it (no path is built), and
// only what cannot be known from the folder entry itself is asked of the file system.
bool countFolder(int dirFd, EntryCount& count, FolderChain& chain, const std::atomic<bool>* stop) {
    // fdopendir takes over dirFd, so on failure the descriptor is closed here and no exit leaks
    // it.
    DIR* d = ::fdopendir(dirFd);
    if (!d) {
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        // The stop flag is checked once per entry, and a stop fails the walk just like an error
        // does.
        if (stop && stop->load(std::memory_order_relaxed)) {
            ok = false;
            break;
        }
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0) continue;  // a dangling link brings nothing
        if (S_ISDIR(st.st_mode)) {
            const FolderId id{st.st_dev, st.st_ino};
            // A folder already on the current chain, such as a link back up the tree, is neither
            // counted nor entered, which stops endless recursion.
            if (chain.contains(id)) continue;
            ++count.folders;
            const int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // A folder that cannot be opened fails the whole count.
            if (sub < 0) {
                ok = false;
                break;
            }
            // Push and pop keep the chain to the current path only, so one folder reached by two
            // separate paths is counted twice.
            chain.push(id);
            ok = countFolder(sub, count, chain, stop);
            chain.pop();
            if (!ok) break;
        } else if (S_ISREG(st.st_mode)) {
            ++count.files;
            count.kb += fileSizeKB(static_cast<uint64_t>(st.st_size));
        }
    }
    ::closedir(d);
    return ok;
}

}  // namespace

bool countEntry(std::string_view pattern, EntryCount& count, const std::atomic<bool>* stop) {
    // Totals are reset here and again after a failed walk, so a false result never leaves partial
    // counts.
    count = {};
    if (auto folder = folderOfPattern(pattern)) {
        const SourceKind kind = classify(*folder);
        if (kind.type != SourceType::Folder) return false;
        const int fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        FolderChain chain;
        chain.push(kind.id);
        if (!countFolder(fd, count, chain, stop)) {
            count = {};
            return false;
        }
        return true;
    }
    const SourceKind kind = classify(std::string(pattern));
    if (kind.type == SourceType::Special) return true;  // present, but brings nothing (the scan says why)
    if (kind.type != SourceType::File) return false;
    count.files = 1;
    count.kb = fileSizeKB(kind.size);
    return true;
}

}  // namespace vardo::app
