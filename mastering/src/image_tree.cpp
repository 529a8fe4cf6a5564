/*
 * Collects the entries of one image and later streams the built image. Each add validates the path
 * and source, appends one text line to the catalog file and keeps only a compact TreeEntry holding
 * that line's offset and length. Names, sources and times are parsed back from the catalog
 * whenever needed. The binary search assumes entries_ is in case-insensitive path order.
 * Enumeration assumes each folder's descendants directly follow it. Once laidOut_ is set,
 * readSectors starts the build thread whenever restart_ is set; the thread runs an ImageWriter
 * that passes sectors through the SectorHandoff. Unreadable files are reported from that thread
 * under a mutex.
 */
#include "image_tree.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <new>

#include "file_time.h"
#include "image_writer.h"
#include "vardo/base/codepage.h"

namespace vardo::mas {
namespace {

// Initial reservation of entries_ and the smallest growth step.
constexpr size_t kGrowth = 1000;
// Byte cap of the unreadable-file list, the size of the caller's buffer.
constexpr size_t kUnreadableLimit = 1024;
// Room kept at the end of the list to say how many more files it leaves out.
constexpr size_t kUnlistedRoom = 48;

// Bytes are read as unsigned, so UTF-8 and CP932 bytes at 0x80 and above pass. Only 0x00–0x1F and
// 0x7F are rejected.
bool hasControlBytes(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Every component between separators must be a real name: an empty one, "." or ".." would
// give a directory record that names nothing or climbs out of its folder.
bool wellFormed(std::string_view path, bool folder) {
    if (path.empty() || path.front() != '\\') return false;
    // The root "\" is valid only as a folder.
    if (path == "\\") return folder;
    std::string_view inner = path.substr(1);
    if (folder) {
        // Folder paths must end in "\", which is stripped before splitting. "\A\B\" leaves "A\B"
        // with the parts "A" and "B".
        if (inner.back() != '\\') return false;
        inner.remove_suffix(1);
    }
    size_t pos = 0;
    while (true) {
        size_t next = inner.find('\\', pos);
        std::string_view part = inner.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        // "\A\\B" yields an empty part and is rejected.
        if (part.empty() || part == "." || part == "..") return false;
        if (next == std::string_view::npos) return true;
        pos = next + 1;
    }
}

void replaceAll(std::string& s, char from, char to) {
    for (char& c : s)
        if (c == from) c = to;
}

}  // namespace

ImageTree::ImageTree(uint32_t flags, int32_t threshold, std::filesystem::path cache,
                     std::unique_ptr<CatalogFile> catalog)
    : flags_(flags), threshold_(threshold), cachePath_(std::move(cache)), catalog_(std::move(catalog)) {}

std::shared_ptr<ImageTree> ImageTree::create(uint32_t flags, int32_t cacheThreshold,
                                             const std::filesystem::path& catalog,
                                             const std::filesystem::path& cache, int32_t* error) {
    try {
        auto file = CatalogFile::create(catalog);
        if (!file) {
            *error = result::kWriteFailed;
            return nullptr;
        }
        // Built with new because the constructor is private to create.
        std::shared_ptr<ImageTree> tree(new ImageTree(flags, cacheThreshold, cache, std::move(file)));
        tree->entries_.reserve(kGrowth);
        return tree;
    } catch (const std::bad_alloc&) {
        *error = result::kOutOfMemory;
        return nullptr;
    }
}

// The build thread is stopped first so it no longer reads the catalog or cache when they are
// deleted. The error_code overloads keep failed removals from throwing out of the destructor.
ImageTree::~ImageTree() {
    stopBuild();
    std::error_code ec;
    std::filesystem::remove(catalog_->path(), ec);
    if (!cachePath_.empty()) std::filesystem::remove(cachePath_, ec);
}

// Asks the handoff to stop before joining, so a blocked writer can end. With no thread running
// nothing happens.
void ImageTree::stopBuild() {
    if (handoff_) handoff_->stop();
    if (builder_.joinable()) builder_.join();
}

std::string ImageTree::storedPath(std::string_view imagePath) const {
    // Names from Japanese Windows systems arrive in CP932, where a trail byte may equal "\":
    // converting first leaves only real separators.
    std::string path = vardo::isValidUtf8(imagePath) ? std::string(imagePath) : vardo::fromStoredText(imagePath);
    // The catalog keeps kPathSeparator in place of "\", so every lookup compares paths in this
    // stored form.
    replaceAll(path, '\\', kPathSeparator);
    return path;
}

int32_t ImageTree::addFolder(std::string_view imagePath, int32_t attributes, uint32_t timeLow, uint32_t timeHigh) {
    uint64_t time = (static_cast<uint64_t>(timeHigh) << 32) | timeLow;
    return add(imagePath, " ", attributes, 0, time, true);
}

int32_t ImageTree::addFile(std::string_view imagePath, std::string_view source, int32_t attributes, uint32_t size,
                           uint32_t timeLow, uint32_t timeHigh) {
    uint64_t time = (static_cast<uint64_t>(timeHigh) << 32) | timeLow;
    return add(imagePath, source, attributes, size, time, false);
}

int32_t ImageTree::add(std::string_view imagePath, std::string_view source, int32_t attributes, uint32_t size,
                       uint64_t time, bool folder) {
    // A control byte would end a column of the catalog early (0x0E, CR, LF) or read back
    // as a separator (0x07).
    if (hasControlBytes(imagePath) || hasControlBytes(source)) return result::kBadCharacters;
    std::string sourceText = vardo::isValidUtf8(source) ? std::string(source) : vardo::fromStoredText(source);
    std::string path = storedPath(imagePath);
    // Well-formedness is checked on the converted text, so a CP932 trail byte equal to "\" is not
    // read as a separator.
    std::string restored = path;
    replaceAll(restored, kPathSeparator, '\\');
    if (!wellFormed(restored, folder)) return result::kBadCharacters;
    // A negative attribute value marks a recorded entry. For a file its source must then be a
    // plain decimal number: "1234" passes, while "12a" and "" fail. The sign bit is masked off
    // before the line is written.
    bool recorded = attributes < 0;
    if (recorded && !folder) {
        uint32_t address = 0;
        auto [end, ec] = std::from_chars(sourceText.data(), sourceText.data() + sourceText.size(), address);
        if (ec != std::errc() || end != sourceText.data() + sourceText.size()) return result::kBadCharacters;
    }
    if (!folder && sourceText.empty()) return result::kBadCharacters;
    // A time of 0 means now, or SOURCE_DATE_EPOCH when that is set.
    if (time == 0) time = fileTimeNow();

    std::string line = formatCatalogLine(size, time, static_cast<uint32_t>(attributes) & 0x7FFFFFFFu, path,
                                         sourceText);
    if (line.size() > kMaxCatalogLine) return result::kTooLong;

    // Depth counts separators, minus the trailing one of a folder. File "\A\b.txt" gives 2, folder
    // "\A\" gives 1 and root "\" gives 0.
    uint16_t depth = 0;
    for (char c : path)
        if (c == kPathSeparator) ++depth;
    if (folder) --depth;

    // Room is reserved before the catalog append, so out of memory never leaves a catalog line
    // without an entry.
    try {
        // Geometric growth: a tree of 100,000 entries is not copied a hundred times.
        if (entries_.size() == entries_.capacity()) entries_.reserve(std::max(entries_.size() * 2, kGrowth));
    } catch (const std::bad_alloc&) {
        return result::kOutOfMemory;
    }
    auto offset = catalog_->append(line);
    if (!offset) return result::kWriteFailed;
    TreeEntry e;
    e.lineOffset = *offset;
    e.lineLength = static_cast<uint16_t>(line.size());
    e.mark = static_cast<uint16_t>((folder ? mark::kFolder : 0) | (recorded ? mark::kRecorded : 0));
    e.depth = depth;
    e.size = size;
    entries_.push_back(e);
    (folder ? foldersAdded_ : filesAdded_)++;
    return result::kOk;
}

std::optional<CatalogFields> ImageTree::fields(const TreeEntry& e) const {
    return parseCatalogLine(catalog_->line(e.lineOffset, e.lineLength));
}

std::string_view ImageTree::storedPathOf(const TreeEntry& e) const {
    auto f = fields(e);
    return f ? f->imagePath : std::string_view();
}

// Drops a folder's trailing separator first, so "\A\B\" gives "B" and the root gives an empty
// name.
std::string_view ImageTree::name(const TreeEntry& e) const {
    std::string_view p = storedPathOf(e);
    if (e.isFolder() && !p.empty()) p.remove_suffix(1);
    size_t sep = p.rfind(kPathSeparator);
    return sep == std::string_view::npos ? p : p.substr(sep + 1);
}

// Text fields stay empty if the catalog line fails to parse. Flags and depth always come from the
// TreeEntry.
EntryInfo ImageTree::info(const TreeEntry& e) const {
    EntryInfo out;
    if (auto f = fields(e)) {
        out.imagePath = std::string(f->imagePath);
        replaceAll(out.imagePath, kPathSeparator, '\\');
        out.source = std::string(f->source);
        out.attributes = f->attributes;
        out.size = f->size;
        out.time = f->time;
    }
    out.isFolder = e.isFolder();
    out.recorded = e.isRecorded();
    out.depth = e.depth;
    return out;
}

// Binary search on the range [start, start+length). With 8 entries the first probe is 4. If entry
// 4 sorts after the target, the range becomes [0,4); otherwise it becomes [5,8).
std::optional<size_t> ImageTree::search(std::string_view stored) const {
    size_t start = 0, length = entries_.size();
    while (length > 0) {
        size_t probe = start + length / 2;
        int c = compareIgnoringCase(storedPathOf(entries_[probe]), stored);
        if (c == 0) return probe;
        if (c > 0) {
            length = probe - start;
        } else {
            length -= probe - start + 1;
            start = probe + 1;
        }
    }
    return std::nullopt;
}

int32_t ImageTree::findEntry(std::string_view imagePath) {
    return search(storedPath(imagePath)) ? result::kFound : result::kFolderNotFound;
}

// Unlike search, this compares paths exactly and scans linearly. The folder's index is cached for
// repeated calls with the same folder and rechecked against the entry count.
int32_t ImageTree::findFile(std::string_view folderPath, std::string_view fileName) {
    std::string folder = storedPath(folderPath);
    if (folder != lastFolder_ || lastFolderIndex_ >= entries_.size()) {
        size_t i = 0;
        while (i < entries_.size() && storedPathOf(entries_[i]) != folder) ++i;
        if (i == entries_.size()) return result::kFolderNotFound;
        lastFolder_ = folder;
        lastFolderIndex_ = i;
    }
    if (fileName.empty()) return result::kFound;
    std::string wanted = folder + storedPath(fileName);
    // The file is looked for from the folder onward to the end of entries_.
    for (size_t i = lastFolderIndex_; i < entries_.size(); ++i)
        if (storedPathOf(entries_[i]) == wanted) return result::kFound;
    return result::kFileNotFound;
}

int32_t ImageTree::findFirst(std::string_view folderPath, EntryInfo& folder, uint32_t& next, int32_t& childDepth) {
    auto at = search(storedPath(folderPath));
    if (!at) return result::kFolderNotFound;
    folder = info(entries_[*at]);
    // The cursor starts right after the folder, looking for entries one level deeper.
    next = static_cast<uint32_t>(*at + 1);
    childDepth = entries_[*at].depth + 1;
    return result::kOk;
}

// Skips deeper entries and stops at the first shallower one. For a folder at depth 1 with children
// at depth 2: a child at depth 2 is returned, a grandchild at depth 3 is skipped, and the next
// depth-1 entry ends the walk.
int32_t ImageTree::findNext(uint32_t& next, int32_t childDepth, EntryInfo& child) {
    while (next < entries_.size()) {
        const TreeEntry& e = entries_[next];
        if (e.depth < childDepth) return result::kFolderNotFound;
        ++next;
        if (e.depth == childDepth) {
            child = info(e);
            return result::kOk;
        }
    }
    return result::kFolderNotFound;
}

void ImageTree::noteUnreadable(std::string_view path) {
    std::lock_guard lock(unreadableMutex_);
    // A path is counted once, however often it is noted.
    if (!unreadablePaths_.insert(std::string(path)).second) return;
    std::string line = std::string(path) + "\r\n";
    // Lines fit only while the list stays under 976 bytes. After the first path that does not fit,
    // every later path is only counted, even a short one.
    if (unlisted_ > 0 || unreadable_.size() + line.size() >= kUnreadableLimit - kUnlistedRoom) {
        ++unlisted_;
        return;
    }
    unreadable_ += line;
}

std::string ImageTree::unreadableFiles() const {
    std::lock_guard lock(unreadableMutex_);
    // The caller's buffer holds 1024 bytes: a longer list says how much it leaves out.
    if (unlisted_ == 0) return unreadable_;
    return unreadable_ + "…ほか " + std::to_string(unlisted_) + " ファイル\r\n";
}

int32_t ImageTree::restartImage(const Identifiers& ids, int32_t* total) {
    // Without a layout there is nothing to rebuild. The total comes from the existing layout and
    // is not recomputed.
    if (!laidOut_) return result::kAlreadyComplete;
    stopBuild();
    ids_ = ids;
    restart_ = true;
    if (total) *total = static_cast<int32_t>(layout_.total);
    return result::kOk;
}

int32_t ImageTree::readSectors(int32_t count, uint8_t* buffer, int32_t* delivered) {
    int32_t dummy = 0;
    if (!delivered) delivered = &dummy;
    *delivered = 0;
    if (!laidOut_) return result::kAlreadyComplete;
    // A negative count, or sectors without a buffer, is rejected before any build starts.
    if (count < 0 || (count > 0 && !buffer)) return result::kNotATree;
    if (restart_) {
        // The old thread is joined before its handoff is replaced, because the thread holds a raw
        // pointer to it.
        stopBuild();
        restart_ = false;
        handoff_ = std::make_unique<SectorHandoff>(layout_.blockSize);
        builder_ = std::thread([this, h = handoff_.get()] { ImageWriter(*this, *h).run(); });
    }
    if (!handoff_ || handoff_->finished()) return result::kAlreadyComplete;
    // A count of 0 only starts the build.
    if (count == 0) return result::kOk;
    if (!handoff_->request(buffer, count, delivered)) return result::kAlreadyComplete;
    int32_t r = handoff_->result();
    // A negative result from the writer is passed to the caller.
    if (r < 0) return r;
    // kComplete tells the caller that this call delivered the last sectors.
    return handoff_->finished() ? result::kComplete : result::kOk;
}

}  // namespace vardo::mas
