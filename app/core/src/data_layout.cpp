/*
 * Keeps a data job's entries, held as one text of newline-ended lines plus a separate count, in
 * step through add, remove, replace and set operations, each of which rewrites the text and the
 * count together. Dropped URI lists become local paths through parseUriList before they are added.
 * normaliseDestination cleans up a typed disc path and source list, and modifyEntries applies the
 * result. The rest formats sizes, counts, capacity-scale ticks, labels and list texts for display,
 * and maps item indices to stored values and back for session linking and file caching.
 */
#include "vardo/app/data_layout.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <set>

#include "vardo/app/drive_manager.h"
#include "vardo/app/job_model.h"
#include "vardo/base/codepage.h"
#include "vardo/base/format_message.h"

namespace vardo::app {

namespace {

// Suffixes that mark a whole-folder entry: the backslash form belongs to the disc side and the
// slash form to the source side.
constexpr std::string_view kFolderDisc = "\\*.*";
constexpr std::string_view kFolderSource = "/*.*";

// The lines of an entry text with their CR LF, as the job stores them.
std::vector<std::string_view> entryLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        // A last line without a newline is kept as well: "a\r\nb" gives "a\r\n" and "b", and an
        // empty text gives no lines.
        const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return lines;
}

void storeLines(JobRecord& job, const std::vector<std::string_view>& lines) {
    // The new text is built before job.entries is assigned, which matters because the views may
    // point into job.entries itself; the count is taken from the lines, so text and count cannot
    // drift apart.
    std::string text;
    for (auto l : lines) text.append(l);
    job.entries = std::move(text);
    job.entryCount = static_cast<int32_t>(lines.size());
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    // The search restarts at the replaced spot, so "///" with "//" to "/" collapses to "/"; the
    // loop ends only if `to` does not contain `from`.
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos;) s.replace(at, from.size(), to);
}

