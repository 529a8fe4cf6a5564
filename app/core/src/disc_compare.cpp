/*
 * Compares files on a disc with local source files byte by byte, through the QoBindings function
 * table. DiscFiles::open picks the last data track and imports its session into a temporary
 * mastering tree. It walks that tree to map each upper-cased path to its start LBA and size, then
 * opens the track for reading; the tree and its temporary files are gone once open returns. match
 * looks a path up, checks the source size, and reads disc and source in chunks of 32 sectors. It
 * returns the count of differing bytes or a kMatch code, which matchText turns into Japanese text.
 */
#include "vardo/app/disc_compare.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "vardo/app/qo_bindings.h"
#include "vardo/base/fd_io.h"

namespace vardo::app {

namespace {

// Bytes of user data per sector; match derives each chunk's LBA as the start LBA plus done /
// kSector.
constexpr size_t kSector = 2048;
// 32 sectors of 2048 bytes make 64 KiB per read.
constexpr int32_t kChunkSectors = 32;
// Value that FindFirstTreeEntry and FindNextTreeEntry return while an entry was found.
constexpr int32_t kTreeOk = 1001;

// Upper-cases only ASCII a to z and leaves every other byte unchanged, so map lookups ignore case
// for those letters alone.
std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// The mastering tree the session is imported into: closed, and its files removed, on every way out.
class ImportTree {
public:
    // The process id in both file names keeps concurrent processes in one folder apart. Without
    // CreateImageTreeEx, id_ stays -28, which open reports as its error.
    ImportTree(const QoBindings& qo, const std::filesystem::path& folder) : qo_(qo) {
        catalog_ = folder / ("~QoCmp" + std::to_string(::getpid()) + "Ca.tmp");
        cache_ = folder / ("~QoCmp" + std::to_string(::getpid()) + "Ch.tmp");
        if (qo_.CreateImageTreeEx) id_ = qo_.CreateImageTreeEx(0, 1028, 0, catalog_.c_str(), cache_.c_str());
    }
    // Only a tree with a positive id is closed, but both temporary files are removed in every
    // case, with removal errors ignored.
    ~ImportTree() {
        if (id_ > 0 && qo_.CloseImageTree) qo_.CloseImageTree(id_);
        std::error_code ec;
        std::filesystem::remove(catalog_, ec);
        std::filesystem::remove(cache_, ec);
    }
    int32_t id() const { return id_; }

private:
    const QoBindings& qo_;
    std::filesystem::path catalog_, cache_;
    int32_t id_ = -28;
};

}  // namespace

// 0 gives an empty string and the listed codes give fixed messages. Any other value is read as a
// byte count, e.g. 17 becomes "17バイトの違いがあります".
std::string matchText(int32_t r) {
    switch (r) {
        case 0: return {};
        case kMatchReadError: return "読み取りエラーです";
        case kMatchSourceReadError: return "ソースの読み取りエラーです";
        case kMatchWrongSize: return "サイズが不正です";
        case kMatchNotFound: return "ファイルが見つかりません";
        case kMatchSourceOpenError: return "ソースを開く際にエラーが発生しました";
        default: return std::to_string(r) + "バイトの違いがあります";
    }
}

// The track starts as 0; open sets track_ once it has chosen the data track.
DiscFiles::DiscFiles(const QoBindings& qo, int32_t ctx, int32_t drive, int32_t track)
    : qo_(qo), ctx_(ctx), drive_(drive), track_(track) {}

// Runs on each return from open after the context was made, so the context is freed on failure
// too.
DiscFiles::~DiscFiles() {
    if (qo_.Qo_CloseTrack) qo_.Qo_CloseTrack(ctx_, drive_, track_, 0);
    if (qo_.Qo_FreeContext) qo_.Qo_FreeContext(ctx_);
}

std::unique_ptr<DiscFiles> DiscFiles::open(const QoBindings& qo, int32_t drive, const std::filesystem::path& tempFolder,
                                           int32_t& error) {
    // -28 is reported when a required binding is missing; success overwrites it with 1.
    error = -28;
    if (!qo.Qo_NewContext || !qo.Qo_GetDiscInfo || !qo.Qo_GetTrackInfo || !qo.Qo_ImportSession || !qo.Qo_OpenTrack ||
        !qo.Qo_ReadSectors || !qo.FindFirstTreeEntry || !qo.FindNextTreeEntry)
        return nullptr;
    const int32_t ctx = qo.Qo_NewContext();
    if (ctx <= 0) {
        error = ctx;
        return nullptr;
    }
    // The object owns ctx from here on, so each early return below releases the context through
    // the destructor.
    std::unique_ptr<DiscFiles> files(new DiscFiles(qo, ctx, drive, 0));
    int32_t kind = 0, medium = 0, tracks = 0, used = 0, o5 = 0, o6 = 0, o7 = 0, o8 = 0;
    // Only 1 counts as success, and of the outputs only tracks is used below.
    if (int32_t r = qo.Qo_GetDiscInfo(ctx, drive, 0, &kind, &medium, &tracks, &used, &o5, &o6, &o7, &o8); r != 1) {
        error = r;
        return nullptr;
    }
    // The last data track: the newest session's directory names every file of the disc.
    constexpr int32_t kAudio = 0, kBlank = 69;
    int32_t track = -1;
    // Walks backward from the last track and stops at the first one that is neither audio (0) nor
    // blank (69). For tracks audio, data, blank: t=2 is skipped and t=1 is chosen. A track whose
    // info call fails is passed over.
    for (int32_t t = tracks - 1; t >= 0 && track < 0; --t) {
        int32_t session = 0, mode = 0, pregap = 0, start = 0, length = 0;
        if (qo.Qo_GetTrackInfo(ctx, t, &session, &mode, &pregap, &start, &length) == 1 && mode != kAudio && mode != kBlank)
            track = t;
    }
    if (track < 0) {
        error = -20;
        return nullptr;
    }
    files->track_ = track;
    // The tree lives only inside open; its destructor closes it and deletes its files on every
    // return below.
    ImportTree tree(qo, tempFolder);
    if (tree.id() <= 0) {
        error = tree.id();
        return nullptr;
    }
    int32_t r = qo.Qo_ImportSession(ctx, tree.id(), drive, 0x4, track);  // Joliet names first
    // A -1009 from the Joliet import makes it retry with flags 0.
    if (r == -1009) r = qo.Qo_ImportSession(ctx, tree.id(), drive, 0, track);
    if (r < 0) {
        error = r;
        return nullptr;
    }
    // Laid out, the tree is in path order, which its folder walk needs.
    int32_t total = 0;
    if (qo.LayoutImage) qo.LayoutImage(tree.id(), "COMPARE", "", "", "", 0, 1, &total);
    // Depth-first walk with a stack of folder paths, starting at the root "\\"; each folder is
    // listed again by its path.
    std::vector<std::string> folders{"\\"};
    while (!folders.empty()) {
        const std::string folder = folders.back();
        folders.pop_back();
        int32_t cursor = 0, isFolder = 0, depth = 0, attributes = 0, recorded = 0;
        uint32_t sizeLow = 0, sizeHigh = 0, timeLow = 0, timeHigh = 0;
        std::array<char, 1024> source{}, path{};
        if (qo.FindFirstTreeEntry(tree.id(), folder.c_str(), &cursor, &isFolder, &depth, &attributes, &sizeLow, &sizeHigh,
                                  &timeLow, &timeHigh, &recorded, source.data()) != kTreeOk)
            continue;
        while (qo.FindNextTreeEntry(tree.id(), cursor, path.data(), &isFolder, &depth, &attributes, &sizeLow, &sizeHigh,
                                    &timeLow, &timeHigh, &recorded, source.data()) == kTreeOk) {
            // strnlen keeps the read inside the buffer even when the name fills it without a
            // terminator.
            std::string p(path.data(), strnlen(path.data(), path.size()));
            if (isFolder) {
                if (p.empty() || p.back() != '\\') p += '\\';
                folders.push_back(p);
                continue;
            }
            uint32_t lba = 0;
            const char* end = source.data() + strnlen(source.data(), source.size());
            // The source field holds the entry's start LBA as decimal text; entries whose text
            // does not parse are left out of the map.
            if (std::from_chars(source.data(), end, lba).ec != std::errc()) continue;
            // Stores the start LBA with sizeLow; a second path that upper-cases to the same key
            // replaces the first.
            files->files_[upper(p)] = {lba, sizeLow};
        }
        if (qo.FindCloseTreeEntry) qo.FindCloseTreeEntry(tree.id(), cursor);
    }
    // The track is opened last, so a usable object always holds a complete file map.
    if (int32_t o = qo.Qo_OpenTrack(ctx, drive, track, 0); o != 1) {
        error = o;
        return nullptr;
    }
    error = 1;
    return files;
}

int32_t DiscFiles::match(std::string_view discPath, const std::string& source) {
    const auto it = files_.find(upper(discPath));
    if (it == files_.end()) return kMatchNotFound;
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kMatchSourceOpenError;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    // The size comes from seeking to the end; the file position does not matter, because preadFull
    // reads at explicit offsets.
    const off_t sourceSize = ::lseek(fd, 0, SEEK_END);
    if (sourceSize < 0) return kMatchSourceReadError;
    // A size mismatch returns before any sector is read; an empty file of matching size returns 0
    // without reads.
    if (uint64_t(sourceSize) != it->second.size) return kMatchWrongSize;
    std::vector<uint8_t> disc(kChunkSectors * kSector), file(kChunkSectors * kSector);
    int32_t differing = 0;
    uint64_t done = 0;
    const uint64_t size = it->second.size;
    while (done < size) {
        const uint64_t left = size - done;
        // Example: for a size of 70000, the first pass has left 70000, which rounds up to 35
        // sectors, capped to 32 (65536 bytes). The second pass has left 4464, so 3 sectors are
        // read but only 4464 bytes compared.
        const int32_t sectors = int32_t(std::min<uint64_t>(kChunkSectors, (left + kSector - 1) / kSector));
        // done is a multiple of 65536 before the last chunk, so done / kSector is exact.
        const int32_t lba = int32_t(it->second.lba + done / kSector);
        if (qo_.Qo_ReadSectors(ctx_, drive_, track_, lba, sectors, disc.data()) != 1) return kMatchReadError;
        const size_t bytes = size_t(std::min<uint64_t>(left, uint64_t(sectors) * kSector));
        auto got = vardo::preadFull(fd, file.data(), bytes, off_t(done));
        if (!got || *got != bytes) return kMatchSourceReadError;
        for (size_t i = 0; i < bytes; ++i) differing += disc[i] != file[i];
        done += bytes;
    }
    return differing;
}

}  // namespace vardo::app
