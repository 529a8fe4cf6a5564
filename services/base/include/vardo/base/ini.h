// INI text: "[section]" lines, "key = value" lines, ';' or '#' comments.
// Used for the bus file, the drive-table additions and the settings store.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vardo {

struct IniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;  // in file order
    // The value of the last entry of this key (keys compare case-insensitively).
    std::optional<std::string> get(std::string_view key) const;
};

struct IniFile {
    std::vector<IniSection> sections;  // in file order; entries before any section go to ""
    const IniSection* find(std::string_view section) const;  // case-insensitive
    IniSection& section(std::string_view name);               // finds or appends
    void set(std::string_view section, std::string_view key, std::string_view value);
    std::string text() const;
};

// Refuses lines that are neither a section, an entry, a comment nor blank; `error` names
// the line. Values are trimmed; surrounding double quotes are removed.
std::optional<IniFile> parseIni(std::string_view text, std::string* error = nullptr);

}  // namespace vardo
