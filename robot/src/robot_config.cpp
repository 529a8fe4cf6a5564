/*
 * Turns the robot's INI text and the program's recorder list into a RobotConfig and a drive list,
 * and formats the texts handed back to the program. parseRobotConfig reads the [robot] section,
 * the consecutive [set N] sections and the [faults] section through Reader, which falls back to
 * defaults for missing keys and remembers the first bad number. managedDrives then matches the
 * parsed config against the output of parseRecorderList. stateText and restoreState carry the
 * input bin counts from one run to the next, and copyOut writes any text into the program's
 * fixed-size buffers.
 */
#include "robot_config.h"

#include <charconv>

#include "vardo/base/ini.h"

namespace qorobo {

namespace {

// Accepts only a whole decimal integer within [low, high], after trimming spaces but not tabs. For
// example, " 42 " gives 42, while "42x", "" and "4 2" fail.
bool toInt(std::string_view text, long long low, long long high, long long& out) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size() && out >= low && out <= high;
}

// Always returns at least one part and keeps empty ones. "" gives {""} and "1,,2" gives
// {"1","","2"}, so an empty item reaches the caller and fails its number check there.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = text.find(sep);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return parts;
}

// Reads one optional section. A missing section or key yields the fallback. ok turns false on the
// first bad number, and only that first message is written to error.
struct Reader {
    const vardo::IniSection* section;
    std::string* error;
    bool ok = true;

    long long number(std::string_view key, long long fallback, long long low, long long high) {
        if (!section) return fallback;
        auto v = section->get(key);
        if (!v) return fallback;
        long long n = 0;
        if (!toInt(*v, low, high, n)) {
            if (ok && error)
                *error = "[" + section->name + "] " + std::string(key) + ": \"" + *v + "\" is not a number from " +
                         std::to_string(low) + " to " + std::to_string(high);
            ok = false;
            return fallback;
        }
        return n;
    }
    std::string text(std::string_view key, std::string fallback) {
        if (!section) return fallback;
        auto v = section->get(key);
        return v ? *v : fallback;
    }
};

}  // namespace

