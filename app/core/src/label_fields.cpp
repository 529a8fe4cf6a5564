/*
 * Replaces brace placeholders in label text with generated values: numbered counters for the
 * creation and round numbers, the current date or time, and fields taken from a comma-separated
 * merge file. FillLabelFields scans for "{" and asks placeholderAt for the letter, parameters and
 * length. It then asks fill for the value, which routes merge letters through mergeField and
 * CsvFields. When either step fails, the brace is copied as plain text. hasOversizedField reuses
 * the same parsing to find counter fields whose numeric parameters numberField will not accept.
 */
#include "vardo/app/label_fields.h"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <vector>

#include "vardo/app/label_file.h"
#include "vardo/base/atomic_file.h"
#include "vardo/base/codepage.h"

namespace vardo::app {

namespace {

// At most this many characters after the field letter belong to a placeholder.
constexpr size_t kMaxPlaceholder = 129;
// The first line of a merge file, which gives the field count, is read this far.
constexpr size_t kMaxHeaderLine = 1024;
// Passed to readWholeFile as the size limit for a merge file.
constexpr size_t kMaxMergeFile = 16u << 20;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Splits on every comma, keeping and trimming empty pieces: "3, ,1" gives "3", "", "1". An empty
// input gives one empty piece, so the result is never empty.
std::vector<std::string_view> splitParams(std::string_view params) {
    std::vector<std::string_view> out;
    for (;;) {
        size_t comma = params.find(',');
        out.push_back(trim(params.substr(0, comma)));
        if (comma == std::string_view::npos) return out;
        params.remove_prefix(comma + 1);
    }
}

// An empty parameter counts as 0; anything else must be a whole number.
std::optional<int64_t> number(const std::vector<std::string_view>& p, size_t i) {
    // A missing index also yields 0, so "{c5}" reads its start and increment as 0.
    if (i >= p.size() || p[i].empty()) return 0;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(p[i].data(), p[i].data() + p[i].size(), v);
    // Spaces were trimmed by splitParams; from_chars takes a leading minus but no plus, and
    // trailing text such as "5x" rejects the whole parameter.
    if (ec != std::errc() || end != p[i].data() + p[i].size()) return std::nullopt;
    return v;
}

// Only the characters are checked: "", "-" and a digit run too long for int64 all count as
// numeric, which is what lets hasOversizedField catch values that number cannot read.
bool looksNumeric(std::string_view s) {
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    return s.find_first_not_of("0123456789") == std::string_view::npos;
}

struct Placeholder {
    char letter = 0;
    std::string_view params;
    size_t length = 0;  // characters from "{" on that it replaces
};

// text[at] is the "{". The parameters end at "}", which is included in length, or at the end of
// the text or a carriage return, which are not. Example: "{c3,1}" at 0 gives letter c, params
// "3,1", length 6. With no terminator within kMaxPlaceholder characters, the result is nullopt.
std::optional<Placeholder> placeholderAt(std::string_view text, size_t at) {
    if (at + 1 >= text.size()) return std::nullopt;
    const char letter = text[at + 1];
    if (std::string_view("crdtme").find(letter) == std::string_view::npos) return std::nullopt;
    const size_t from = at + 2;
    for (size_t j = from; j <= text.size() && j - from <= kMaxPlaceholder; ++j) {
        if (j == text.size() || text[j] == '\r') return Placeholder{letter, text.substr(from, j - from), j - at};
        if (text[j] == '}') return Placeholder{letter, text.substr(from, j - from), j + 1 - at};
    }
    return std::nullopt;
}

struct NumberField {
    int32_t len;
    int64_t start, inc;
};

std::optional<NumberField> numberField(std::string_view params) {
    auto p = splitParams(params);
    auto len = number(p, 0), start = number(p, 1), inc = number(p, 2);
    // The digit count must lie in 0..kMaxFieldDigits; any unreadable parameter rejects the whole
    // field.
    if (!len || !start || !inc || *len < 0 || *len > kMaxFieldDigits) return std::nullopt;
    auto in32 = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!in32(*start) || !in32(*inc)) return std::nullopt;
    return NumberField{int32_t(*len), *start, *inc};
}

// Pads the magnitude with zeros and puts the sign in front: digits(-7, 3) gives "-007". Longer
// numbers are never cut: digits(12345, 3) gives "12345".
std::string digits(int64_t v, int32_t len) {
    std::string s = std::to_string(v < 0 ? -v : v);
    if (int32_t(s.size()) < len) s.insert(0, size_t(len) - s.size(), '0');
    return v < 0 ? "-" + s : s;
}

// Fields of a comma-separated file in reading order; a line end also ends a field.
class CsvFields {
public:
    explicit CsvFields(std::string_view data) : d_(data) {}
    // False at the end of the data; `lineEnd` tells whether a line ended after the field.
    bool next(std::string& out, bool& lineEnd) {
        while (pos_ < d_.size() && atLineEnd_ && (d_[pos_] == '\r' || d_[pos_] == '\n')) ++pos_;  // blank lines
        if (pos_ >= d_.size()) return false;
        out.clear();
        size_t p = pos_;
        while (p < d_.size() && d_[p] == ' ') ++p;
        // In a quoted field, a doubled quote yields one quote and line breaks are kept. Anything
        // after the closing quote, up to a comma or line end, is dropped.
        if (p < d_.size() && d_[p] == '"') {
            for (++p; p < d_.size(); ++p) {
                if (d_[p] != '"') out += d_[p];
                else if (p + 1 < d_.size() && d_[p + 1] == '"') out += d_[++p];
                else { ++p; break; }
            }
            while (p < d_.size() && d_[p] != ',' && d_[p] != '\r' && d_[p] != '\n') ++p;
        } else {
            // Unquoted fields are trimmed of spaces and tabs; an empty field between two commas is
            // still returned.
            size_t s = p;
            while (p < d_.size() && d_[p] != ',' && d_[p] != '\r' && d_[p] != '\n') ++p;
            out = std::string(trim(d_.substr(s, p - s)));
        }
        // The end of the data also counts as a line end.
        lineEnd = p >= d_.size() || d_[p] != ',';
        // A CRLF pair is consumed as one line end.
        if (p < d_.size() && d_[p] == '\r' && p + 1 < d_.size() && d_[p + 1] == '\n') ++p;
        pos_ = p < d_.size() ? p + 1 : p;
        atLineEnd_ = lineEnd;
        return true;
    }

private:
    std::string_view d_;
    size_t pos_ = 0;
    // Starting true lets leading blank lines be skipped. Blank lines are skipped only where a line
    // has just ended.
    bool atLineEnd_ = true;
};

std::optional<std::string> mergeField(std::string_view params, int64_t n, const std::filesystem::path& folder) {
    auto p = splitParams(params);
    if (p.size() < 2) return std::nullopt;
    auto field = number(p, 0), startRec = number(p, 2);
    if (!field || !startRec || *field < 0 || *startRec < 0 || n < 1) return std::nullopt;
    const int64_t f = *field == 0 ? 1 : *field;
    const int64_t record = n + (*startRec == 0 ? 1 : *startRec) - 1;
    auto path = labelInputPath(folder, p[1]);
    if (!path) return std::nullopt;
    auto bytes = readWholeFile(*path, kMaxMergeFile);
    if (!bytes) return std::nullopt;
    std::string_view data(reinterpret_cast<const char*>(bytes->data()), bytes->size());

    CsvFields header(data.substr(0, kMaxHeaderLine));
    int64_t count = 0;
    std::string value;
    bool lineEnd = false;
    while (header.next(value, lineEnd)) {
        ++count;
        if (lineEnd) break;
    }
    if (count == 0 || f > count) return std::nullopt;
    int64_t skip = (record - 1) * count + (f - 1);
    CsvFields all(data);
    // The loop runs skip + 1 times, so the last field read is the wanted one.
    while (skip-- >= 0)
        if (!all.next(value, lineEnd)) return std::nullopt;
    return fromStoredText(value);
}

std::optional<std::string> fill(const Placeholder& ph, const LabelFieldContext& ctx) {
    switch (ph.letter) {
    case 'c':
    case 'r': {
        auto nf = numberField(ph.params);
        if (!nf) return std::nullopt;
        int64_t n = ph.letter == 'c' ? ctx.creation : ctx.round;
        // A round counter starting at 0 starts at 1; a creation counter keeps 0. Example:
        // "{c3,1,2}" with creation 4 gives 1 + 3*2 = 7, shown as "007".
        int64_t start = ph.letter == 'r' && nf->start == 0 ? 1 : nf->start;
        return digits(start + (n - 1) * nf->inc, nf->len);
    }
    case 'd':
    case 't': {
        std::tm tm{};
        // Uses local time, and the fixed formats fit buf.
        if (!localtime_r(&ctx.now, &tm)) return std::nullopt;
        char buf[32];
        std::strftime(buf, sizeof buf, ph.letter == 'd' ? "%Y/%m/%d" : "%H:%M:%S", &tm);
        return std::string(buf);
    }
    case 'm':
        return mergeField(ph.params, ctx.creation, ctx.labelFolder);
    case 'e':
        return mergeField(ph.params, ctx.round, ctx.labelFolder);
    }
    return std::nullopt;
}

}  // namespace

