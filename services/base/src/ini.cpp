/*
 * Reads and writes INI text as an ordered list of sections, each an ordered list of key and value
 * pairs, matching names and keys without regard to case. Parsing keeps duplicate keys in order,
 * get returns the last one and set overwrites the first. Keys that come before any section header
 * go to a section with an empty name.
 */
#include "vardo/base/ini.h"

#include <algorithm>
#include <cctype>

namespace vardo {
namespace {

// Also strips a trailing carriage return, so CRLF text parses like LF text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// parseIni trims values and strips one pair of enclosing quotes; quoting such values on
// output lets them come back as they were written.
std::string quotedIfNeeded(const std::string& v) {
    bool edgeBlank = !v.empty() && (std::isspace(static_cast<unsigned char>(v.front())) ||
                                    std::isspace(static_cast<unsigned char>(v.back())));
    bool quoted = v.size() >= 2 && v.front() == '"' && v.back() == '"';
    // A value with a blank at either edge, or one already wrapped in quotes, gains one more pair
    // of quotes, which parseIni strips off again.
    return edgeBlank || quoted ? "\"" + v + "\"" : v;
}

}  // namespace

std::optional<std::string> IniSection::get(std::string_view key) const {
    // Searches from the end, so the last of duplicate keys wins.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (equalNoCase(it->first, key)) return it->second;
    return std::nullopt;
}

const IniSection* IniFile::find(std::string_view name) const {
    for (const auto& s : sections)
        if (equalNoCase(s.name, name)) return &s;
    return nullptr;
}

IniSection& IniFile::section(std::string_view name) {
    for (auto& s : sections)
        if (equalNoCase(s.name, name)) return s;
    // A name that matches no section appends a new, empty section.
    sections.push_back(IniSection{std::string(name), {}});
    return sections.back();
}

void IniFile::set(std::string_view sectionName, std::string_view key, std::string_view value) {
    auto& s = section(sectionName);
    for (auto& e : s.entries)
        if (equalNoCase(e.first, key)) {
            e.second = std::string(value);
            return;
        }
    s.entries.emplace_back(std::string(key), std::string(value));
}

std::string IniFile::text() const {
    std::string out;
    for (const auto& s : sections) {
        // Only a leading section with an empty name is written without a header, so keys placed
        // before any header round-trip. An empty name anywhere else is written as "[]".
        if (!s.name.empty() || &s != &sections.front()) out += "[" + s.name + "]\n";
        for (const auto& [k, v] : s.entries) out += k + "=" + quotedIfNeeded(v) + "\n";
        out += "\n";
    }
    return out;
}

std::optional<IniFile> parseIni(std::string_view text, std::string* error) {
    IniFile file;
    IniSection* current = nullptr;
    size_t lineNo = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++lineNo;
        // Skipped lines still count, so error messages give the right line number.
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']') {
                if (error) *error = "line " + std::to_string(lineNo) + ": unterminated section name";
                return std::nullopt;
            }
            current = &file.section(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        size_t eq = line.find('=');
        // A line with no "=", or with nothing before it, rejects the whole text.
        if (eq == std::string_view::npos || trim(line.substr(0, eq)).empty()) {
            if (error) *error = "line " + std::to_string(lineNo) + ": expected key = value";
            return std::nullopt;
        }
        std::string_view value = trim(line.substr(eq + 1));
        // Strips exactly one pair of quotes, keeping inner quotes and the blanks inside them.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (!current) current = &file.section("");
        current->entries.emplace_back(std::string(trim(line.substr(0, eq))), std::string(value));
    }
    return file;
}

}  // namespace vardo