std::optional<RobotConfig> parseRobotConfig(std::string_view iniText, std::string* error) {
    auto ini = vardo::parseIni(iniText, error);
    if (!ini) return std::nullopt;
    RobotConfig config;
    auto& s = config.setup;
    Reader robot{ini->find("robot"), error};
    s.name = robot.text("name", s.name);
    // The current setup values serve as defaults, and each number is bounded by a range; move-ms,
    // for instance, must lie between 0 and 600000.
    s.moveMs = robot.number("move-ms", s.moveMs, 0, 600000);
    s.printMs = robot.number("print-ms", s.printMs, 0, 3600000);
    // Thousandths, so that the file needs no locale-dependent decimal point.
    s.timeScale = static_cast<double>(robot.number("time-scale-permille", 1000, 0, 100000)) / 1000.0;
    s.printer = robot.number("printer", 1, 0, 1) != 0;
    s.accumulatorCapacity = static_cast<int>(robot.number("accumulator", s.accumulatorCapacity, 0, 1000));
    s.folder = robot.text("folder", "");
    s.refusedTemplate = robot.text("refused-disc", "");
    config.useDriveService = robot.number("drive-service", 1, 0, 1) != 0;
    config.socketPath = robot.text("socket", "");
    config.helperProgram = robot.text("helper", "");
    // Read after printer so that its default follows it: 1 with a printer, 0 without.
    config.features = static_cast<int>(robot.number("features", s.printer ? 1 : 0, 0, 255));
    // A missing key or "all" leaves managed empty, which means every recorder. Otherwise each
    // comma-separated item must be a drive number from 0 to 95, so "1,,2" is refused.
    if (auto managed = robot.section ? robot.section->get("drives") : std::nullopt; managed && *managed != "all") {
        for (auto part : split(*managed, ',')) {
            long long n = 0;
            if (!toInt(part, 0, 95, n)) {
                if (error) *error = "[robot] drives: \"" + *managed + "\" is neither \"all\" nor a list of drive numbers";
                return std::nullopt;
            }
            config.managed.push_back(static_cast<int>(n));
        }
    }
    // Sets must be numbered from 1 without gaps, and at most 16 are read. The first missing [set
    // N] ends the scan, so sections [set 1] and [set 3] give one set.
    for (int i = 1; i <= 16; ++i) {
        Reader set{ini->find("set " + std::to_string(i)), error};
        if (!set.section) break;
        RobotSet r;
        r.name = set.text("name", "Set " + std::to_string(i));
        r.inputCount = static_cast<int>(set.number("input", 100, 0, 100000));
        r.medium = set.text("medium", "cdr");
        r.blankTemplate = set.text("blank-disc", "");
        // "stack = master.disc, blank*2, other.disc, blank": a stream job's mixed input bin.
        if (auto stack = set.section ? set.section->get("stack") : std::nullopt) {
            if (!parseStack(*stack, r.stack)) {
                if (error) *error = "[set " + std::to_string(i) + "] stack: \"" + *stack + "\" is not a list of disc files and blank or blank*N";
                return std::nullopt;
            }
            r.stacked = true;
            // A stack replaces the input count with its own length; "a.disc, blank*2" gives 3.
            r.inputCount = static_cast<int>(r.stack.size());
        }
        // Checked per set, so a bad number in any set stops parsing before that set is kept.
        if (!set.ok) return std::nullopt;
        s.sets.push_back(std::move(r));
    }
    // With no set sections, the robot still gets one set holding 100 cdr blanks.
    if (s.sets.empty()) s.sets.push_back(RobotSet{"Set 1", 100, "cdr", {}, {}, {}, false, {}});
    Reader faults{ini->find("faults"), error};
    config.faults.refusedDiscs = static_cast<int>(faults.number("refuse", 0, 0, 100000));
    config.faults.printerBusy = faults.number("printer-busy", 0, 0, 1) != 0;
    if (faults.section) {
        if (auto v = faults.section->get("move-fail")) {
            for (auto item : split(*v, ',')) {
                auto parts = split(item, ':');
                long long drive = 0, count = 0;
                // Each item must be exactly DRIVE:COUNT; "1:1" stores failMoves[1] = 1. A later
                // item for the same drive overwrites the earlier one.
                if (parts.size() != 2 || !toInt(parts[0], 0, 95, drive) || !toInt(parts[1], 0, 100000, count)) {
                    if (error) *error = "[faults] move-fail: \"" + *v + "\" is not a list of DRIVE:COUNT";
                    return std::nullopt;
                }
                config.faults.failMoves[static_cast<int>(drive)] = static_cast<int>(count);
            }
        }
    }
    // Bad numbers in [robot] and [faults] are acted on only here, after everything else has been
    // read.
    if (!robot.ok || !faults.ok) return std::nullopt;
    return config;
}

std::vector<Recorder> parseRecorderList(std::string_view text) {
    std::vector<Recorder> out;
    for (auto line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        auto fields = split(line, ',');
        // Lines with fewer than six fields or bad numbers are skipped without any report.
        if (fields.size() < 6) continue;
        long long drive = 0, kind = 0, adapter = 0, target = 0;
        if (!toInt(fields[0], 0, 95, drive) || !toInt(fields[1], -1000000, 1000000, kind) ||
            !toInt(fields[2], 0, 255, adapter) || !toInt(fields[3], 0, 255, target))
            continue;
        // The description may itself hold commas: it is everything after the fifth one.
        size_t at = 0;
        // Six fields guarantee at least five commas, so find never returns npos here. For
        // "0,1,1,0, ,VARDO CDR 1.0" the description is "VARDO CDR 1.0".
        for (int i = 0; i < 5; ++i) at = line.find(',', at) + 1;
        out.push_back(Recorder{static_cast<int>(drive), static_cast<int>(kind),
                               DriveAddress{static_cast<int>(adapter), static_cast<int>(target)},
                               std::string(line.substr(at))});
    }
    return out;
}

