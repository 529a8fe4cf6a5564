/*
 * Builds a CD or DVD image file from folders and files on the command line by driving the
 * mastering engine in libQoMas, whose functions are bound by ordinal. parseArgs turns the
 * arguments into Options. runMasterCommand then creates an image tree with catalog and cache files
 * in a work folder beside the output, and walks each source through addEntry and addChildren,
 * which share one Scan record for link policy, loop detection and skip counts. After that it sets
 * the optional boot image, lays the tree out and checks the result against the capacity. stream
 * pulls the sectors through a two-buffer BufferWriter into a temporary image that is committed
 * only when everything succeeded.
 */
#include "master_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vardo/base/codepage.h"
#include "vardo/base/fd_io.h"
#include "vardo/base/ordinal_library.h"
#include "vardo/base/temporary_file.h"

namespace vardo::mas {
namespace {

namespace fs = std::filesystem;

// libQoMas from the program's folder, bound by ordinal as the device engine binds it.
class MasteringLibrary {
public:
    // Each QO_EXPORT line of the included list resolves one ordinal into its member pointer.
    // Resolution goes on after a miss, so every pointer is tried, and the result is false if any
    // of them stayed null.
    bool load(std::string* error) {
        if (!library_.open({}, "libQoMas.so", "QoMas_Resolve", false, error)) return false;
        bool complete = true;
#define QO_EXPORT(ordinal, name, params, args)                         \
    name = reinterpret_cast<decltype(name)>(library_.resolve(ordinal)); \
    complete = complete && name != nullptr;
#include "qomas_exports.inc"
#undef QO_EXPORT
        if (!complete) *error = "libQoMas.so にマスタリング関数が足りません";
        return complete;
    }

// Declares one function pointer per export, each returning int32_t and null until load fills it.
#define QO_EXPORT(ordinal, name, params, args) int32_t(*name) params = nullptr;
#include "qomas_exports.inc"
#undef QO_EXPORT

private:
    OrdinalLibrary library_;
};

// 1001 is the engine's success result; 1002 is what ReadImageSectors returns with the last
// sectors.
constexpr int32_t kOk = 1001;
constexpr int32_t kComplete = 1002;
// 512 sectors per read means 1 MiB buffers for 2048-byte blocks.
constexpr int32_t kSectorsPerRead = 512;
// The gap between 1601 and 1970 in 100-nanosecond ticks, which turns Unix times into file times.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

// What a symbolic link met in the walk becomes. Only the link's target can go on the
// image (ISO 9660 and Joliet have no link records); a link that leaves the tree would
// bring any file of the machine along, so by default only links within it are followed.
enum class Links { Inside, Follow, Skip };

// Switches collect in addFlags and removeFlags and are applied to flags only after parsing, so
// --flags sets the base wherever it appears. For example, "--joliet --flags 0x400" ends as 0x404.
struct Options {
    Links links = Links::Inside;
    std::vector<std::string> sources;
    std::string output;
    int32_t flags = 1028;  // DOS-style ISO names with Joliet, the program's usual choice
    int32_t addFlags = 0, removeFlags = 0;
    std::string label = "CDROM";
    std::string publisher, preparer, application = "VardoCD";
    int32_t start = 0;
    int32_t xaForm = 1;
    int32_t cacheThreshold = 0;
    std::string boot;
    int32_t bootEmulation = 0;
    int32_t bootSegment = 0;
    int32_t bootSectors = 0;
    // Compared with start + total after layout.
    int64_t capacity = 0;  // sectors; 0 = unchecked
};

void usage() {
    std::fprintf(stderr,
                 "使い方: vardo master DIR... -o IMAGE [--flags N] [--names strict|dos|plain] [--joliet|--no-joliet]\n"
                 "         [--udf] [--xa] [--no-dvd-order] [--stop-on-unreadable] [--label TEXT]\n"
                 "         [--publisher TEXT] [--preparer TEXT] [--application TEXT] [--start LBA]\n"
                 "         [--xa-form 0|1] [--cache BYTES] [--boot IMAGE [--boot-emulation none|1.2|1.44|2.88|hd]\n"
                 "         [--boot-segment N] [--boot-sectors N]] [--capacity cd|cd80|dvd|dvd-dl|SECTORS]\n"
                 "         [--links inside|follow|skip]\n"
                 "  --links  シンボリックリンクの扱い: inside (既定) はソースの中を指すリンクだけをたどる、\n"
                 "           follow はすべてたどる、skip はたどらない。ループするリンクは常にスキップします\n");
}

// Switches that set or clear bits of the options word.
struct FlagSwitch {
    std::string_view name;
    int32_t add;
    int32_t remove;
};
// Each switch adds some bits and removes others; parseArgs makes the later of two opposing
// switches win.
constexpr FlagSwitch kFlagSwitches[] = {
    {"--joliet", 0x4, 0},
    {"--no-joliet", 0, 0x4},
    {"--udf", 0x8, 0},
    {"--xa", 0x100, 0},
    {"--stop-on-unreadable", 0x10000, 0},
    {"--no-dvd-order", 0x20000, 0},
};

struct NamedValue {
    std::string_view name;
    int64_t value;
};
// The three name modes are exclusive bits; --names clears all of 0x403 before adding its own.
constexpr NamedValue kNameModes[] = {{"strict", 0x1}, {"dos", 0x400}, {"plain", 0x2}};
constexpr NamedValue kEmulations[] = {{"none", 0}, {"1.2", 1}, {"1.44", 2}, {"2.88", 4}, {"hd", 8}};
// Capacities in 2048-byte sectors: 74 and 80 minute CD-R, single and dual layer DVD±R.
constexpr NamedValue kCapacities[] = {
    {"cd", 333000}, {"cd80", 360000}, {"dvd", 2295104}, {"dvd-dl", 4173824}};

// A linear search by name; out is left untouched when no name matches.
template <size_t N>
bool lookUp(const NamedValue (&table)[N], std::string_view key, int64_t& out) {
    for (const NamedValue& n : table)
        if (n.name == key) {
            out = n.value;
            return true;
        }
    return false;
}

// Takes hex after a 0x or 0X prefix and decimal otherwise. Trailing characters or a value outside
// int32_t make it fail. For example, "0x100" gives 256 and "12abc" fails.
bool parseInt(std::string_view s, int32_t& out) {
    int base = 10;
    if (s.starts_with("0x") || s.starts_with("0X")) {
        s.remove_prefix(2);
        base = 16;
    }
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return ec == std::errc() && end == s.data() + s.size();
}

// A single pass in which a repeated option keeps its last value. Any other argument that begins
// with '-' is unknown and stops parsing; everything else is a source.
bool parseArgs(std::span<const std::string_view> argv, Options& o) {
    const int argc = static_cast<int>(argv.size());
    for (int i = 0; i < argc; ++i) {
        std::string_view a(argv[i]);
        std::string v;
        // Consumes the next argument as this option's value, advancing i past it.
        auto value = [&]() {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%.*s の値がありません\n", static_cast<int>(a.size()), a.data());
                return false;
            }
            v = std::string(argv[++i]);
            return true;
        };
        auto bad = [&] {
            std::fprintf(stderr, "%.*s の値が正しくありません: %s\n", static_cast<int>(a.size()), a.data(), v.c_str());
            return false;
        };
        const FlagSwitch* flagSwitch = nullptr;
        for (const FlagSwitch& f : kFlagSwitches)
            if (f.name == a) flagSwitch = &f;
        if (flagSwitch) {
            // A switch's added bits leave the remove set and its removed bits leave the add set.
            // So "--no-joliet --joliet" ends with 4 added and nothing removed.
            o.addFlags = (o.addFlags & ~flagSwitch->remove) | flagSwitch->add;
            o.removeFlags = (o.removeFlags & ~flagSwitch->add) | flagSwitch->remove;
        } else if (a == "--help" || a == "-h") {
            usage();
            return false;
        } else if (a == "-o") {
            if (!value()) return false;
            o.output = v;
        } else if (a == "--links") {
            if (!value()) return false;
            if (v == "inside") o.links = Links::Inside;
            else if (v == "follow") o.links = Links::Follow;
            else if (v == "skip") o.links = Links::Skip;
            else {
                std::fprintf(stderr, "--links の値が正しくありません: %s (inside, follow, skip)\n", v.c_str());
                return false;
            }
        } else if (a == "--label" || a == "--publisher" || a == "--preparer" || a == "--application" ||
                   a == "--boot") {
            if (!value()) return false;
            (a == "--label" ? o.label : a == "--publisher" ? o.publisher : a == "--preparer" ? o.preparer
                                    : a == "--application" ? o.application : o.boot) = v;
        } else if (a == "--names") {
            int64_t mode = 0;
            if (!value()) return false;
            if (!lookUp(kNameModes, v, mode)) return bad();
            // Putting 0x403 into removeFlags clears whatever mode --flags gave, and the chosen bit
            // comes back through addFlags.
            o.removeFlags |= 0x403;
            o.addFlags = (o.addFlags & ~0x403) | static_cast<int32_t>(mode);
        } else if (a == "--boot-emulation") {
            int64_t code = 0;
            if (!value()) return false;
            int32_t n = 0;
            // Emulation takes a table name or a raw number.
            if (lookUp(kEmulations, v, code)) o.bootEmulation = static_cast<int32_t>(code);
            else if (parseInt(v, n)) o.bootEmulation = n;
            else return bad();
        } else if (a == "--capacity") {
            if (!value()) return false;
            int32_t n = 0;
            // lookUp writes into o.capacity directly on a hit; otherwise only a positive number is
            // accepted.
            if (!lookUp(kCapacities, v, o.capacity)) {
                if (!parseInt(v, n) || n <= 0) return bad();
                o.capacity = n;
            }
        } else if (a == "--boot-segment" || a == "--boot-sectors") {
            if (!value()) return false;
            int32_t n = 0;
            // Boot segment and sector count must fit in 16 bits.
            if (!parseInt(v, n) || n < 0 || n > 0xFFFF) return bad();
            (a == "--boot-segment" ? o.bootSegment : o.bootSectors) = n;
        } else if (a == "--flags" || a == "--start" || a == "--xa-form" || a == "--cache") {
            if (!value()) return false;
            int32_t n = 0;
            // Only --start is checked for sign.
            if (!parseInt(v, n) || (a == "--start" && n < 0)) {
                std::fprintf(stderr, "%.*s の値が正しくありません: %s\n", static_cast<int>(a.size()), a.data(), v.c_str());
                return false;
            }
            (a == "--flags" ? o.flags : a == "--start" ? o.start : a == "--xa-form" ? o.xaForm : o.cacheThreshold) = n;
        } else if (a.starts_with("-")) {
            std::fprintf(stderr, "不明なオプションです: %.*s\n", static_cast<int>(a.size()), a.data());
            return false;
        } else {
            o.sources.emplace_back(a);
        }
    }
    if (o.sources.empty() || o.output.empty()) {
        usage();
        return false;
    }
    // Removals are applied first, then additions.
    o.flags = (o.flags & ~o.removeFlags) | o.addFlags;
    return true;
}

// File time in 100-nanosecond ticks since 1601. For example, tv_sec 1 and tv_nsec 250 give
// 10000002 plus the epoch offset; nanoseconds below 100 are dropped.
uint64_t fileTime(const struct stat& st) {
    return static_cast<uint64_t>(static_cast<int64_t>(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100 +
                                 kUnixEpochAsFileTime);
}

using FileId = std::pair<dev_t, ino_t>;

// State shared by the whole recursive walk. chain holds only the ancestors of the current entry,
// ownFiles is filled before the walk, and skipped later selects exit code 3.
struct Scan {
    Scan(MasteringLibrary& m, int32_t t) : mas(m), tree(t) {}
    MasteringLibrary& mas;
    int32_t tree;
    Links links = Links::Inside;
    std::vector<fs::path> roots;   // the source folders, links resolved
    std::vector<FileId> chain;     // the folders being walked, to stop link loops
    std::vector<FileId> ownFiles;  // this command's output and work files
    int failures = 0;
    int skipped = 0;

    bool walking(const FileId& id) const { return std::find(chain.begin(), chain.end(), id) != chain.end(); }
    bool own(const FileId& id) const { return std::find(ownFiles.begin(), ownFiles.end(), id) != ownFiles.end(); }
    // lexically_relative gives an empty path when there is no relation and a path starting with
    // ".." when the target lies above a root. With root /src, /src/a gives "a" (inside), /src
    // itself gives "." (inside), and /etc gives "../etc" (outside).
    bool insideRoots(const fs::path& resolved) const {
        for (const auto& r : roots) {
            auto rel = resolved.lexically_relative(r);
            if (!rel.empty() && *rel.begin() != "..") return true;
        }
        return false;
    }
};

// Whether the link at `source` may be followed; tells why not.
bool followLink(Scan& scan, const fs::path& source) {
    const char* why = nullptr;
    if (scan.links == Links::Skip) {
        why = "シンボリックリンクのためスキップします";
    } else if (scan.links == Links::Inside) {
        std::error_code ec;
        const fs::path resolved = fs::canonical(source, ec);
        // When canonical fails, as for a dangling link, no reason is set and the link is followed;
        // addEntry's stat then fails and counts it as skipped.
        if (!ec && !scan.insideRoots(resolved)) why = "リンク先がソースの外にあるためスキップします (--links follow でたどります)";
    }
    if (!why) return true;
    std::fprintf(stderr, "%s: %s\n", source.c_str(), why);
    ++scan.skipped;
    return false;
}

// A Linux name may hold what a disc name cannot: the engine's separator, control bytes,
// bytes that are not UTF-8.
bool acceptableName(const std::string& name) {
    // Backslash is the engine's path separator, and names must be valid UTF-8.
    if (name.find('\\') != std::string::npos || !isValidUtf8(name)) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool addEntry(Scan& scan, const fs::path& source, const std::string& discPath);

// The contents of `folder` under `discFolder` ("" for the root of the disc). False when the
// engine refused an entry; unreadable folders and unusable names are skipped and told.
bool addChildren(Scan& scan, const fs::path& folder, const std::string& discFolder) {
    std::error_code ec;
    // A folder that cannot be opened leaves ec set and an empty loop; that is reported below as
    // one skip, not as a failure.
    for (const auto& child : fs::directory_iterator(folder, ec)) {
        std::string name = child.path().filename().string();
        if (!acceptableName(name)) {
            std::fprintf(stderr, "%s: ディスクに書き込めない名前のためスキップします\n", child.path().c_str());
            ++scan.skipped;
            continue;
        }
        // At the root, discFolder is "", so a child name becomes "\name".
        if (!addEntry(scan, child.path(), discFolder + '\\' + name)) return false;
    }
    if (ec) {
        std::fprintf(stderr, "%s: フォルダを読み取れません (%s)\n", folder.c_str(), ec.message().c_str());
        ++scan.skipped;
    }
    return true;
}

bool addEntry(Scan& scan, const fs::path& source, const std::string& discPath) {
    struct stat st{};
    // lstat only detects the link; the stat below follows it, so a followed link takes the size,
    // time and type of its target.
    if (::lstat(source.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !followLink(scan, source)) return true;
    if (::stat(source.c_str(), &st) != 0) {
        std::fprintf(stderr, "%s: 読み取りできません (%s)\n", source.c_str(), std::strerror(errno));
        ++scan.skipped;
        return true;
    }
    const FileId id{st.st_dev, st.st_ino};
    // Skipped silently and not counted, so it does not turn a clean run into exit code 3.
    if (scan.own(id)) return true;  // the image being made, or its work files
    uint64_t ft = fileTime(st);
    auto low = static_cast<uint32_t>(ft), high = static_cast<uint32_t>(ft >> 32);
    if (S_ISDIR(st.st_mode)) {
        // A folder that is already an ancestor can only be reached again through a link, and
        // walking it would never end.
        if (scan.walking(id)) {
            std::fprintf(stderr, "%s: リンクが上位のフォルダを指しているためスキップします\n", source.c_str());
            ++scan.skipped;
            return true;
        }
        // Folder paths end in a backslash; a folder path without one is refused, as the tree tests
        // show.
        int32_t r = scan.mas.AddTreeFolder(scan.tree, (discPath + "\\").c_str(), 0x10, low, high);
        if (r != kOk) {
            std::fprintf(stderr, "%s: フォルダを追加できません (結果 %d)\n", source.c_str(), r);
            return false;
        }
        // Pushed before and popped after the children, so two sibling links to the same folder are
        // both walked and only true loops are cut.
        scan.chain.push_back(id);
        const bool ok = addChildren(scan, source, discPath);
        scan.chain.pop_back();
        return ok;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "%s: 通常のファイルではないためスキップします\n", source.c_str());
        ++scan.skipped;
        return true;
    }
    // The engine takes a 32-bit size, so any larger file is skipped rather than truncated.
    if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFull) {
        std::fprintf(stderr, "%s: ファイルサイズが制限の4GBを越えています\n", source.c_str());
        ++scan.skipped;
        return true;
    }
    int32_t r = scan.mas.AddTreeFile(scan.tree, discPath.c_str(), source.c_str(), 0x20,
                            static_cast<uint32_t>(st.st_size), low, high);
    if (r != kOk) {
        std::fprintf(stderr, "%s: ファイルを追加できません (結果 %d)\n", source.c_str(), r);
        return false;
    }
    return true;
}

// Writes filled buffers on a thread of its own, so that the engine builds the next buffer
// while the previous one goes to the disk, as the engine's feeder and writer threads do.
// Two buffers take turns: the one being written and the one being filled.
class BufferWriter {
public:
    // thread_ is declared last, so the mutex, condition variable and flags are built before loop
    // starts running.
    explicit BufferWriter(int fd) : fd_(fd), thread_([this] { loop(); }) {}
    ~BufferWriter() { finish(); }

    // Hands a filled buffer over; returns the one to fill next (empty when writing failed).
    std::vector<uint8_t> swap(std::vector<uint8_t> full, size_t bytes) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !inFlight_ || failed_; });
        if (failed_) return {};
        std::vector<uint8_t> next = std::move(written_);
        if (next.empty()) next.resize(full.size());
        flight_ = std::move(full);
        flightBytes_ = bytes;
        inFlight_ = true;
        changed_.notify_all();
        return next;
    }
    // Waits for the last buffer to be written; false when any write failed.
    bool finish() {
        std::unique_lock lock(mutex_);
        done_ = true;
        changed_.notify_all();
        lock.unlock();
        if (thread_.joinable()) thread_.join();
        return !failed_;
    }