std::string FillLabelFields(std::string_view text, const LabelFieldContext& ctx) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '{') {
            out += text[i++];
            continue;
        }
        auto ph = placeholderAt(text, i);
        auto value = ph ? fill(*ph, ctx) : std::nullopt;
        // Only the "{" is copied, so scanning resumes inside the text: "{{d}" gives "{" followed
        // by the date.
        if (!value) {
            out += text[i++];
            continue;
        }
        out += *value;
        i += ph->length;
    }
    return out;
}

// True when any c or r field has numeric-looking parameters that numberField still refuses, such
// as too many digits or values out of range.
bool hasOversizedField(std::string_view text) {
    for (size_t i = text.find('{'); i != std::string_view::npos; i = text.find('{', i + 1)) {
        auto ph = placeholderAt(text, i);
        if (ph && (ph->letter == 'c' || ph->letter == 'r')) {
            // Parameters that are not numbers leave the field as written: no damage. Numbers
            // too large to read are.
            auto p = splitParams(ph->params);
            bool numeric = true;
            // Only the first three parameters are checked, the ones numberField reads.
            for (size_t k = 0; k < 3 && k < p.size(); ++k) numeric = numeric && looksNumeric(p[k]);
            if (numeric && !numberField(ph->params)) return true;
        }
    }
    return false;
}

}  // namespace vardo::app
