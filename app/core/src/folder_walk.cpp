/*
 * Gives the folder walk its view of the file system: classify stats a path through links into a
 * SourceKind, listFolder reads a folder's names, folderOfPattern and joinPath build paths, and
 * FolderChain holds the device and inode pairs that callers push and pop around each folder so
 * contains can catch a link loop.
 */
#include "folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace vardo::app {

SourceKind classify(const std::string& path) {
    SourceKind k;
    struct stat st {};
    // When stat fails, lstat separates a link whose target is gone from a path that is absent;
    // EACCES then marks it Unreadable, any other error Missing.
    if (stat(path.c_str(), &st) != 0) {
        struct stat link {};
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            k.type = SourceType::Dangling;
        else
            k.type = errno == EACCES ? SourceType::Unreadable : SourceType::Missing;
        return k;
    }
    // Device and inode together name a folder, so two link paths reaching one folder compare
    // equal.
    k.id = {st.st_dev, st.st_ino};
    k.size = static_cast<uint64_t>(st.st_size);
    k.mtimeSeconds = st.st_mtim.tv_sec;
    k.mtimeNanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
    // Only the owner's write bit counts.
    k.readOnly = (st.st_mode & S_IWUSR) == 0;
    if (S_ISDIR(st.st_mode))
        k.type = SourceType::Folder;
    else if (S_ISREG(st.st_mode))
        k.type = SourceType::File;
    else
        k.type = SourceType::Special;
    return k;
}

bool listFolder(const std::string& dir, std::vector<std::string>& names) {
    names.clear();
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    while (const dirent* e = readdir(d)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return true;
}

std::optional<std::string> folderOfPattern(std::string_view pattern) {
    constexpr std::string_view suffix = "/*.*";
    if (pattern.size() < suffix.size() || pattern.substr(pattern.size() - suffix.size()) != suffix) return std::nullopt;
    std::string folder(pattern.substr(0, pattern.size() - suffix.size()));
    return folder.empty() ? "/" : folder;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    // "/a/" with "b" gives "/a/b"; an empty dir gives "/b".
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool FolderChain::contains(std::pair<dev_t, ino_t> id) const {
    // Linear search, one entry per folder deep the walk is.
    return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

}  // namespace vardo::app
