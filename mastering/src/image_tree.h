// One mastering tree: its catalog, its compact entries, the layout that places every entry
// and the build thread that streams the image.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "boot_volume.h"
#include "catalog.h"
#include "sector_handoff.h"
#include "volume_writer.h"

namespace vardo::mas {

namespace flag {
inline constexpr uint32_t kIsoStrictNames = 0x1;
inline constexpr uint32_t kPlainNames = 0x2;
inline constexpr uint32_t kJoliet = 0x4;
inline constexpr uint32_t kUdfBridge = 0x8;
inline constexpr uint32_t kXaMode2 = 0x100;
inline constexpr uint32_t kReplaceOnlyNewer = 0x200;
inline constexpr uint32_t kIsoDosNames = 0x400;
inline constexpr uint32_t kStopOnUnreadable = 0x10000;
inline constexpr uint32_t kNoDvdOrdering = 0x20000;
}  // namespace flag

namespace result {
inline constexpr int32_t kOk = 1001;
inline constexpr int32_t kComplete = 1002;
inline constexpr int32_t kFound = 1003;
inline constexpr int32_t kFolderNotFound = 1004;
inline constexpr int32_t kFileNotFound = 1005;
inline constexpr int32_t kNotATree = -1002;
inline constexpr int32_t kWriteFailed = -1005;
inline constexpr int32_t kAlreadyComplete = -1006;
inline constexpr int32_t kOutOfMemory = -1007;
inline constexpr int32_t kUnreadable = -1008;
inline constexpr int32_t kTooLong = -1010;
inline constexpr int32_t kBadCharacters = -1011;
inline constexpr int32_t kDvdMisplaced = -1012;
inline constexpr int32_t kCancelled = -1013;
// More than 65535 directories, or more than 65535 entries in one folder: the 16-bit
// directory and sibling numbers of ISO 9660 cannot tell them apart.
inline constexpr int32_t kTooManyEntries = -1014;
// A diskette boot image larger than the diskette it emulates.
inline constexpr int32_t kBootImageTooLarge = -1015;
}  // namespace result

namespace mark {
inline constexpr uint16_t kFolder = 0x400;
inline constexpr uint16_t kRecorded = 0x800;
inline constexpr uint16_t kCached = 0x1000;
inline constexpr uint16_t kDvdPlaced = 0x2000;
}  // namespace mark

struct TreeEntry {
    uint64_t lineOffset = 0;
    uint16_t lineLength = 0;
    uint16_t mark = 0;
    uint16_t depth = 0;
    uint16_t dirNumber = 0;  // folders, root = 1
    uint32_t sibling = 0;    // 1-based among the entries of the same parent
    uint32_t parent = 0;     // index of the parent folder
    uint32_t size = 0;       // files: bytes
    uint32_t fileLocation = 0;     // files: first sector relative to the file area
    uint32_t sectors = 0;          // files
    uint32_t cacheSector = 0;      // cached files: first sector in the cache file
    uint32_t jolietMark = 0;       // sets apart a cut Joliet name that a sibling's cut matches

    bool isFolder() const { return mark & kFolderMark; }
    bool isRecorded() const { return mark & kRecordedMark; }
    static constexpr uint16_t kFolderMark = mark::kFolder;
    static constexpr uint16_t kRecordedMark = mark::kRecorded;
};

// The direct children of the folder at `index` (by their indexes): the following entries
// one level deeper, up to the first entry that is not inside the folder.
template <class F>
void forEachChild(const std::vector<TreeEntry>& entries, uint32_t index, F&& f) {
    const uint32_t depth = entries[index].depth;
    for (uint32_t j = index + 1; j < entries.size() && entries[j].depth > depth; ++j)
        if (entries[j].depth == depth + 1) f(j);
}

struct Identifiers {
    std::string volume, publisher, preparer, application;
};

struct Layout {
    uint32_t blockSize = 2048;
    uint32_t maxDepth = 0;
    uint32_t start = 0;
    uint32_t descriptors = 2;  // ISO volume descriptors before the terminator
    uint32_t fileArea = 0, fileSectors = 0;
    uint32_t total = 0;
    uint32_t directories = 0;
    uint64_t time = 0;
    std::vector<uint32_t> fileOrder;   // indexes of the files with data, in image order
    std::vector<uint32_t> dirOrder;    // indexes of the folders by directory number
    std::vector<uint32_t> depthOrder;  // every entry, level by level, sorted within a level
};

// What the enumeration and look-ups report about one entry.
struct EntryInfo {
    std::string imagePath;  // with "\"
    std::string source;
    bool isFolder = false;
    bool recorded = false;
    int32_t depth = 0;
    uint32_t attributes = 0;
    uint64_t size = 0;
    uint64_t time = 0;
};

class ImageTree {
public:
    using CancelHook = std::function<bool()>;

