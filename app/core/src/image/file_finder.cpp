/*
 * Finds image, audio or MPEG files on the machine by extension. parseMounts turns mount-table text
 * into entries, and searchPlaces picks from them the folders worth searching. The chosen roots go
 * to a FinderWalk, which a caller advances with step, a bounded amount at a time, and drains with
 * takeFound. The walk goes depth-first with one open folder per level on stack_, stays on each
 * root's file system and keeps every match with its device and inode, which deleteFoundFile checks
 * before removing a file.
 */
#include "vardo/app/file_finder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include "vardo/app/image_files.h"
#include "vardo/base/format_message.h"

namespace vardo::app {

namespace {

// Lowercase with the dot, since extensionOf lowercases a name before it is compared.
constexpr std::string_view kImageExtensions[] = {".gi", ".iso", ".ima", ".img", ".udi", ".image"};
constexpr std::string_view kAudioExtensions[] = {".wav", ".wma", ".mp3"};
constexpr std::string_view kMpegExtensions[] = {".dat", ".mpg", ".mpeg"};

// File-system kinds that hold no files of the operator's: the kernel's own views and tables.
constexpr std::string_view kKernelTypes[] = {
    "proc", "sysfs", "devtmpfs", "devpts", "securityfs", "cgroup", "cgroup2", "pstore", "bpf", "debugfs",
    "tracefs", "mqueue", "hugetlbfs", "configfs", "fusectl", "binfmt_misc", "autofs", "rpc_pipefs", "nsfs",
    "efivarfs", "selinuxfs", "ramfs", "squashfs", "fuse.gvfsd-fuse", "fuse.portal"};
// Optical discs are the drives' business, never the finder's.
constexpr std::string_view kDiscTypes[] = {"iso9660", "udf"};
constexpr std::string_view kNetworkTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p", "afs", "ceph",
                                              "glusterfs", "fuse.glusterfs", "fuse.sshfs", "sshfs", "davfs",
                                              "fuse.davfs2", "fuse.rclone", "lustre", "gpfs"};
// Matched with underFolder, so mounts anywhere below these are dropped too.
constexpr std::string_view kKernelFolders[] = {"/proc", "/sys", "/dev", "/run"};

template <size_t N>
bool contains(const std::string_view (&list)[N], std::string_view v) {
    return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

// Only ASCII letters change; other bytes, such as UTF-8 sequences, pass through unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string extensionOf(std::string_view name) {
    // Taken from the last dot to the end and lowercased: "Disk.ISO" gives ".iso", and a name with
    // no dot gives an empty string.
    const size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string{} : lower(name.substr(dot));
}

bool underFolder(std::string_view path, std::string_view folder) {
    // The size and slash test keeps "/running" from counting as under "/run", while "/run" itself
    // and "/run/user" do count.
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

std::string unescapeMount(std::string_view field) {
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Mount tables write some characters as a backslash and three octal digits: "\040" becomes
        // 0*64 + 4*8 + 0 = 32, a space. A backslash not followed by three octal digits is copied
        // as it is.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace

std::span<const std::string_view> finderExtensions(FinderKind kind) {
    switch (kind) {
    case FinderKind::Audio: return kAudioExtensions;
    case FinderKind::Mpeg: return kMpegExtensions;
    default: return kImageExtensions;
    }
}

bool finderListsName(FinderKind kind, std::string_view name) {
    const std::string ext = extensionOf(name);
    const auto list = finderExtensions(kind);
    // A name without a dot is never listed, and case does not matter: "A.ISO" is listed for
    // images.
    return !ext.empty() && std::find(list.begin(), list.end(), ext) != list.end();
}

std::string finderCaption(FinderKind kind) {
    std::string text = "ファイルファインダ (";
    bool first = true;
    // For audio the brackets read "*.wav;*.wma;*.mp3", in list order.
    for (auto ext : finderExtensions(kind)) {
        if (!first) text += ";";
        text += "*" + std::string(ext);
        first = false;
    }
    return text + ")";
}

std::vector<MountEntry> parseMounts(std::string_view text) {
    std::vector<MountEntry> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        std::array<std::string_view, 3> f;
        size_t at = 0;
        size_t n = 0;
        while (n < f.size()) {
            while (at < line.size() && line[at] == ' ') ++at;
            // find gives npos when no space follows, so min clamps to the line's end. stop equals
            // at only at the line's end, which leaves a line of fewer than three fields unused.
            const size_t stop = std::min(line.find(' ', at), line.size());
            if (stop == at) break;
            f[n++] = line.substr(at, stop - at);
            at = stop;
        }
        // Fields are taken as device, mount point and type; only the first two are unescaped, and
        // further fields such as options are ignored.
        if (n == f.size()) out.push_back({unescapeMount(f[0]), unescapeMount(f[1]), std::string(f[2])});
    }
    return out;
}

std::vector<SearchPlace> searchPlaces(std::span<const MountEntry> mounts, bool includeNetwork) {
    std::vector<SearchPlace> out;
    for (const auto& m : mounts) {
        // Mount points that are empty or not absolute are skipped.
        if (m.mountPoint.empty() || m.mountPoint[0] != '/') continue;
        if (contains(kKernelTypes, m.type) || contains(kDiscTypes, m.type)) continue;
        if (std::any_of(std::begin(kKernelFolders), std::end(kKernelFolders),
                        [&](std::string_view f) { return underFolder(m.mountPoint, f); }))
            continue;
        // Any type starting with "nfs" counts as network too, beyond the listed ones.
        const bool network = contains(kNetworkTypes, m.type) || m.type.starts_with("nfs");
        if (network && !includeNetwork) continue;
        // A later mount over the same point hides the earlier one.
        std::erase_if(out, [&](const SearchPlace& p) { return p.path == m.mountPoint; });
        // The label shows the type, as in "/home (ext4)".
        out.push_back({m.mountPoint, m.mountPoint + " (" + m.type + ")", network});
    }
    return out;
}

std::vector<SearchPlace> systemSearchPlaces(bool includeNetwork) {
    std::ifstream in("/proc/self/mounts");
    // A table that cannot be read gives empty text, and so no places.
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return searchPlaces(parseMounts(text), includeNetwork);
}

FinderDescriber standardDescriber(std::function<std::optional<std::string>(const std::string&)> global,
                                  std::function<std::optional<std::string>(const std::string&)> wave) {
    return [global = std::move(global), wave = std::move(wave)](const std::string& path,
                                                               FinderKind) -> std::optional<std::string> {
        const std::string ext = extensionOf(path);
        // A missing callback yields nullopt, which makes FinderWalk::step leave the file out.
        // Every extension besides the four named gets a generic type label built from
        // upperExtension.
        if (ext == ".gi") return global ? global(path) : std::nullopt;
        if (ext == ".wav") return wave ? wave(path) : std::nullopt;
        if (ext == ".wma") return std::string("Microsoftオーディオ");
        if (ext == ".mp3") return std::string("MP3ファイル");
        return formatMessage("%1ファイルタイプ", {upperExtension(path)});
    };
}

// One open folder of the walk.
struct FinderWalk::Level {
    // Owned here: the destructor closes it, which also closes the descriptor it was opened from.
    DIR* dir = nullptr;
    std::string path;
    // The file system the folder is on; subfolders on any other one are not entered.
    dev_t device = 0;
    ~Level() {
        if (dir) ::closedir(dir);
    }
};


FinderWalk::FinderWalk(FinderKind kind, std::vector<std::string> roots, FinderDescriber describe)
    : kind_(kind), roots_(std::move(roots)), describe_(std::move(describe)) {}

FinderWalk::~FinderWalk() = default;

bool FinderWalk::enter(const std::string& folder, dev_t device) {
    // O_NOFOLLOW: a folder swapped for a link since it was looked at is not entered.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    // A device of 0, as for roots, accepts any file system; otherwise the folder must be on the
    // given one. visited_ holds every device and inode pair entered, so a folder reached twice, as
    // through a bind mount or a repeated root, is walked once.
    if (::fstat(fd, &st) != 0 || (device != 0 && st.st_dev != device) || !visited_.insert({st.st_dev, st.st_ino}).second) {
        ::close(fd);
        return false;
    }
    // Once fdopendir succeeds the stream owns fd; it is closed by hand only on the failure paths.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    auto level = std::make_unique<Level>();
    level->dir = dir;
    level->path = folder;
    level->device = st.st_dev;
    stack_.push_back(std::move(level));
    folder_ = folder;
    return true;
}

bool FinderWalk::finished() const { return stopped_ || (stack_.empty() && nextRoot_ >= roots_.size()); }

bool FinderWalk::step(int names) {
    // names is a budget of loop turns, not of files found: opening a root and closing a finished
    // folder each use a turn too. The result is true while work remains.
    while (names-- > 0) {
        if (stopped_) {
            stack_.clear();
            return false;
        }
        if (stack_.empty()) {
            if (nextRoot_ >= roots_.size()) return false;
            // A root that cannot be entered is passed over, and the next turn takes the next root.
            enter(roots_[nextRoot_++], 0);
            continue;
        }
        Level& level = *stack_.back();
        errno = 0;
        const dirent* e = ::readdir(level.dir);
        if (!e) {
            // Popping destroys the Level and closes its folder; folder_ goes back to the parent,
            // if one is open.
            stack_.pop_back();
            if (!stack_.empty()) folder_ = stack_.back()->path;
            continue;
        }
        const std::string_view name = e->d_name;
        // Names starting with a dot are skipped, which covers "." and ".." as well as hidden
        // entries.
        if (name.empty() || name[0] == '.') continue;
        const std::string path = (level.path.ends_with('/') ? level.path : level.path + "/") + std::string(name);
        struct stat st{};
        // Looked up relative to the open folder without following links, so symbolic links are
        // neither folders nor regular files and are skipped; entries that vanished are skipped as
        // well.
        if (::fstatat(::dirfd(level.dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Other file systems mounted below are search places of their own.
            if (st.st_dev == level.device) enter(path, level.device);
            continue;
        }
        if (!S_ISREG(st.st_mode) || !finderListsName(kind_, name)) continue;
        // Without a describer each match is kept with an empty description.
        std::optional<std::string> info = describe_ ? describe_(path, kind_) : std::optional<std::string>("");
        if (!info) continue;
        // Device and inode are kept for the check in deleteFoundFile.
        found_.push_back({path, uint64_t(st.st_size), std::move(*info), st.st_dev, st.st_ino});
        ++count_;
    }
    return !finished();
}

// Hands over the matches gathered since the last call and leaves the list empty; count_ keeps the
// running total.
std::vector<FoundFile> FinderWalk::takeFound() { return std::exchange(found_, {}); }

bool deleteFoundFile(const FoundFile& file) {
    const size_t slash = file.path.find_last_of('/');
    if (slash == std::string::npos) return false;
    // A file directly under the root, such as "/x", has folder "/"; a path with no slash is
    // refused.
    const std::string folder = slash == 0 ? "/" : file.path.substr(0, slash);
    const std::string name = file.path.substr(slash + 1);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    struct stat st{};
    bool removed = false;
    // Removed only if the name still holds a regular file with the device and inode recorded by
    // the walk, so a file replaced since it was found stays.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_dev == file.device &&
        st.st_ino == file.inode)
        removed = ::unlinkat(dir, name.c_str(), 0) == 0;
    ::close(dir);
    return removed;
}

}  // namespace vardo::app
