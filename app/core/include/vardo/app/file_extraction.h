// Copies files of a disc's ISO 9660 tree into a folder the user chose. Only names the tree
// reader accepted are used, one path component at a time relative to the folder's open
// descriptor, and nothing is followed through a link: whatever the disc says, every file
// lands inside the folder.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "vardo/app/iso_tree.h"

namespace vardo::app {

struct FileExtraction {
    int filesWritten = 0;
    int64_t bytesWritten = 0;
    // Entry paths that were left out, with the reason.
    std::vector<std::pair<std::string, std::string>> failures;
    bool aborted = false;
};

// The entries `chosen` stands for: a folder brings everything below it. Empty: the whole tree.
std::vector<size_t> entriesToExtract(const IsoVolume& volume, std::span<const size_t> chosen);

// Relative paths (as in the tree) of the files among `entries` that already exist in `folder`.
std::vector<std::string> existingTargets(const IsoVolume& volume, std::span<const size_t> entries,
                                         const std::filesystem::path& folder);

struct ExtractionProgress {
    std::atomic<int64_t> bytesDone{0};
    int64_t bytesTotal = 0;
    std::atomic<bool> stop{false};
};

// Writes `entries` (from entriesToExtract) below `folder`, which must exist. Existing files
// are replaced when `overwrite`, else reported.
FileExtraction extractFiles(const IsoVolume& volume, std::span<const size_t> entries, const std::filesystem::path& folder,
                            const UserBlockReader& read, bool overwrite, ExtractionProgress* progress = nullptr);

inline constexpr const char* kExtractExists = "ファイルが既に存在しています";
inline constexpr const char* kExtractWriteFailed = "ファイルに書き込めません";
inline constexpr const char* kExtractReadFailed = "ディスクの読み取り中にエラーが発生しました";
inline constexpr const char* kExtractNotAFolder = "フォルダを作成できません";

}  // namespace vardo::app
