/*
 * Checks a job's entries and feeds them to a mastering target. Each job entry is a
 * "discPath|source|" text line. Scan rebuilds the folders named in each disc path, then visits the
 * source file or lists the source folder recursively. Along the way it checks names with
 * checkDiscName and also tests sizes, case-only clashes, readability and link loops. BuildTree
 * mode adds folders and files to the target, while CompareFiles mode calls verifyFile. Errors
 * collect in the ScanReport as "name|code|" lines, and the confirmErrors hook decides at the end
 * whether a build goes on.
 */
#include "vardo/app/folder_scanner.h"

#include <fstream>
#include <sstream>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>

#include "folder_walk.h"
#include "vardo/app/job_model.h"
#include "vardo/base/codepage.h"

namespace vardo::app {

namespace {

// A cap on the length in bytes of the error text, not on the number of errors.
constexpr size_t kErrorListLimit = 10000;
constexpr int32_t kFolderAttributes = 16;
constexpr int32_t kFileAttributes = 32;
constexpr int32_t kReadOnlyAttribute = 1;
constexpr std::string_view kFolderSuffix = "/*.*";

bool hasControl(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Swap files in use: never part of a disc even when they lie in an added folder.
std::vector<std::string> swapFiles() {
    // Only entries of type "file" are kept, so swap partitions are not listed.
    std::vector<std::string> out;
    std::ifstream in("/proc/swaps");
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string path, type;
        if (fields >> path >> type && type == "file") out.push_back(path);
    }
    return out;
}

class Scan {
public:
    Scan(const JobRecord& job, ScanMode mode, MasteringTarget& target, const ScanSettings& settings,
         const ScanHooks& hooks, ScanReport& report)
        : job_(job), mode_(mode), target_(target), settings_(settings), hooks_(hooks), report_(report) {
        // The exclusions are the configured files plus the swap files. Files are also held by
        // device and inode, so another path to the same file is excluded as well.
        auto excluded = settings.excludedFiles;
        for (auto& s : swapFiles()) excluded.push_back(std::move(s));
        for (const auto& path : excluded) {
            excludedPaths_.push_back(path);
            const SourceKind k = classify(path);
            if (k.type == SourceType::File) excludedIds_.push_back(k.id);
        }
    }

    bool run();

private:
    // In CompareFiles a failed check is only recorded and the file is still compared; other modes
    // skip the failing entry.
    bool skipsFailures() const { return mode_ != ScanMode::CompareFiles; }
    void record(std::string_view name, int32_t code);
    bool isExcluded(const std::string& path, const SourceKind& k) const;
    int32_t nameCode(std::string_view name);
    bool caseTwin(const std::string& discPath);
    int32_t walk(const std::string& source, const std::string& discFolder, bool folderPattern, FolderChain& chain);
    int32_t visit(const std::string& path, const std::string& name, const std::string& discPath, FolderChain& chain);
    int32_t engine(int32_t result) {
        // A negative target result is reported through engineError and passed up, where it aborts
        // the scan.
        if (result < 0 && hooks_.engineError) hooks_.engineError(result);
        return result;
    }
    void times(const SourceKind& k, uint32_t& low, uint32_t& high) const {
        // When fileDates is 1 the stored time is zero; the 64-bit count is split into low and high
        // halves.
        const uint64_t t = job_.fileDates == 1 ? 0 : fileTimeOf(k.mtimeSeconds, k.mtimeNanoseconds);
        low = static_cast<uint32_t>(t);
        high = static_cast<uint32_t>(t >> 32);
    }