private:
    // The write happens outside the lock so that finish can set done_ meanwhile. The loop returns
    // only when no buffer is in flight, so the last buffer handed over is always written.
    void loop() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return inFlight_ || done_; });
            if (!inFlight_) return;
            lock.unlock();
            bool ok = vardo::writeAll(fd_, flight_.data(), flightBytes_);
            lock.lock();
            failed_ = failed_ || !ok;
            written_ = std::move(flight_);
            inFlight_ = false;
            changed_.notify_all();
        }
    }

    int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> flight_, written_;
    size_t flightBytes_ = 0;
    bool inFlight_ = false, done_ = false, failed_ = false;
    std::thread thread_;
};

// Streams the laid-out image into `fd`; returns the engine's last result.
int32_t stream(MasteringLibrary& mas, int32_t tree, int fd, int32_t total, int32_t blockSize) {
    std::vector<uint8_t> buffer(static_cast<size_t>(kSectorsPerRead) * blockSize);
    int64_t done = 0;
    bool progress = ::isatty(STDERR_FILENO);
    auto lastShown = std::chrono::steady_clock::now();
    BufferWriter writer(fd);
    int32_t r = kOk;
    while (true) {
        int32_t delivered = 0;
        r = mas.ReadImageSectors(tree, kSectorsPerRead, buffer.data(), &delivered);
        if (r < 0) break;
        // The engine fills the returned buffer while the writer thread writes the one just handed
        // over.
        buffer = writer.swap(std::move(buffer), static_cast<size_t>(delivered) * blockSize);
        if (buffer.empty()) {
            r = -1005;
            break;
        }
        done += delivered;
        if (progress && std::chrono::steady_clock::now() - lastShown > std::chrono::seconds(1)) {
            // A total of zero shows 100 rather than dividing by zero.
            std::fprintf(stderr, "\r%3d%%", total > 0 ? static_cast<int>(done * 100 / total) : 100);
            lastShown = std::chrono::steady_clock::now();
        }
        if (r == kComplete) break;
    }
    // The last buffer must be written before the result is final, and a write failure turns a
    // success into -1005.
    if (!writer.finish() && r >= 0) r = -1005;
    if (r < 0) return r;
    if (progress) std::fprintf(stderr, "\r100%%\n");
    if (done != total) {
        std::fprintf(stderr, "イメージの長さが配置と一致しません (%lld / %d)\n", static_cast<long long>(done), total);
        return -1005;
    }
    return kOk;
}

