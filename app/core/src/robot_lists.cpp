/*
 * Holds the text formats exchanged with the robot library. It builds the recorder list passed to
 * init and parses the drive list and set names that init writes back. `applyRobotDrives` then
 * copies the parsed drive entries onto the matching drive records. Small local helpers split, trim
 * and parse integer fields.
 */
#include <charconv>

#include "vardo/app/drive_manager.h"
#include "vardo/app/robot.h"

namespace vardo::app {

namespace {

// Always yields at least one part. Adjacent separators give empty parts, so "a,,b" yields "a", "",
// "b", and an empty text yields one empty part.
std::vector<std::string_view> splitAny(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = text.find_first_of(separators);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return parts;
}

// A carriage return is stripped only at the end, which drops the CR of CRLF lines.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The whole trimmed field must be a number: "12x", an empty field and values that overflow
// `int32_t` all return false.
bool toInt(std::string_view s, int32_t& out) {
    s = trim(s);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && end == s.data() + s.size();
}

}  // namespace

// Only recorders are listed, one CRLF-ended line each: drive, kind, adapter, target, letter (a
// space when there is none), then description and revision.
std::string robotRecorderList(std::span<const DriveRecord> drives) {
    std::string out;
    for (const auto& d : drives) {
        if (!d.isRecorder()) continue;
        const char letter = d.hasLetter() ? static_cast<char>(d.letter) : ' ';
        out += std::to_string(d.engineDrive) + "," + std::to_string(d.kind) + "," + std::to_string(d.hostAdapter) + "," +
               std::to_string(d.target) + "," + std::string(1, letter) + "," + d.description + " " + d.revision + "\r\n";
    }
    return out;
}

std::vector<RobotDriveInfo> parseRobotDriveList(std::string_view text) {
    std::vector<RobotDriveInfo> out;
    for (auto line : splitAny(text, "\n")) {
        line = trim(line);
        if (line.empty()) continue;
        // The separator is whichever of the two the line uses first; a name may hold the other.
        const char sep = line.find('|') != std::string_view::npos ? '|' : ',';
        auto fields = splitAny(line, std::string_view(&sep, 1));
        if (fields.size() < 4) continue;
        RobotDriveInfo info;
        // The first, second and last fields must be integers; any other line is skipped.
        if (!toInt(fields[0], info.engineDrive) || !toInt(fields[1], info.slot) || !toInt(fields.back(), info.features))
            continue;
        // Everything between the slot and the features is the name.
        const size_t nameStart = fields[0].size() + fields[1].size() + 2;
        const size_t nameEnd = line.size() - fields.back().size() - 1;
        info.name = std::string(trim(line.substr(nameStart, nameEnd - nameStart)));
        // Entries with a negative drive or a slot of zero or less are dropped.
        if (info.engineDrive < 0 || info.slot <= 0) continue;
        out.push_back(std::move(info));
    }
    return out;
}

// Splits on both '|' and ','. "A|,B" gives "A", "", "B", while blank text gives no names at all.
std::vector<std::string> parseRobotSets(std::string_view text) {
    std::vector<std::string> out;
    text = trim(text);
    if (text.empty()) return out;
    for (auto name : splitAny(text, "|,")) out.emplace_back(trim(name));
    return out;
}

// Every record's robot fields are cleared first, so drives missing from `answer` lose old values.
// If `answer` repeats a drive, the last entry wins. Returns whether any matched entry had non-zero
// features.
bool applyRobotDrives(std::span<DriveRecord> drives, std::span<const RobotDriveInfo> answer) {
    bool printer = false;
    for (auto& d : drives) {
        d.robotSlot = 0;
        d.robotName.clear();
        d.robotFeatures = 0;
        for (const auto& a : answer) {
            if (a.engineDrive != d.engineDrive) continue;
            d.robotSlot = a.slot;
            d.robotName = a.name;
            d.robotFeatures = a.features;
            printer = printer || a.features != 0;
        }
    }
    return printer;
}

}  // namespace vardo::app
