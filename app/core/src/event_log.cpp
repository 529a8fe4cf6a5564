/*
 * Keeps an in-memory list of log entries, each a header of code and timestamp, a job number, an
 * icon level and a one-line message, and turns them to and from fixed-layout text lines. add
 * builds each entry from the clock, trims the oldest entries when the list is over its limit and
 * places codes above 400 right after the selection. Every change to the list is wrapped in a pair
 * of notify calls, the first with false before the change and the second with true after it, so
 * observers can bracket it. save writes text() through an atomic file replace; load reads the file
 * back with parse, and parseLine reverses the layout logLine writes. paletteIndex and
 * paletteColour map job numbers to one of eight colours, with job 0 given no colour.
 */
#include "vardo/app/event_log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "vardo/base/atomic_file.h"
#include "vardo/base/codepage.h"
#include "vardo/base/paths.h"

namespace vardo::app {

namespace {

// Eight colours, reached through paletteColour with indexes 1 to 8.
constexpr Rgb kPalette[] = {{128, 0, 128}, {0, 0, 255},   {0, 128, 0},   {128, 0, 0},
                            {0, 128, 128}, {255, 0, 255}, {128, 128, 0}, {0, 0, 128}};

std::pair<std::string, std::string> systemNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char date[32], time[32];
    std::strftime(date, sizeof date, "%Y/%m/%d", &tm);
    std::strftime(time, sizeof time, "%H:%M:%S", &tm);
    return {date, time};
}

// Hundreds of the code, clamped to 0..4: 250 gives 2, 512 gives 4, a negative code gives 0.
int32_t iconOf(int32_t code) { return std::clamp(code / 100, 0, 4); }

// A message is one line of the file: line breaks inside it (a comment typed over several
// lines) would start lines of their own and come back as broken entries, so they are
// stored as the visible marker " / ".
std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // A CR LF pair becomes one marker, not two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += " / ";
        } else {
            out += c;
        }
    }
    return out;
}

// Skips leading blanks and reads digits up to the first non-digit; with no digits the result is 0.
int32_t leadingNumber(std::string_view s) {
    int32_t v = 0;
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool any = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        any = true;
    }
    return any ? v : 0;
}

// Counts every byte that is not a UTF-8 continuation byte, i.e. one per character.
size_t characters(std::string_view utf8) {
    return size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

// `line` is UTF-8 already: a CP932 trail byte can be '|', so the line is converted first.
LogEntry parseLine(std::string_view line) {
    LogEntry e;
    size_t bar = line.find('|');
    if (bar == std::string_view::npos) {
        // A line without the separator keeps its text as the message.
        e.message = std::string(line);
        return e;
    }
    std::string head(line.substr(0, bar));
    while (!head.empty() && head.back() == ' ') head.pop_back();
    e.head = head;
    // The layout is bar, two-digit job, bar, two blanks, message, so the message starts six bytes
    // past the first bar.
    e.job = leadingNumber(line.substr(bar + 1, 2));
    if (line.size() > bar + 6) e.message = std::string(line.substr(bar + 6));
    // The header starts with a blank and then the three-digit code, so its characters 1 to 3 give
    // the icon level.
    if (!e.head.empty()) e.icon = iconOf(leadingNumber(std::string_view(e.head).substr(1, 3)));
    return e;
}

}  // namespace

// Job 0 has no colour; others map to 1..8, negatives included: job 9 gives 2, job -1 gives 8.
int paletteIndex(int32_t job) { return job == 0 ? 0 : int((job % 8 + 8) % 8) + 1; }

std::optional<Rgb> paletteColour(int index) {
    if (index < 1 || index > 8) return std::nullopt;
    return kPalette[index - 1];
}

std::string logLine(const LogEntry& e) {
    std::string head = e.head;
    // Pads the header to 32 characters, not bytes, so columns line up in UTF-8.
    if (size_t n = characters(head); n < 32) head.append(32 - n, ' ');
    char tag[16];
    // The job is clamped to 0..99 so the tag is always two digits and parseLine's fixed offsets
    // hold.
    std::snprintf(tag, sizeof tag, "%02d", std::clamp(e.job, 0, 99));
    return head + "|" + tag + "|  " + oneLine(e.message) + "\r\n";
}

