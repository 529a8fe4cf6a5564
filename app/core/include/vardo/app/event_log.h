// The activity log: what the program did, kept across runs in "LogEvnts.dta".
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardo::app {

inline constexpr std::string_view kLogFileName = "LogEvnts.dta";
inline constexpr int32_t kLogCommentCode = 401;
inline constexpr std::string_view kLogCommentPrefix = "ユーザのコメント";
// A log file larger than this is not read; the log then starts empty.
inline constexpr size_t kMaxLogFileBytes = 64u << 20;

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// What changes in the list, for a view that shows it: told once before the change and once
// after it (`done`).
struct LogChange {
    enum Kind { Inserted, RemovedFront, Reset } kind;
    size_t index = 0;  // Inserted: where
    size_t count = 0;  // RemovedFront: how many
    bool done = false;
};

struct LogEntry {
    std::string head;  // " 101 - date  time", empty for code 0 or below
    int32_t job = 0;   // job slot, 0 for none
    std::string message;
    int32_t icon = 0;  // event class: code div 100, at most 4
    bool operator==(const LogEntry&) const = default;
};

// Palette entry of a job's rows: 0 the window-text colour, else (job mod 8) + 1.
int paletteIndex(int32_t job);
// The colour of palette entries 1..8 (entry 0 has none of its own).
std::optional<Rgb> paletteColour(int index);

// One stored line, CR LF included.
std::string logLine(const LogEntry& e);

class EventLog {
public:
    // The clock gives the date and the time as shown in a head.
    using Clock = std::function<std::pair<std::string, std::string>()>;
    explicit EventLog(Clock clock = {});

    const std::vector<LogEntry>& entries() const { return entries_; }
    std::optional<size_t> selected() const { return selected_; }
    void select(std::optional<size_t> index);
    void setMaxEntries(int32_t max) { maxEntries_ = max; }
    int32_t maxEntries() const { return maxEntries_; }

    // LogAdd: trims to the limit, then appends (codes up to 400) or inserts a comment after
    // the selected entry (at the top when none is). The new entry becomes the selection.
    void add(int32_t job, int32_t code, std::string_view message);
    // LogNote: a comment of the operator for job 0; empty comments add nothing.
    void addComment(std::string_view comment);
    void clear();
    // Told around every change of the entries.
    void setListener(std::function<void(const LogChange&)> listener) { listener_ = std::move(listener); }

    // Every entry in its line form.
    std::string text() const;
    // Replaces the file atomically; false (with `error`) when it could not be written,
    // which leaves the previous file.
    bool save(const std::filesystem::path& file, std::string* error = nullptr) const;
    // Replaces the entries with the file's; a missing or unreadable file gives an empty log.
    void load(const std::filesystem::path& file);
    // Lines parsed from stored text (the file's bytes as they are).
    static std::vector<LogEntry> parse(std::string_view bytes);

private:
    void notify(const LogChange& change) const {
        if (listener_) listener_(change);
    }
    Clock clock_;
    std::function<void(const LogChange&)> listener_;
    std::vector<LogEntry> entries_;
    std::optional<size_t> selected_;
    int32_t maxEntries_ = 1000;
};

// The log file of this user.
std::filesystem::path logFilePath();

}  // namespace vardo::app
