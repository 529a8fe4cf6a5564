// The file finder's search: which files of a kind are listed, where "all hard disks" are on
// this system (the mount table's local file systems), a walk that never follows a link nor
// opens anything but a regular file, and a delete that removes only the file that was found.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardo::app {

enum class FinderKind : int32_t { Images = 1, Audio = 2, Mpeg = 3 };
enum class PickMode : int32_t { Browse = 0, One = 1, Several = 2 };

// The extensions of a kind, lower case with their dot.
std::span<const std::string_view> finderExtensions(FinderKind kind);
bool finderListsName(FinderKind kind, std::string_view name);
// "ファイルファインダ (*.gi;*.iso;...)".
std::string finderCaption(FinderKind kind);

inline constexpr std::string_view kMsgFinderStopped = "ユーザによって操作が中断されました。";
inline constexpr std::string_view kMsgConfirmDelete =
    "警告!選択したファイルはハードディスクから完全に削除されます。よろしいですか?";

// --- Where to search -----------------------------------------------------------------------

struct MountEntry {
    std::string source, mountPoint, type;
};
// The lines of /proc/self/mounts (octal escapes such as "\040" decoded).
std::vector<MountEntry> parseMounts(std::string_view text);

struct SearchPlace {
    std::string path;
    std::string label;   // mount point and file-system type, for the drive box
    bool network = false;
};
// Mounted file systems that can hold the operator's files: never the kernel's own (/proc,
// /sys, /dev, /run and their kinds) nor optical discs; network mounts only when asked.
std::vector<SearchPlace> searchPlaces(std::span<const MountEntry> mounts, bool includeNetwork);
std::vector<SearchPlace> systemSearchPlaces(bool includeNetwork);

// --- The walk ------------------------------------------------------------------------------

struct FoundFile {
    std::string path;
    uint64_t size = 0;
    std::string info;  // the "情報" column
    // What lstat saw, so that a delete removes this file and nothing that replaced it.
    dev_t device = 0;
    ino_t inode = 0;
};

// The "情報" text of a matching regular file; nullopt leaves it out (a WAV that is not CD audio).
using FinderDescriber = std::function<std::optional<std::string>(const std::string& path, FinderKind kind)>;
// The texts that need no library: "%1ファイルタイプ", "Microsoftオーディオ", "MP3ファイル".
// Global images and WAV files go to `global` and `wave` (nullopt: not listed).
FinderDescriber standardDescriber(std::function<std::optional<std::string>(const std::string&)> global,
                                  std::function<std::optional<std::string>(const std::string&)> wave);

class FinderWalk {
public:
    // Walks every root in turn; a root's walk stays on the root's own file system.
    FinderWalk(FinderKind kind, std::vector<std::string> roots, FinderDescriber describe);
    ~FinderWalk();
    // Looks at up to `names` directory entries; false once the walk has ended.
    bool step(int names);
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }
    bool finished() const;
    const std::string& currentFolder() const { return folder_; }
    // Files found since the last call.
    std::vector<FoundFile> takeFound();
    int32_t foundCount() const { return count_; }

private:
    struct Level;
    bool enter(const std::string& folder, dev_t device);
    FinderKind kind_;
    std::vector<std::string> roots_;
    size_t nextRoot_ = 0;
    FinderDescriber describe_;
    std::vector<std::unique_ptr<Level>> stack_;
    // Folders already walked, by identity: a bind mount shows one folder in two places.
    std::set<std::pair<dev_t, ino_t>> visited_;
    std::vector<FoundFile> found_;
    std::string folder_;
    int32_t count_ = 0;
    bool stopped_ = false;
};

// Deletes the file when lstat still shows the same regular file; false otherwise.
bool deleteFoundFile(const FoundFile& file);

}  // namespace vardo::app

namespace vardo::app {

class DriveEngine;
struct QoBindings;
// The finder's descriptions through the libraries: global images as the drive manager
// describes them (in `ctx`), WAV files through the audio sources' probe.
FinderDescriber qoFinderDescriber(const QoBindings& qo, DriveEngine& engine, int32_t ctx);

}  // namespace vardo::app