// With no clock given, local system time is used.
EventLog::EventLog(Clock clock) : clock_(clock ? std::move(clock) : Clock(systemNow)) {}

void EventLog::select(std::optional<size_t> index) {
    // An index past the end clears the selection rather than keeping it.
    selected_ = index && *index < entries_.size() ? index : std::nullopt;
}

void EventLog::add(int32_t job, int32_t code, std::string_view message) {
    // Trimming runs before the insert and drops a tenth of the limit plus one from the front: a
    // limit of 100 drops 11 at a time; a limit of 0 or less turns trimming off.
    while (maxEntries_ > 0 && int32_t(entries_.size()) > maxEntries_) {
        size_t drop = std::min(entries_.size(), size_t(maxEntries_ / 10 + 1));
        notify({LogChange::RemovedFront, 0, drop, false});
        entries_.erase(entries_.begin(), entries_.begin() + std::ptrdiff_t(drop));
        // The selection moves with the entries and is cleared when it was among those dropped.
        if (selected_) selected_ = *selected_ >= drop ? std::optional<size_t>(*selected_ - drop) : std::nullopt;
        notify({LogChange::RemovedFront, 0, drop, true});
    }
    LogEntry e;
    // Code 0 or less gives an entry with an empty header.
    if (code > 0) {
        auto [date, time] = clock_();
        char num[16];
        std::snprintf(num, sizeof num, "%03d", code);
        e.head = std::string(" ") + num + " - " + date + "  " + time;
    }
    e.icon = iconOf(code);
    e.job = job;
    // Kept in one line already in the list, so that what is shown is what is saved.
    e.message = oneLine(message);
    size_t at = entries_.size();
    // Codes above 400 go right after the selection, or to the front when none is selected; others
    // are appended. Either way the new entry becomes the selection.
    if (code > 400) at = selected_ ? *selected_ + 1 : 0;
    notify({LogChange::Inserted, at, 1, false});
    entries_.insert(entries_.begin() + std::ptrdiff_t(at), std::move(e));
    selected_ = at;
    notify({LogChange::Inserted, at, 1, true});
}

void EventLog::addComment(std::string_view comment) {
    // An empty comment adds nothing.
    if (comment.empty()) return;
    add(0, kLogCommentCode, std::string(kLogCommentPrefix) + " - " + std::string(comment));
}

void EventLog::clear() {
    notify({LogChange::Reset, 0, 0, false});
    entries_.clear();
    selected_.reset();
    notify({LogChange::Reset, 0, 0, true});
}

std::string EventLog::text() const {
    std::string out;
    for (const auto& e : entries_) out += logLine(e);
    return out;
}

bool EventLog::save(const std::filesystem::path& file, std::string* error) const {
    std::string t = text();
    return replaceFileAtomically(file, {reinterpret_cast<const uint8_t*>(t.data()), t.size()}, error);
}

// Splits on CR LF, skips empty lines and converts each line before parsing, so a '|' inside a
// stored multibyte character is not taken as the separator.
std::vector<LogEntry> EventLog::parse(std::string_view bytes) {
    std::vector<LogEntry> out;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find("\r\n", pos);
        // The last line may lack its CR LF; it is kept as read.
        std::string_view line = bytes.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!line.empty()) out.push_back(parseLine(fromStoredText(line)));
        if (end == std::string_view::npos) break;
        pos = end + 2;
    }
    return out;
}

void EventLog::load(const std::filesystem::path& file) {
    // The list is emptied first, so an unreadable file leaves an empty log.
    clear();
    auto bytes = readWholeFile(file, kMaxLogFileBytes);
    if (!bytes) return;
    auto parsed = parse({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
    notify({LogChange::Reset, 0, 0, false});
    entries_ = std::move(parsed);
    // After a load the last entry is selected.
    if (!entries_.empty()) selected_ = entries_.size() - 1;
    notify({LogChange::Reset, 0, 0, true});
}

std::filesystem::path logFilePath() { return dataDir() / kLogFileName; }

}  // namespace vardo::app