std::string trim(std::string_view s) {
    // Trims spaces, tabs, CR and LF at both ends; an all-blank text gives an empty string.
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

std::string grouped(int64_t n) { return groupThousands(n); }

size_t characters(std::string_view s) {
    size_t n = 0;
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so the two bytes of "é"
    // count as one.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

AddResult addEntries(JobRecord& job, std::span<const std::string> paths, int32_t addMode, const AskDestination& ask) {
    AddResult out;
    out.addMode = addMode;
    // New lines are collected in batch and appended once at the end, so a cancel still keeps the
    // lines accepted before it.
    std::string batch;
    for (const auto& path : paths) {
        if (path.empty()) continue;
        NewEntryRefusal why = NewEntryRefusal::None;
        const auto made = newEntryForPath(path, &why);
        // Refused paths are sorted into the unstorable or missing list by the reason
        // newEntryForPath reports.
        if (!made) {
            (why == NewEntryRefusal::NotStorable ? out.unstorable : out.missing).push_back(path);
            continue;
        }
        std::string disc;
        // Full-path mode takes the source's full disc path, ask mode lets the callback choose, and
        // any other mode, or ask mode with no callback, takes the default path.
        if (out.addMode == kAddFullPath) {
            disc = made->fullDiscPath;
        } else if (out.addMode == kAddAsk && ask) {
            const AskedDestination answer = ask(made->defaultDiscPath, made->source);
            // An empty answer cancels the rest of the add; otherwise the mode chosen in the answer
            // replaces out.addMode and governs the paths that follow.
            if (answer.discPath.empty()) {
                out.cancelled = true;
                break;
            }
            disc = answer.discPath;
            out.addMode = answer.addMode;
        } else {
            disc = made->defaultDiscPath;
        }
        const DataEntry entry{disc, made->source};
        const std::string line = entryLine(entry);
        // Text already present in the job or in the batch is skipped silently, so it is neither
        // added nor reported.
        if (job.entries.find(line) != std::string::npos || batch.find(line) != std::string::npos) continue;
        // The limit counts the job text plus the batch so far; a path that would exceed it goes to
        // tooLong, while shorter later paths may still fit.
        if (job.entries.size() + batch.size() + line.size() > kMaxEntriesText) {
            out.tooLong.push_back(path);
            continue;
        }
        batch += line;
        out.added.push_back(entry);
    }
    job.entries += batch;
    job.entryCount += static_cast<int32_t>(out.added.size());
    return out;
}

namespace {

int hexValue(char c) {
    // Returns -1 for anything that is not a hex digit, which callers treat as a bad escape.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> localPathOfUri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size()) return std::nullopt;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return std::nullopt;
    uri.remove_prefix(scheme.size());
    const size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    uri.remove_prefix(slash);
    if (uri.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    std::string path;
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            path += uri[i];
            continue;
        }
        // A '%' needs two hex digits after it; i + 2 >= size rejects an escape cut short at the
        // end.
        if (i + 2 >= uri.size() || hexValue(uri[i + 1]) < 0 || hexValue(uri[i + 2]) < 0) return std::nullopt;
        path += static_cast<char>(hexValue(uri[i + 1]) * 16 + hexValue(uri[i + 2]));
        i += 2;
    }
    // A decoded NUL byte rejects the whole URI.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace

UriList parseUriList(std::string_view text) {
    UriList out;
    // Each trimmed line is one URI; blank and '#' comment lines are skipped, as in text/uri-list,
    // and lines that are not local file URIs go to refused as they are.
    for (auto line : entryLines(text)) {
        std::string l = trim(line);
        if (l.empty() || l.front() == '#') continue;
        if (auto path = localPathOfUri(l))
            out.paths.push_back(std::move(*path));
        else
            out.refused.push_back(std::move(l));
    }
    return out;
}

std::vector<int32_t> removeEntries(JobRecord& job, std::span<const int32_t> rows) {
    auto lines = entryLines(job.entries);
    // Rows are deduplicated and taken largest first, so erasing one line never shifts a row still
    // to come: rows {1,3,1} erase row 3 and then row 1.
    std::set<int32_t, std::greater<>> order(rows.begin(), rows.end());
    std::vector<int32_t> removed;
    for (int32_t row : order) {
        // Out-of-range rows are ignored; removed lists only the rows actually erased, in
        // descending order.
        if (row < 0 || row >= static_cast<int32_t>(lines.size())) continue;
        lines.erase(lines.begin() + row);
        removed.push_back(row);
    }
    storeLines(job, lines);
    return removed;
}

void replaceEntry(JobRecord& job, int32_t row, const DataEntry& entry) {
    auto lines = entryLines(job.entries);
    // An out-of-range row leaves the job unchanged.
    if (row < 0 || row >= static_cast<int32_t>(lines.size())) return;
    // lines holds views into job.entries and into line, so line must outlive the storeLines call
    // that copies them out.
    const std::string line = entryLine(entry);
    lines[size_t(row)] = line;
    storeLines(job, lines);
}

void setEntries(JobRecord& job, const std::vector<DataEntry>& entries) {
    // Replaces the whole list; an empty vector leaves an empty text and a zero count.
    job.entries.clear();
    for (const auto& e : entries) job.entries += entryLine(e);
    job.entryCount = static_cast<int32_t>(entries.size());
}

Destination normaliseDestination(std::string_view discPath, std::string_view sourcesText) {
    Destination d;
    std::string typedSources(sourcesText);
    // Each nonblank line of the typed sources becomes one source, with runs of slashes collapsed.
    for (auto line : entryLines(sourcesText)) {
        std::string s = trim(line);
        if (s.empty()) continue;
        while (s.find("//") != std::string::npos) replaceAll(s, "//", "/");
        d.sources.push_back(std::move(s));
    }
    std::string joined;
    // joined rejoins the cleaned sources with CR LF so it can be compared with the typed text when
    // working out changed.
    for (const auto& s : d.sources) joined += (joined.empty() ? "" : "\r\n") + s;
    bool folder = false;
    // An empty source list starts out not found, so it fails as an invalid name.
    bool found = !d.sources.empty();
    for (const auto& s : d.sources) {
        const bool isFolder = isFolderSource(s);
        // Only the first source decides whether the entry is treated as a folder.
        if (&s == &d.sources.front()) folder = isFolder;
        const std::string own = isFolder ? s.substr(0, s.size() - kFolderSource.size()) : s;
        NewEntryRefusal why = NewEntryRefusal::None;
        if (!newEntryForPath(own.empty() ? "/" : own, &why)) found = false;
    }
    if (!found) {
        d.error = std::string(kInvalidNameText) + ".";
        // Marks the error as belonging to the sources; errors in the disc path leave this false.
        d.errorOnSources = true;
        return d;
    }
    std::string disc = trim(discPath);
    // The disc path always starts with one backslash and has runs of backslashes collapsed: "
    // dir\\\\x " becomes "\dir\x".
    if (disc.empty() || disc.front() != '\\') disc.insert(0, "\\");
    while (disc.find("\\\\") != std::string::npos) replaceAll(disc, "\\\\", "\\");
    // A folder entry must end in "\*.*"; trailing dots, backslashes and stars are stripped first,
    // so "\docs\" and "\docs*" both become "\docs\*.*".
    if (folder && !endsWith(disc, kFolderDisc)) {
        while (!disc.empty() && (disc.back() == '.' || disc.back() == '\\' || disc.back() == '*')) disc.pop_back();
        disc += kFolderDisc;
    }
    // A file entry left at the bare root takes the file name of its first source: "/home/a/x.iso"
    // gives "\x.iso".
    if (!folder && disc == "\\") {
        const auto& s = d.sources.front();
        disc = "\\" + s.substr(s.rfind('/') + 1);
    }
    // The "\*.*" tail of a folder path is left out of the check, since its '*' would otherwise
    // fail it.
    const std::string checked = folder ? disc.substr(0, disc.size() - kFolderDisc.size()) : disc;
    if (checked.find_first_of("/:*?\"<>|") != std::string::npos) {
        d.error = formatMessage(kMsgBadDiscCharacters, {std::string(kBadDiscCharacters)});
        return d;
    }
    // Characters a job line cannot carry.
    if (!isValidUtf8(disc) || disc.find_first_of("\r\n") != std::string::npos) {
        d.error = std::string(kInvalidNameText) + ".";
        return d;
    }
    d.discPath = disc;
    // The disc path is compared with the untrimmed input, so trimming it alone counts as a change;
    // the sources are compared with the trimmed typed text.
    d.changed = disc != discPath || joined != trim(typedSources);
    return d;
}

DestinationChoices destinationChoices(std::string_view source) {
    DestinationChoices c;
    if (isFolderSource(source)) {
        const std::string folder(source.substr(0, source.size() - kFolderSource.size()));
        const auto made = newEntryForPath(folder.empty() ? "/" : folder);
        const std::string name = folder.substr(folder.rfind('/') + 1);
        c.root = std::string(kFolderDisc);
        c.selected = name.empty() ? std::string(kFolderDisc) : "\\" + name + std::string(kFolderDisc);
        std::string full = folder;
        std::replace(full.begin(), full.end(), '/', '\\');
        c.full = made ? made->fullDiscPath : full + std::string(kFolderDisc);
    } else {
        std::string s(source);
        c.root = "\\" + s.substr(s.rfind('/') + 1);
        std::replace(s.begin(), s.end(), '/', '\\');
        c.full = s;
    }
    return c;
}

void modifyEntries(JobRecord& job, std::span<const int32_t> rows, const Destination& answer) {
    // An empty disc path or an empty row list leaves the job untouched.
    if (answer.discPath.empty() || rows.empty()) return;
    auto entries = parseEntries(job.entries);
    // With one row the answer's disc path is used whole, and its first source replaces the entry's
    // source unless the answer has none.
    if (rows.size() == 1) {
        const int32_t row = rows.front();
        if (row < 0 || row >= static_cast<int32_t>(entries.size())) return;
        DataEntry e{answer.discPath, answer.sources.empty() ? entries[size_t(row)].source : answer.sources.front()};
        replaceEntry(job, row, e);
        return;
    }
    // With several rows only the folder part of the answer, up to and including its last
    // backslash, is used, and each entry keeps its own name and source: answer "\new\x" moves
    // "\old\a.txt" to "\new\a.txt".
    const std::string folder = answer.discPath.substr(0, answer.discPath.rfind('\\') + 1);
    for (int32_t row : rows) {
        if (row < 0 || row >= static_cast<int32_t>(entries.size())) continue;
        const std::string& own = entries[size_t(row)].discPath;
        // entries is parsed once, and its row indices stay valid because a replacement never
        // changes the line count; each replaceEntry rewrites the whole job text.
        replaceEntry(job, row, DataEntry{folder + own.substr(own.rfind('\\') + 1), entries[size_t(row)].source});
    }
}

std::string sizeText(int64_t kb) { return formatSizeKB(kb); }

std::string countText(int64_t n) { return grouped(n); }

std::string formatCount(std::string_view pattern, int64_t n) { return formatMessage(pattern, {grouped(n)}); }

std::vector<NameError> parseErrorList(std::string_view list) {
    std::vector<NameError> out;
    for (auto line : entryLines(list)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        // Each line reads "name|code|"; the code comes after the last bar before the final one, so
        // "a|b|12|" gives name "a|b" and code 12.
        if (line.size() < 2 || line.back() != '|') continue;
        line.remove_suffix(1);
        const size_t bar = line.rfind('|');
        if (bar == std::string_view::npos) continue;
        int32_t code = 0;
        const auto digits = line.substr(bar + 1);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
        // Lines whose code is not a whole int, or is followed by other characters, are skipped.
        if (ec != std::errc() || end != digits.data() + digits.size()) continue;
        out.push_back({std::string(line.substr(0, bar)), code});
    }
    return out;
}

std::string padLeft(std::string_view text, size_t width) {
    // Width counts UTF-8 characters, not bytes, and text already that wide is returned as it is.
    const size_t n = characters(text);
    return n >= width ? std::string(text) : std::string(width - n, ' ') + std::string(text);
}

int64_t totalsKB(int32_t entryCount, const EntryCount& totals) {
    // Two KB per sector; an empty job shows 0 rather than dataSizeSectors' 300-sector minimum.
    return entryCount > 0 ? 2 * dataSizeSectors(totals) : 0;
}

std::string totalsText(int32_t entryCount, const EntryCount& t) {
    // An empty job gets an empty totals text.
    if (entryCount <= 0) return {};
    return formatMessage("%1オブジェクト", {countText(entryCount)}) + " - " +
           formatMessage("%1フォルダ", {countText(t.folders)}) + "  " + formatMessage("%1ファイル", {countText(t.files)}) +
           " - " + formatMessage("ディスクの合計サイズ: %1", {sizeText(totalsKB(entryCount, t))});
}

CapacityScale capacityScale(bool dataJob, bool audioJob, bool dvdRecorders, bool ddcdRecorders) {
    // The checks run in priority order: DVD recorders, then DDCD recorders for data jobs, then
    // audio jobs, then the default; only the audio scale is labelled in minutes and seconds.
    if (dataJob && dvdRecorders) return {2300000 + 40000, 307200, 2300000 + 40000, ScaleLabel::Megabytes};
    if (dataJob && ddcdRecorders) return {720000 + 20000, 102400, 720000 + 20000, ScaleLabel::Megabytes};
    if (audioJob) return {360000 + 10000, 45000, 360000, ScaleLabel::MinutesSeconds};
    return {360000 + 10000, 51200, 360000 + 10000, ScaleLabel::Megabytes};
}

std::string tickLabel(const CapacityScale& scale, int64_t sectors) {
    // Megabyte ticks count each sector as 2 KB, so 360000 sectors show as "703MB"; otherwise 4500
    // sectors make a minute and 75 a second, so 360000 shows as "80:00".
    if (scale.label == ScaleLabel::Megabytes) return grouped(sectors * 2 / 1024) + "MB";
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(sectors / 4500),
                  static_cast<long long>(sectors % 4500 / 75));
    return text;
}

std::vector<CapacityMark> capacityMarks(bool dvdRecorders, bool ddcdRecorders, bool narrow) {
    // The DVD mark is always present; on a narrow scale with DVD recorders the CD and DDCD marks
    // lose their text.
    const bool bare = narrow && dvdRecorders;
    std::vector<CapacityMark> marks{{360000, bare ? "" : "CD"}};
    if (ddcdRecorders) marks.push_back({720000, bare ? "" : "DDCD"});
    marks.push_back({2300000, "DVD"});
    return marks;
}

std::string rowKey(int32_t entryNumber) {
    char key[16];
    // The number is padded to at least two digits: entry 7 gives "07P" and entry 123 gives "123P".
    std::snprintf(key, sizeof key, "%02dP", entryNumber);
    return key;
}

// Folder entries get a leading space before their disc path.
std::string rowText(const DataEntry& e) { return isFolderSource(e.source) ? " " + e.discPath : e.discPath; }

bool isDvdVideoFolder(std::string_view discPath) {
    // The case folding is ASCII-only and the match is exact, so "\video_ts\*.*" matches but
    // "\VIDEO_TS" alone does not.
    std::string upper(discPath);
    for (auto& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper == "\\VIDEO_TS\\*.*" || upper == "\\AUDIO_TS\\*.*";
}

std::string labelForNow(std::time_t now) {
    std::tm tm{};
    localtime_r(&now, &tm);
    char label[32];
    // Local time as a two-digit year, month and day, an underscore, then hour and minute.
    std::strftime(label, sizeof label, "%y%m%d_%H%M", &tm);
    return label;
}

std::string clampVolumeLabel(std::string_view text) {
    size_t n = 0, at = 0;
    // Stops at the lead byte of character number kMaxVolumeLabel (counting from 0), so exactly
    // that many characters are kept and none is split.
    for (; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && n++ == kMaxVolumeLabel) break;
    }
    return std::string(text.substr(0, at));
}

std::vector<std::string> sessionLinkItems() {
    // Two fixed items, then one item for each track from 1 to 32, 34 items in all.
    std::vector<std::string> items{"新規ボリューム", "最終トラックをロード"};
    for (int t = 1; t <= 32; ++t) items.push_back(formatMessage("トラック %1 をロード", {std::to_string(t)}));
    return items;
}

// The item index is the link plus one, with the link clamped to -1..32: link -1 gives item 0, link
// 0 gives item 1, and track t gives item t+1.
int32_t sessionLinkIndex(int32_t sessionLink) { return std::clamp(sessionLink, -1, 32) + 1; }
// The inverse clamps the index to 0..33 before subtracting one.
int32_t sessionLinkOfIndex(int32_t index) { return std::clamp(index, 0, 33) - 1; }

std::string toolTipFromCaption(std::string_view caption) {
    // The order of steps matters, because "..." must come off before the "(x)" test: "&Open(O)..."
    // becomes "Open(O)..." then "Open(O)" then "Open".
    std::string t(caption);
    if (const auto amp = t.find('&'); amp != std::string::npos) t.erase(amp, 1);
    if (t.size() > 3 && endsWith(t, "...")) t.resize(t.size() - 3);
    if (endsWith(t, ":")) t.pop_back();
    if (t.size() > 3 && t[t.size() - 3] == '(' && t.back() == ')') t.resize(t.size() - 3);
    return t;
}

namespace {
// Cache thresholds in KB; item i, counting from 1, stands for kCacheKB[i-1].
constexpr int32_t kCacheKB[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
}

std::vector<std::string> fileCacheItems() {
    std::vector<std::string> items{"キャッシュなし"};
    for (int32_t kb : kCacheKB) items.push_back(formatMessage("%1以下のファイルをキャッシュ", {std::to_string(kb) + "KB"}));
    items.push_back("全てのファイルをキャッシュ");
    return items;
}

int32_t fileCacheValue(int32_t index) {
    // Item 0 means no cache (0), items 1 to 10 give the threshold in bytes (item 3 gives 4096),
    // and any item past the table gives -1.
    if (index <= 0) return 0;
    if (index > static_cast<int32_t>(std::size(kCacheKB))) return -1;
    return kCacheKB[index - 1] * 1024;
}

int32_t fileCacheIndex(int32_t stored) {
    // The inverse of fileCacheValue: a negative value is the item after the table, and otherwise
    // the largest threshold not above the value is chosen, so 5000 bytes gives item 3 and anything
    // under 1024 gives item 0.
    if (stored < 0) return static_cast<int32_t>(std::size(kCacheKB)) + 1;
    int32_t index = 0;
    for (size_t i = 0; i < std::size(kCacheKB); ++i)
        if (kCacheKB[i] * 1024 <= stored) index = static_cast<int32_t>(i) + 1;
    return index;
}

}  // namespace vardo::app
