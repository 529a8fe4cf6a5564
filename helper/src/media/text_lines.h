// Line and word splitting for the text formats the importers read (cue, toc).
#pragma once
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qohelper {

// The file's lines without line ends; refuses files above maxBytes and NUL bytes.
std::optional<std::vector<std::string>> readTextLines(const std::filesystem::path& file, size_t maxBytes,
                                                      std::string* error);
// The same for text already in memory; `name` is used in the error.
std::optional<std::vector<std::string>> splitTextLines(std::string_view text, const std::string& name, std::string* error);

// Words separated by blanks; a word in double quotes keeps its blanks ("\"" and "\\"
// escape inside quotes).
class Words {
public:
    explicit Words(std::string_view line) : line_(line) {}
    std::string next();
    bool lastWasQuoted() const { return quoted_; }
    std::string_view rest() const { return line_.substr(pos_); }

private:
    std::string_view line_;
    size_t pos_ = 0;
    bool quoted_ = false;
};

inline bool parseInt(std::string_view s, int& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace qohelper
