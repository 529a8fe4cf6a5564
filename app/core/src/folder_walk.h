// What the folder scanner and the entry counter need from the file system: the kind of a
// source, a folder's names, and the chain of folders being walked (to stop link loops).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vardo::app {

enum class SourceType { Missing, Unreadable, File, Folder, Special, Dangling };

struct SourceKind {
    SourceType type = SourceType::Missing;
    std::pair<dev_t, ino_t> id{};
    uint64_t size = 0;
    int64_t mtimeSeconds = 0;
    int32_t mtimeNanoseconds = 0;
    bool readOnly = false;
};

// Follows links: a link is what it points to, or Dangling.
SourceKind classify(const std::string& path);
// The names of a folder other than "." and "..", sorted bytewise so every walk sees the
// same order. False when the folder cannot be opened.
bool listFolder(const std::string& dir, std::vector<std::string>& names);
// "/dir/*.*" -> "/dir" ("/*.*" -> "/"); nullopt for a file pattern.
std::optional<std::string> folderOfPattern(std::string_view pattern);
std::string joinPath(const std::string& dir, const std::string& name);

class FolderChain {
public:
    bool contains(std::pair<dev_t, ino_t> id) const;
    void push(std::pair<dev_t, ino_t> id) { ids_.push_back(id); }
    void pop() { ids_.pop_back(); }

private:
    std::vector<std::pair<dev_t, ino_t>> ids_;
};

}  // namespace vardo::app