    const JobRecord& job_;
    ScanMode mode_;
    MasteringTarget& target_;
    const ScanSettings& settings_;
    const ScanHooks& hooks_;
    ScanReport& report_;
    std::vector<std::string> excludedPaths_;
    std::vector<std::pair<dev_t, ino_t>> excludedIds_;
    std::unordered_map<std::string, std::string> filePaths_;  // upper-cased disc path -> as added
};

void Scan::record(std::string_view name, int32_t code) {
    // errorCount counts every error; once the text reaches the cap, further lines are dropped and
    // truncated is set.
    ++report_.errorCount;
    if (report_.nameErrors.size() >= kErrorListLimit) {
        report_.truncated = true;
        return;
    }
    report_.nameErrors.append(name).append("|").append(std::to_string(code)).append("|\r\n");
}

bool Scan::isExcluded(const std::string& path, const SourceKind& k) const {
    for (const auto& p : excludedPaths_)
        if (p == path) return true;
    for (const auto& id : excludedIds_)
        if (id == k.id) return true;
    return false;
}

int32_t Scan::nameCode(std::string_view name) {
    // A name the disc path cannot carry: its "\" would split it, bad UTF-8 has no Joliet form.
    if (!isValidUtf8(name) || name.find('\\') != std::string_view::npos || hasControl(name)) return kScanBadCharacters;
    return checkDiscName(target_, nameCheckFileSystem(job_, settings_.mediumKind), name);
}

// Disc names are matched without regard to case (ISO 9660 and Joliet alike): of two files
// whose disc paths differ only in case one would be dropped, so the second is reported.
bool Scan::caseTwin(const std::string& discPath) {
    // Only ASCII letters are upper-cased. "\A\b.txt" followed by "\A\B.TXT" reports the second,
    // while the same exact path seen again is not reported.
    std::string key = discPath;
    for (auto& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    auto [it, inserted] = filePaths_.try_emplace(std::move(key), discPath);
    return !inserted && it->second != discPath;
}

int32_t Scan::visit(const std::string& path, const std::string& name, const std::string& discPath, FolderChain& chain) {
    // Returns 1 to go on with the next sibling, or a negative engine or hook result to abort the
    // scan. Missing, unreadable and special sources are recorded and skipped in every mode.
    const SourceKind k = classify(path);
    switch (k.type) {
        case SourceType::Missing:
            record(path, kScanNotFound);
            return 1;
        case SourceType::Unreadable:
        case SourceType::Dangling:
            record(path, kScanUnreadable);
            return 1;
        case SourceType::Special:
            record(path, kScanNotRegularFile);
            return 1;
        default:
            break;
    }
    // Only files are compared with the exclusions, so a listed folder is still walked.
    if (k.type == SourceType::File && isExcluded(path, k)) return 1;
    if (int32_t code = nameCode(name); code != 0) {
        record(discPath, code);
        if (skipsFailures()) return 1;
    }
    uint32_t low = 0, high = 0;
    times(k, low, high);
    if (k.type == SourceType::Folder) {
        // The chain holds the ids of the folders on the current path, so a link back to any of
        // them is reported instead of followed.
        if (chain.contains(k.id)) {
            record(path, kScanLinkLoop);
            return 1;
        }
        if (mode_ == ScanMode::BuildTree) {
            if (int32_t r = engine(target_.addTreeFolder(discPath + "\\", kFolderAttributes, low, high)); r < 0) return r;
        }
        chain.push(k.id);
        // The folder's contents are listed under discPath plus "\"; a result of 0 from an
        // unlistable folder still lets the scan go on.
        const int32_t r = walk(joinPath(path, "*.*"), discPath + "\\", true, chain);
        chain.pop();
        return r < 0 ? r : 1;
    }
    // Sizes of 2^32 bytes or more do not fit the 32-bit size passed to addTreeFile.
    if (k.size >= (uint64_t{1} << 32)) {
        record(discPath, kScanTooLarge);
        if (skipsFailures()) return 1;
    }
    if (caseTwin(discPath)) {
        record(discPath, kScanCaseTwin);
        if (skipsFailures()) return 1;
    }
    if (settings_.checkReadable && access(path.c_str(), R_OK) != 0) {
        record(path, kScanUnreadable);
        if (skipsFailures()) return 1;
    }
    if (mode_ == ScanMode::BuildTree) {
        const int32_t attributes = kFileAttributes | (k.readOnly ? kReadOnlyAttribute : 0);
        if (int32_t r = engine(target_.addTreeFile(discPath, path, attributes, static_cast<uint32_t>(k.size), low, high));
            r < 0)
            return r;
    } else if (mode_ == ScanMode::CompareFiles && hooks_.verifyFile) {
        if (int32_t r = hooks_.verifyFile(discPath, path); r < 0) return r;
    }
    return 1;
}

int32_t Scan::walk(const std::string& source, const std::string& discFolder, bool folderPattern, FolderChain& chain) {
    // Without a pattern, source is one path and discFolder is the full disc path, whose part after
    // the last "\" is the name.
    if (!folderPattern) {
        const auto cut = discFolder.rfind('\\');
        return visit(source, discFolder.substr(cut == std::string::npos ? 0 : cut + 1), discFolder, chain);
    }
    const std::string folder = *folderOfPattern(source);
    std::vector<std::string> names;
    // A folder that cannot be listed is recorded, and returning 0 lets the scan continue.
    if (!listFolder(folder, names)) {
        record(source, classify(folder).type == SourceType::Missing ? kScanNotFound : kScanUnreadable);
        return 0;
    }
    for (const auto& name : names) {
        if (hooks_.keepGoing && !hooks_.keepGoing()) return -1;
        if (int32_t r = visit(joinPath(folder, name), name, discFolder + name, chain); r < 0) return r;
    }
    return 1;
}

bool Scan::run() {
    // In BuildTree the root folder is added before any entry.
    if (mode_ == ScanMode::BuildTree && engine(target_.addTreeFolder("\\", kFolderAttributes, 0, 0)) < 0) return false;
    for (const auto& e : parseEntries(job_.entries)) {
        const std::string& d = e.discPath;
        const auto lastSlash = d.rfind('\\');
        if (d.empty() || d.front() != '\\' || lastSlash == std::string::npos) {
            record(d, kScanBadCharacters);
            continue;
        }
        bool componentsOk = true;
        // Each component between the leading "\" and the last one is checked and, in BuildTree,
        // added as a folder: "\A\B\c.txt" adds "\A\" and then "\A\B\". In modes that skip
        // failures, a bad component drops the entry.
        for (size_t start = 1; start <= lastSlash && componentsOk;) {
            const size_t end = d.find('\\', start);
            if (end == std::string::npos || end > lastSlash) break;
            const std::string_view component(d.data() + start, end - start);
            if (int32_t code = nameCode(component); code != 0) {
                record(d.substr(0, end), code);
                componentsOk = !skipsFailures();
            } else if (mode_ == ScanMode::BuildTree) {
                if (engine(target_.addTreeFolder(d.substr(0, end + 1), kFolderAttributes, 0, 0)) < 0) return false;
            }
            start = end + 1;
        }
        if (!componentsOk) continue;
        FolderChain chain;
        const bool folder = isFolderSource(e.source);
        if (folder) {
            const SourceKind root = classify(*folderOfPattern(e.source));
            // Seeding the chain with the added folder itself catches a link that points back to
            // it.
            if (root.type == SourceType::Folder) chain.push(root.id);
        }
        // For a folder source with disc path "\photos\*.*", the contents land in "\photos\".
        const int32_t r = folder ? walk(e.source, d.substr(0, lastSlash + 1), true, chain)
                                 : walk(e.source, d, false, chain);
        if (r < 0) return false;
    }
    // With errors and no confirm hook, a build fails and the other modes pass; with the hook, the
    // errors are shown, but only BuildTree follows its answer.
    if (mode_ == ScanMode::CompareFiles || report_.errorCount == 0) return true;
    if (!hooks_.confirmErrors) return mode_ != ScanMode::BuildTree;
    const bool ok = hooks_.confirmErrors(report_.nameErrors, mode_, report_.truncated);
    return mode_ == ScanMode::BuildTree ? ok : true;
}

}  // namespace

std::string_view scanErrorText(int32_t code) {
    // Messages for the scan error codes; an unknown code gives an empty string.
    switch (code) {
        case kScanNameTooLong: return "ファイル名の長さが無効です";
        case kScanBadCharacters: return "ファイル名に無効な文字が含まれています";
        case kScanUnreadable: return "読み取り不能です";
        case kScanNotFound: return "ファイル/フォルダが見つかりません";
        case kScanNotRegularFile: return "通常のファイルではないため書き込めません";
        case kScanLinkLoop: return "リンクが上位のフォルダを指しているため書き込めません";
        case kScanCaseTwin: return "大文字と小文字の違いだけで同じ名前のファイルがあるため書き込めません";
        case kScanTooLarge: return "ファイルサイズが制限の4GBを越えています";
        default: return {};
    }
}

std::vector<DataEntry> parseEntries(std::string_view text) {
    std::vector<DataEntry> out;
    while (!text.empty()) {
        // A line ends at "\r", and that byte plus the next are skipped. Lines without "|" are
        // dropped and text after the second "|" is ignored; for example "\b.txt|/data/b.txt|\r\n"
        // gives disc path "\b.txt" and source "/data/b.txt".
        const auto cr = text.find('\r');
        std::string_view line = text.substr(0, cr);
        text = cr == std::string_view::npos ? std::string_view{} : text.substr(std::min(text.size(), cr + 2));
        const auto bar = line.find('|');
        if (bar == std::string_view::npos) continue;
        std::string_view source = line.substr(bar + 1);
        source = source.substr(0, source.find('|'));
        out.push_back(DataEntry{std::string(line.substr(0, bar)), std::string(source)});
    }
    return out;
}

// Writes the line form that parseEntries reads back.
std::string entryLine(const DataEntry& e) { return e.discPath + "|" + e.source + "|\r\n"; }

bool isFolderSource(std::string_view source) {
    return source.size() >= kFolderSuffix.size() && source.substr(source.size() - kFolderSuffix.size()) == kFolderSuffix;
}

bool storableInJob(std::string_view path) {
    // "|", CR and LF would break the line format, and "\" is the separator within disc paths.
    return isValidUtf8(path) && path.find_first_of("|\r\n\\") == std::string_view::npos && !hasControl(path);
}

std::optional<NewEntry> newEntryForPath(std::string_view path, NewEntryRefusal* why) {
    auto refuse = [&](NewEntryRefusal r) -> std::optional<NewEntry> {
        if (why) *why = r;
        return std::nullopt;
    };
    if (why) *why = NewEntryRefusal::None;
    if (!storableInJob(path)) return refuse(NewEntryRefusal::NotStorable);
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const SourceKind k = classify(p);
    if (k.type == SourceType::Missing || k.type == SourceType::Dangling) return refuse(NewEntryRefusal::Missing);
    std::string onDisc = p;
    for (auto& c : onDisc)
        if (c == '/') c = '\\';
    if (p == "/") return NewEntry{"/*.*", "\\*.*", "\\*.*"};
    const std::string last = p.substr(p.rfind('/') + 1);
    if (k.type == SourceType::Folder) return NewEntry{p + "/*.*", "\\" + last + "\\*.*", onDisc + "\\*.*"};
    return NewEntry{p, "\\" + last, onDisc};
}

int32_t checkDiscName(MasteringTarget& target, uint32_t fileSystem, std::string_view name) {
    // Lengths count characters as the disc's Unicode names do (UTF-16 units).
    const size_t length = utf8ToUtf16(name).size();
    int32_t result = 0;
    // File systems 0 and 1 ask the target to form the name, and two of its result codes are mapped
    // to scan codes. The others use fixed UTF-16 length limits, so a character outside the BMP
    // counts twice, and unknown values accept any name.
    switch (fileSystem) {
        case 0: result = target.makeIsoName(std::string(name), 1); break;
        case 1: result = target.makeIsoName(std::string(name), 1024); break;
        case 2: return length <= 212 ? 0 : kScanNameTooLong;
        case 3: case 5: return length <= 106 ? 0 : kScanNameTooLong;
        case 4: return length <= 128 ? 0 : kScanNameTooLong;
        default: return 0;
    }
    if (result == -1010) return kScanNameTooLong;
    if (result == -1011) return kScanBadCharacters;
    return 0;
}

uint32_t nameCheckFileSystem(const JobRecord& job, int32_t mediumKind) {
    // Picks the job's DVD, DDCD or CD file system setting by medium kind.
    if (mediumKind == 8 || mediumKind == 9) return static_cast<uint32_t>(job.fileSystemDVD);
    if (mediumKind == 88 || mediumKind == 89) return job.fileSystemDDCD;
    return job.fileSystemCD;
}

uint64_t fileTimeOf(int64_t seconds, int32_t nanoseconds) {
    constexpr int64_t kEpochDifference = 11644473600;  // 1601-01-01 to 1970-01-01 in seconds
    // Counts 100-nanosecond ticks, so seconds 0 gives 116444736000000000; times before the earlier
    // epoch clamp to 0.
    const int64_t t = (seconds + kEpochDifference) * 10000000 + nanoseconds / 100;
    return t < 0 ? 0 : static_cast<uint64_t>(t);
}

bool scanJobEntries(const JobRecord& job, ScanMode mode, MasteringTarget& target, const ScanSettings& settings,
                    const ScanHooks& hooks, ScanReport& report) {
    // The report is reset so counts from an earlier scan do not carry over.
    report = {};
    return Scan(job, mode, target, settings, hooks, report).run();
}

}  // namespace vardo::app
