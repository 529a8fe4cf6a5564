#include "vardo/app/data_size.h"

#include <string>
#include <vector>

#include "folder_walk.h"

namespace vardo::app {

int64_t fileSizeKB(uint64_t bytes) {
    int64_t kb = static_cast<int64_t>((bytes + 1023) / 1024);
    return kb + (kb & 1);
}

int64_t dataSizeSectors(const EntryCount& t) {
    const int64_t sectors = t.kb / 2 + t.folders + t.files / 8 + 22 + 150;
    return sectors < 300 ? 300 : sectors;
}

namespace {

bool countFolder(const std::string& dir, EntryCount& count, FolderChain& chain) {
    std::vector<std::string> names;
    if (!listFolder(dir, names)) return false;
    for (const auto& name : names) {
        const std::string path = joinPath(dir, name);
        const SourceKind kind = classify(path);
        if (kind.type == SourceType::Folder) {
            if (chain.contains(kind.id)) continue;
            ++count.folders;
            chain.push(kind.id);
            const bool ok = countFolder(path, count, chain);
            chain.pop();
            if (!ok) return false;
        } else if (kind.type == SourceType::File) {
            ++count.files;
            count.kb += fileSizeKB(kind.size);
        }
    }
    return true;
}

}  // namespace

bool countEntry(std::string_view pattern, EntryCount& count) {
    count = {};
    if (auto folder = folderOfPattern(pattern)) {
        const SourceKind kind = classify(*folder);
        if (kind.type != SourceType::Folder) return false;
        FolderChain chain;
        chain.push(kind.id);
        if (!countFolder(*folder, count, chain)) {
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
