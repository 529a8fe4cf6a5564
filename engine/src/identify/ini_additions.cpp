// The "ADD%02d" sections of the INI file beside the engine, read into spare rows.
#include <charconv>
#include <cstdio>
#include <optional>

#include "identify/drive_table.h"
#include "vardo/base/ini.h"

namespace qo {
namespace {

// A vendor text of exactly this value becomes a single space, since an empty value counts as
// absent and could not express a blank vendor.
constexpr std::string_view kNoBrand = "no brand";

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<int64_t> parseNumber(std::string_view s, int base) {
    s = trim(s);
    // Hex values may carry a 0x prefix, which from_chars itself does not accept.
    if (base == 16 && (s.starts_with("0x") || s.starts_with("0X"))) s.remove_prefix(2);
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // The whole trimmed text must be consumed, so "12abc" and "" are refused; a value out of int64
    // range fails through ec.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// Reads one section; an empty error means the row is complete.
class SectionReader {
public:
    explicit SectionReader(const vardo::IniSection& s) : section_(s) {}

    std::string error;

    // A whitespace-only value counts as missing, which lets such a key fall back to its default.
    std::optional<std::string> text(std::string_view key) const {
        auto v = section_.get(key);
        if (!v || trim(*v).empty()) return std::nullopt;
        return std::string(trim(*v));
    }

    template <class T>
    void number(std::string_view key, T& out, std::optional<T> fallback, int base = 10) {
        // Once an error is recorded, every later call does nothing, so only the first problem in a
        // section is reported.
        if (!error.empty()) return;
        auto v = text(key);
        if (!v) {
            if (fallback) {
                out = *fallback;
                return;
            }
            error = std::string(key) + " is missing";
            return;
        }
        auto n = parseNumber(*v, base);
        // Negative values are refused. Hex values may use all 32 bits, such as Flags 0xFFFFFFFF,
        // while decimal ones stop at INT32_MAX.
        if (!n || *n < 0 || *n > int64_t(UINT32_MAX) || (base == 10 && *n > INT32_MAX)) {
            error = std::string(key) + " is not a valid number: \"" + *v + "\"";
            return;
        }
        out = static_cast<T>(*n);
    }

    template <size_t N>
    void speeds(std::string_view key, std::array<int32_t, N>& out, size_t required) {
        if (!error.empty()) return;
        // The list is cleared first, so a missing optional key leaves every slot 0.
        out.fill(0);
        auto v = text(key);
        if (!v) {
            if (required > 0) error = std::string(key) + " is missing";
            return;
        }
        size_t count = 0;
        std::string_view rest = *v;
        // Speeds are separated by spaces or tabs, and each must be 0-1000. A 0 is stored as given,
        // so "48 0 24" ends the list after 48 when copySpeedList reads it.
        while (!(rest = trim(rest)).empty()) {
            auto cut = rest.find_first_of(" \t");
            auto n = parseNumber(rest.substr(0, cut), 10);
            if (!n || *n < 0 || *n > 1000) {
                error = std::string(key) + " is not a list of speeds: \"" + *v + "\"";
                return;
            }
            // Exactly N values are still accepted and leave no 0 in the row; copySpeedList stops
            // at N in that case.
            if (count == N) {
                error = std::string(key) + " has more than " + std::to_string(N) + " speeds";
                return;
            }
            out[count++] = static_cast<int32_t>(*n);
            rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut);
        }
        if (count < required)
            error = std::string(key) + " needs at least " + std::to_string(required) + " speed" +
                    (required > 1 ? "s" : "");
    }

private:
    const vardo::IniSection& section_;
};

std::string brand(std::string v) { return v == kNoBrand ? std::string(" ") : v; }

// Type and Class have no default and must be present. WriteSpeed needs 2 speeds and ReWriteSpeed
// needs 1. ReadCommand, Bugs and Flags are read as hex.
void readColumns(SectionReader& r, DriveTableRow& row) {
    r.number<int32_t>("Type", row.type, std::nullopt);
    r.number<int32_t>("Class", row.driveClass, std::nullopt);
    r.number<int32_t>("MaxReadSpeedCD", row.maxReadSpeedCD, 0);
    r.speeds("WriteSpeed", row.writeSpeeds, 2);
    r.speeds("ReWriteSpeed", row.rewriteSpeeds, 1);
    r.number<int32_t>("MaxReadSpeedDVD", row.maxReadSpeedDVD, 0);
    r.speeds("WriteSpeedDVD", row.writeSpeedsDVD, 0);
    r.speeds("ReWriteSpeedDVD", row.rewriteSpeedsDVD, 0);
    r.number<int32_t>("TestRemember", row.testRemember, 1);
    r.number<int32_t>("FeedType", row.feedType, 50);
    r.number<int32_t>("BusType", row.busType, 25);
    uint32_t readCommand = 0xBE;
    r.number<uint32_t>("ReadCommand", readCommand, 0xBEu, 16);
    // The hex reader allows up to 0xFFFFFFFF, so the value is narrowed to one byte only after this
    // check.
    if (r.error.empty() && readCommand > 0xFF) r.error = "ReadCommand is not an operation code";
    row.readCommand = static_cast<uint8_t>(readCommand);
    r.number<uint32_t>("Bugs", row.bugs, 0u, 16);
    r.number<uint32_t>("Flags", row.flags, 0u, 16);
    // Type 0 would end the table at this row and hide every built-in row after it.
    if (r.error.empty() && row.type == 0) r.error = "Type must not be 0";
}

}  // namespace

IniAdditions readIniAdditions(std::string_view iniText, const DriveTable& table) {
    IniAdditions out;
    std::string parseError;
    auto ini = vardo::parseIni(iniText, &parseError);
    if (!ini) {
        out.error = "not an INI file: " + parseError;
        return out;
    }
    // Sections are looked up in order, ADD01 to ADD10. The first one that is missing, or lacks
    // Vendor or Product, ends the scan, so a gap hides every later section.
    for (size_t n = 1; n <= kSpareRows; ++n) {
        char name[8];
        // %02zu gives ADD01 to ADD10: five characters and a NUL fit in eight bytes.
        std::snprintf(name, sizeof name, "ADD%02zu", n);
        const vardo::IniSection* section = ini->find(name);
        if (!section) break;
        SectionReader r(*section);
        auto vendor = r.text("Vendor");
        auto product = r.text("Product");
        if (!vendor || !product) break;

        DriveTableRow row;
        auto asVendor = r.text("AsVendor");
        auto asProduct = r.text("AsProduct");
        // With both keys present, the row copies the first built-in row whose texts begin with
        // them, and the section's other columns are not read. With only one of the two, the
        // columns are read instead.
        if (asVendor && asProduct) {
            const DriveTableRow* model = table.findBuiltIn(brand(*asVendor), *asProduct);
            if (!model) continue;  // no such model: this spare row stays as it was
            row = *model;
        } else {
            readColumns(r, row);
        }
        // Vendor and Product overwrite the copied or read texts, so the match keys always come
        // from the section itself.
        if (r.error.empty() && !row.setVendor(brand(*vendor))) r.error = "Vendor is longer than 8 characters";
        if (r.error.empty() && !row.setProduct(*product)) r.error = "Product is longer than 16 characters";
        if (!r.error.empty()) {
            out.error = std::string("section ") + name + ": " + r.error + "; this section and the ones after it are ignored";
            break;
        }
        // Section ADDnn fills spare slot nn-1; for example, ADD01 fills row 0.
        out.rows.emplace_back(n - 1, row);
    }
    return out;
}

}  // namespace qo