    // nullptr with `error` set (-1005 catalog not created, -1007 out of memory).
    static std::shared_ptr<ImageTree> create(uint32_t flags, int32_t cacheThreshold,
                                             const std::filesystem::path& catalog,
                                             const std::filesystem::path& cache, int32_t* error);
    ~ImageTree();

    void setCancelHook(CancelHook hook) { cancel_ = std::move(hook); }

    int32_t addFolder(std::string_view imagePath, int32_t attributes, uint32_t timeLow, uint32_t timeHigh);
    int32_t addFile(std::string_view imagePath, std::string_view source, int32_t attributes, uint32_t size,
                    uint32_t timeLow, uint32_t timeHigh);

    int32_t findEntry(std::string_view imagePath);
    int32_t findFile(std::string_view folderPath, std::string_view fileName);
    // First: the folder's own values and the cursor state (next index, child depth).
    int32_t findFirst(std::string_view folderPath, EntryInfo& folder, uint32_t& next, int32_t& childDepth);
    int32_t findNext(uint32_t& next, int32_t childDepth, EntryInfo& child);

    // 1001, -1008 unreadable (the tree is then not bootable), -1015 too large.
    int32_t setBootImage(int32_t emulation, const std::string& path, int32_t loadSegment, int32_t sectorCount);
    int32_t layoutImage(const Identifiers& ids, int32_t start, int32_t xaForm, int32_t* total);
    int32_t restartImage(const Identifiers& ids, int32_t* total);
    int32_t readSectors(int32_t count, uint8_t* buffer, int32_t* delivered);
    std::string unreadableFiles() const;

    // Used by the build thread.
    void noteUnreadable(std::string_view path);
    uint32_t flags() const { return flags_; }
    const Layout& layout() const { return layout_; }
    const Identifiers& identifiers() const { return ids_; }
    const std::vector<TreeEntry>& entries() const { return entries_; }
    std::optional<CatalogFields> fields(const TreeEntry& e) const;
    // Last component of the entry's image path (empty for the root).
    std::string_view name(const TreeEntry& e) const;
    const std::filesystem::path& cachePath() const { return cachePath_; }
    // The volume writers of the last layout: in descriptor order, and in data order.
    const std::vector<std::unique_ptr<VolumeWriter>>& writers() const { return writers_; }
    const std::vector<VolumeWriter*>& dataOrder() const { return dataOrder_; }

private:
    ImageTree(uint32_t flags, int32_t threshold, std::filesystem::path cache, std::unique_ptr<CatalogFile> catalog);
    int32_t add(std::string_view imagePath, std::string_view source, int32_t attributes, uint32_t size,
                uint64_t time, bool folder);
    std::string storedPath(std::string_view imagePath) const;
    std::string_view storedPathOf(const TreeEntry& e) const;
    EntryInfo info(const TreeEntry& e) const;
    std::optional<size_t> search(std::string_view storedPath) const;

    // Layout steps (layout.cpp).
    bool cancelled() const { return cancel_ && cancel_(); }
    void sortAndMerge();
    int32_t addMissingFolders();
    int32_t numberEntries();
    int32_t allocate();
    int32_t orderDvd();
    int32_t cacheFiles();
    void markJolietTwins(bool xa);
    int32_t cacheFile(TreeEntry& e, int& cacheFd, uint32_t& cacheSectors, std::vector<uint8_t>& buffer);
    int32_t makeWriters();
    int32_t place();

    void stopBuild();

    uint32_t flags_;
    int32_t threshold_;
    std::filesystem::path cachePath_;
    std::unique_ptr<CatalogFile> catalog_;
    CancelHook cancel_;
    std::vector<TreeEntry> entries_;
    uint32_t filesAdded_ = 0, foldersAdded_ = 0;
    Identifiers ids_;
    int32_t xaForm_ = 1;
    Layout layout_;
    BootSettings boot_;
    std::vector<std::unique_ptr<VolumeWriter>> writers_;
    std::vector<VolumeWriter*> dataOrder_;  // the same writers, in the order of their data areas
    bool laidOut_ = false;
    bool restart_ = false;

    std::unique_ptr<SectorHandoff> handoff_;
    std::thread builder_;
    std::atomic<bool> building_ = false;

    mutable std::mutex unreadableMutex_;
    std::string unreadable_;
    std::set<std::string> unreadablePaths_;  // every one noted, listed or not
    size_t unlisted_ = 0;                    // noted but beyond the list's room

    // FindTreeFile's last folder.
    std::string lastFolder_;
    size_t lastFolderIndex_ = 0;
};

}  // namespace vardo::mas