std::vector<RobotDrive> managedDrives(const RobotConfig& config, const std::vector<Recorder>& recorders) {
    std::vector<RobotDrive> out;
    for (const auto& r : recorders) {
        // An empty managed list wants every recorder.
        bool wanted = config.managed.empty();
        for (int m : config.managed) wanted = wanted || m == r.engineDrive;
        bool seen = false;
        for (const auto& d : out) seen = seen || d.engineDrive == r.engineDrive;
        // A drive number already taken keeps its first recorder; later duplicates are dropped.
        if (!wanted || seen) continue;
        // Slots number the kept drives from 1 in list order, so with drives = 1, engine drive 1
        // gets slot 1.
        out.push_back(RobotDrive{r.engineDrive, static_cast<int>(out.size()) + 1, r.description, config.features, r.address});
    }
    return out;
}

std::string driveListText(const std::vector<RobotDrive>& drives, size_t capacity) {
    std::string out;
    for (const auto& d : drives) {
        std::string name = d.name;
        // Separator characters in the name become spaces, so a name can never split a field or a
        // line.
        for (auto& c : name)
            if (c == '|' || c == '\r' || c == '\n') c = ' ';
        std::string line = std::to_string(d.engineDrive) + "|" + std::to_string(d.slot) + "|" + name + "|" +
                           std::to_string(d.features) + "\r\n";
        // The >= keeps one byte free for copyOut's terminating NUL. The first line that would not
        // fit ends the list rather than being cut.
        if (out.size() + line.size() >= capacity) break;
        out += line;
    }
    return out;
}

std::string setsText(const std::vector<RobotSet>& sets, size_t capacity) {
    std::string out;
    for (const auto& s : sets) {
        std::string name = s.name;
        for (auto& c : name)
            if (c == '|' || c == ',') c = ' ';
        // Names are joined as "A|B", with no separator before the first.
        std::string piece = (out.empty() ? "" : "|") + name;
        if (out.size() + piece.size() >= capacity) break;
        out += piece;
    }
    return out;
}

// For example, sets holding 5 and 0 blanks give "inputs=5,0".
std::string stateText(const std::vector<RobotSet>& sets) {
    std::string out = "inputs=";
    for (size_t i = 0; i < sets.size(); ++i) out += (i ? "," : "") + std::to_string(sets[i].inputCount);
    return out;
}

bool parseStack(std::string_view text, std::deque<std::filesystem::path>& stack) {
    for (auto item : split(text, ',')) {
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        long long count = 1;
        // "blank*N" expands to N blanks, with N from 1 to 100000. A plain "blank" counts once, and
        // any other item is taken as a disc file path.
        if (item.starts_with("blank*")) {
            if (!toInt(item.substr(6), 1, 100000, count)) return false;
            item = "blank";
        }
        // An empty item, as from "a,,b" or a trailing comma, invalidates the whole stack. Items
        // already pushed stay in the deque.
        if (item.empty()) return false;
        for (long long n = 0; n < count; ++n) stack.push_back(item == "blank" ? std::filesystem::path{} : std::filesystem::path(item));
    }
    return true;
}

// Works all or nothing: a wrong prefix, a count list whose length differs from the number of sets,
// or any count outside 0 to 100000 leaves every set as configured.
void restoreState(std::string_view state, std::vector<RobotSet>& sets) {
    constexpr std::string_view prefix = "inputs=";
    if (state.substr(0, prefix.size()) != prefix) return;
    auto parts = split(state.substr(prefix.size()), ',');
    if (parts.size() != sets.size()) return;
    std::vector<int> counts;
    for (auto p : parts) {
        long long n = 0;
        if (!toInt(p, 0, 100000, n)) return;
        counts.push_back(static_cast<int>(n));
    }
    // A configured stack is the bin's content; only counted bins carry over.
    for (size_t i = 0; i < sets.size(); ++i)
        if (!sets[i].stacked) sets[i].inputCount = counts[i];
}

void copyOut(std::string_view text, char* out, size_t size) {
    if (!out || size == 0) return;
    // n leaves room for the NUL. A zero size or a null buffer writes nothing.
    size_t n = std::min(text.size(), size - 1);
    // Never leave half a character at the end.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.copy(out, n);
    out[n] = '\0';
}

}  // namespace qorobo