// Turns the engine's boot results into messages for the user.
std::string bootError(const std::string& path, int32_t r) {
    if (r == -1015) return "ブートイメージ「" + path + "」はエミュレーションするディスクより大きすぎます";
    if (r == -1008) return "ブートイメージ「" + path + "」を開けません";
    return "ブートイメージを設定できません (結果 " + std::to_string(r) + ")";
}

// Turns the engine's layout results into messages for the user.
std::string layoutError(int32_t r) {
    switch (r) {
        case -1008: return "読み取れないファイルがあるためイメージを配置できません";
        case -1012: return "DVDのファイル (VIDEO_TS / AUDIO_TS) が足りないか、IFOファイルの位置が正しくありません";
        case -1014: return "ファイルまたはフォルダが多すぎるか、イメージが大きすぎます";
        default: return "イメージを配置できません (結果 " + std::to_string(r) + ")";
    }
}

}  // namespace

// Returns 2 for bad arguments, 1 for any failure, 3 when the image was made but files were skipped
// or unreadable, and 0 otherwise.
int runMasterCommand(std::span<const std::string_view> args) {
    Options o;
    if (!parseArgs(args, o)) return 2;
    MasteringLibrary mas;
    std::string loadError;
    if (!mas.load(&loadError)) {
        std::fprintf(stderr, "マスタリングエンジンを読み込めません: %s\n", loadError.c_str());
        return 1;
    }

    fs::path output = fs::absolute(o.output);
    // Work files and the image take unique names beside the output: fixed names there
    // could be links planted to overwrite another file.
    TemporaryFolder work;
    TemporaryFile image;
    std::string error;
    if (!work.create(output, &error) || !image.create(output, &error)) {
        std::fprintf(stderr, "%s: 作業ファイルを作成できません (%s)\n", output.c_str(), error.c_str());
        return 1;
    }
    // The catalog and cache paths passed to the engine are inside the work folder.
    const std::string catalog = work.file("catalog").string(), cache = work.file("cache").string();
    int32_t tree = mas.CreateImageTree(o.flags, o.cacheThreshold, catalog.c_str(), cache.c_str());
    if (tree < 0) {
        std::fprintf(stderr, "%s: 作業ファイルを作成できません (結果 %d)\n", catalog.c_str(), tree);
        return 1;
    }
    Scan scan{mas, tree};
    scan.links = o.links;
    // An output inside a source folder must not go onto its own image.
    for (const std::string& p : {work.path().string(), image.path(), output.string()}) {
        struct stat st{};
        if (::stat(p.c_str(), &st) == 0) scan.ownFiles.push_back({st.st_dev, st.st_ino});
    }
    // The root is added before any source, so each source's entries have a parent.
    bool ok = mas.AddTreeFolder(tree, "\\", 0x10, 0, 0) == kOk;
    for (const std::string& s : o.sources) {
        if (!ok) break;
        // Sources are stored absolute: the engine opens them later, from any folder.
        fs::path p = fs::absolute(s).lexically_normal();
        struct stat st{};
        if (::stat(p.c_str(), &st) != 0) {
            std::fprintf(stderr, "%s: 見つかりません\n", s.c_str());
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            // A folder's contents go to the root of the disc, as the mastering tools do.
            std::error_code ec;
            // The canonical root is used for the inside-link check, and the source folder's id
            // seeds chain so that a link back to it counts as a loop. chain is cleared after each
            // source.
            scan.roots.push_back(fs::canonical(p, ec));
            scan.chain.push_back({st.st_dev, st.st_ino});
            ok = addChildren(scan, p, "");
            scan.chain.clear();
        } else {
            // A file source goes onto the root under its own name.
            ok = addEntry(scan, p, std::string("\\").append(p.filename().string()));
        }
    }
    if (ok && !o.boot.empty()) {
        int32_t r = mas.SetBootImage(tree, o.bootEmulation, o.boot.c_str(), o.bootSegment, o.bootSectors);
        if (r != kOk) {
            std::fprintf(stderr, "%s\n", bootError(o.boot, r).c_str());
            ok = false;
        }
    }
    int32_t total = 0;
    // -1 only fills r when an earlier step failed and has already been reported.
    int32_t r = ok ? mas.LayoutImage(tree, o.label.c_str(), o.publisher.c_str(), o.preparer.c_str(),
                                     o.application.c_str(), o.start, o.xaForm, &total)
                   : -1;
    if (ok && r != kOk) {
        std::fprintf(stderr, "%s\n", layoutError(r).c_str());
        ok = false;
    }
    // Capacity counts from sector zero, so the start sector is added. For example, with cd
    // (333000), start 0 and total 333001, the image is refused.
    if (ok && o.capacity > 0 && int64_t(o.start) + total > o.capacity) {
        std::fprintf(stderr, "イメージ (%d セクタ) がメディアの容量 (%lld セクタ) を超えています\n", total,
                     static_cast<long long>(o.capacity - o.start));
        ok = false;
    }
    if (ok) {
        // 2048-byte blocks without the 0x100 flag; with it, 2336 when xaForm is nonzero and 2332
        // when it is zero.
        int32_t blockSize = !(o.flags & 0x100) ? 2048 : (o.xaForm ? 2336 : 2332);
        r = stream(mas, tree, image.fd(), total, blockSize);
        if (r != kOk) {
            std::fprintf(stderr, "イメージを作成できません (結果 %d)\n", r);
            ok = false;
        }
    }
    // Unreadable files are reported even after a failure, and the tree is closed before the
    // command returns.
    char unreadable[1024] = {};
    mas.GetUnreadableFiles(tree, unreadable);
    if (unreadable[0]) std::fprintf(stderr, "書き込まれなかったファイル:\n%s", unreadable);
    mas.CloseImageTree(tree);
    if (!ok) return 1;
    // The temporary image becomes the output only when every step succeeded.
    if (!image.commit(&error)) {
        std::fprintf(stderr, "%s: 作成できません (%s)\n", output.c_str(), error.c_str());
        return 1;
    }
    std::printf("%s: %d セクタ\n", output.c_str(), total);
    return (unreadable[0] || scan.skipped) ? 3 : 0;
}

}  // namespace vardo::mas
