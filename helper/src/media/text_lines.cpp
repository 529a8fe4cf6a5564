/*
 * Reads a size-limited file and cuts it into lines, and splits a single line into words separated
 * by blanks, with double-quoted words kept whole.
 */
#include "text_lines.h"

#include <vardo/base/atomic_file.h>

namespace qohelper {

std::optional<std::vector<std::string>> readTextLines(const std::filesystem::path& file, size_t maxBytes,
                                                      std::string* error) {
    auto bytes = vardo::readWholeFile(file, maxBytes, error);
    if (!bytes) return std::nullopt;
    return splitTextLines(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), file.string(), error);
}

// Each LF ends a line and each CR is dropped wherever it stands, so "a\r\nb" gives "a" and "b". A
// last line without an LF is kept only if it is not empty, so a trailing LF adds no empty line.
// Empty text gives an empty vector, not nullopt.
std::optional<std::vector<std::string>> splitTextLines(std::string_view text, const std::string& name, std::string* error) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        const auto b = static_cast<uint8_t>(c);
        if (b == 0) {
            if (error) *error = name + ": not a text file";
            return std::nullopt;
        }
        if (b == '\n') {
            lines.push_back(std::move(cur));
            cur.clear();
        } else if (b != '\r') {
            cur.push_back(static_cast<char>(b));
        }
    }
    if (!cur.empty()) lines.push_back(std::move(cur));
    // A UTF-8 byte order mark before the first command is allowed.
    if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) lines[0].erase(0, 3);
    return lines;
}

// Resets quoted_ on every call, so lastWasQuoted describes only this word. An empty return means
// the end of the line, or an empty quoted word when lastWasQuoted is true. A quoted word runs to
// the next unescaped quote or to the line end, and its closing quote is consumed.
std::string Words::next() {
    quoted_ = false;
    while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
    if (pos_ >= line_.size()) return {};
    std::string out;
    if (line_[pos_] == '"') {
        quoted_ = true;
        ++pos_;
        while (pos_ < line_.size() && line_[pos_] != '"') {
            if (line_[pos_] == '\\' && pos_ + 1 < line_.size()) ++pos_;
            out.push_back(line_[pos_++]);
        }
        if (pos_ < line_.size()) ++pos_;
        return out;
    }
    while (pos_ < line_.size() && line_[pos_] != ' ' && line_[pos_] != '\t') out.push_back(line_[pos_++]);
    return out;
}

}  // namespace qohelper
