/*
 * Builds the drive support table and holds one process-wide copy of it. builtIn() puts the ten
 * spare placeholder rows first, then every row of builtin_rows.inc, then a type-0 row where rows()
 * stops. driveTable() builds that table once under call_once and overlays its spare slots with the
 * rows read from the INI file that additionsFile() names; any problem goes to stderr. match()
 * scans spare rows before built-in ones and takes the first hit, so a filled spare row wins over a
 * built-in row with the same prefixes.
 */
#include "identify/drive_table.h"

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

#include "vardo/base/atomic_file.h"

namespace qo {
namespace {

// Mirrors DriveTableRow column for column but with plain C strings, so builtin_rows.inc can be
// written as aggregate initializers.
struct BuiltInRow {
    int32_t type;
    int32_t driveClass;
    const char* vendor;
    const char* product;
    std::array<int32_t, 8> writeSpeeds;
    std::array<int32_t, 8> rewriteSpeeds;
    int32_t maxReadSpeedCD;
    std::array<int32_t, 4> writeSpeedsDVD;
    std::array<int32_t, 4> rewriteSpeedsDVD;
    int32_t maxReadSpeedDVD;
    int32_t testRemember;
    int32_t feedType;
    int32_t busType;
    uint8_t readCommand;
    uint32_t bugs;
    uint32_t flags;
};

const BuiltInRow kBuiltInRows[] = {
// The speed lists are braced lists, so the columns pass through as one variadic argument.
#define QO_DRIVE_ROW(...) {__VA_ARGS__},
#include "identify/builtin_rows.inc"
#undef QO_DRIVE_ROW
};

// One product name per spare slot; the bound is kSpareRows, so the names must stay in step with
// the slot count.
constexpr const char* kSpareProducts[kSpareRows] = {"VARDO",   "BISTRAL", "SPARE01", "SPARE02", "SPARE03",
                                                    "SPARE04", "SPARE05", "SPARE06", "SPARE07", "SPARE08"};

// The texts go through the setters, so a vendor or product too long for its column is dropped and
// the field stays all NUL.
DriveTableRow toRow(const BuiltInRow& b) {
    DriveTableRow r;
    r.type = b.type;
    r.driveClass = b.driveClass;
    r.setVendor(b.vendor);
    r.setProduct(b.product);
    r.writeSpeeds = b.writeSpeeds;
    r.rewriteSpeeds = b.rewriteSpeeds;
    r.maxReadSpeedCD = b.maxReadSpeedCD;
    r.writeSpeedsDVD = b.writeSpeedsDVD;
    r.rewriteSpeedsDVD = b.rewriteSpeedsDVD;
    r.maxReadSpeedDVD = b.maxReadSpeedDVD;
    r.testRemember = b.testRemember;
    r.feedType = b.feedType;
    r.busType = b.busType;
    r.readCommand = b.readCommand;
    r.bugs = b.bugs;
    r.flags = b.flags;
    return r;
}

template <size_t N>
bool setText(std::array<char, N>& field, std::string_view text) {
    // Leaves room for a terminating NUL: an 8-character vendor fits the 9-byte column, while a
    // 9-character one is refused and the field is left untouched.
    if (text.size() >= N) return false;
    field.fill('\0');
    std::copy(text.begin(), text.end(), field.begin());
    return true;
}

// The once_flag guards the first load, so the INI file is read at most once per process.
struct ProcessTable {
    std::once_flag loaded;
    DriveTable table;
};

ProcessTable& processTable() {
    static ProcessTable t;
    return t;
}

}  // namespace

bool DriveTableRow::setVendor(std::string_view v) { return setText(vendor, v); }
bool DriveTableRow::setProduct(std::string_view p) { return setText(product, p); }

// Only ASCII A-Z are folded. An empty prefix matches any text.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i])) return false;
    return true;
}

DriveTable DriveTable::builtIn() {
    DriveTable t;
    // Room for the spares, every built-in row and the terminator, so the pushes below do not
    // reallocate.
    t.rows_.reserve(kSpareRows + std::size(kBuiltInRows) + 1);
    for (const char* product : kSpareProducts) {
        DriveTableRow spare;
        spare.type = kTypeSpare;
        spare.setVendor("QUELTO");
        spare.setProduct(product);
        t.rows_.push_back(spare);
    }
    for (const BuiltInRow& b : kBuiltInRows) t.rows_.push_back(toRow(b));
    // Type 0 is where rows() stops; a row pushed after this would never be seen.
    t.rows_.push_back(DriveTableRow{});  // terminator
    return t;
}

std::span<const DriveTableRow> DriveTable::rows() const {
    // Stops at the first type-0 row. If there is none, the span covers the whole vector.
    auto end = std::find_if(rows_.begin(), rows_.end(), [](const DriveTableRow& r) { return r.type == 0; });
    return {rows_.data(), static_cast<size_t>(end - rows_.begin())};
}

const DriveTableRow* DriveTable::match(std::string_view vendorField, std::string_view productField) const {
    // Here the row texts are the prefixes: an INQUIRY vendor field "ABC" padded with spaces
    // matches a row vendor "ABC". Spare rows come first, so a filled spare row wins.
    for (const DriveTableRow& r : rows())
        if (startsWithIgnoringCase(vendorField, r.vendorText()) && startsWithIgnoringCase(productField, r.productText()))
            return &r;
    return nullptr;
}

// The opposite direction from match(): the given texts are the prefixes, and rows 0-9 are skipped.
// The INI reader uses this for AsVendor/AsProduct.
const DriveTableRow* DriveTable::findBuiltIn(std::string_view vendor, std::string_view product) const {
    auto all = rows();
    for (size_t i = kSpareRows; i < all.size(); ++i)
        if (startsWithIgnoringCase(all[i].vendorText(), vendor) && startsWithIgnoringCase(all[i].productText(), product))
            return &all[i];
    return nullptr;
}

void DriveTable::setSpareRow(size_t index, const DriveTableRow& row) {
    // An index past the spare rows, or past the vector, is ignored without any report.
    if (index < kSpareRows && index < rows_.size()) rows_[index] = row;
}

std::string applyIniFile(DriveTable& table, const std::filesystem::path& file) {
    std::error_code ec;
    // A missing file, or one whose existence cannot be checked, is not an error and gives an empty
    // text.
    if (!std::filesystem::exists(file, ec)) return {};
    std::string error;
    auto bytes = vardo::readWholeFile(file, 1 << 20, &error);
    if (!bytes) return file.string() + ": " + error;
    std::string text(bytes->begin(), bytes->end());
    IniAdditions add = readIniAdditions(text, table);
    // Rows read before a malformed section are still applied; the error text then gets the file
    // name in front.
    for (const auto& [slot, row] : add.rows) table.setSpareRow(slot, row);
    return add.error.empty() ? std::string() : file.string() + ": " + add.error;
}

std::filesystem::path additionsFile() {
    Dl_info info{};
    // dladdr on one of this module's own functions gives the path of the shared object it was
    // loaded from. An empty path when that fails makes applyIniFile find no file.
    if (!dladdr(reinterpret_cast<void*>(&additionsFile), &info) || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot before the last slash belongs to a directory, so ".ini" is appended: "/x.d/libqo"
    // becomes "/x.d/libqo.ini", while "/x/libqo.so" becomes "/x/libqo.ini".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".ini";
    return path.substr(0, dot) + ".ini";
}

const DriveTable& driveTable() {
    ProcessTable& p = processTable();
    std::call_once(p.loaded, [&p] {
        p.table = DriveTable::builtIn();
        std::string problem = applyIniFile(p.table, additionsFile());
        // The engine has no log of its own; an operator who wrote the file needs to know.
        if (!problem.empty()) std::fprintf(stderr, "Qo: drive table additions: %s\n", problem.c_str());
    });
    return p.table;
}

void replaceDriveTable(DriveTable table) {
    ProcessTable& p = processTable();
    // Uses up the once_flag with an empty load, so a later driveTable() neither rebuilds the table
    // nor applies the INI file over the replacement.
    std::call_once(p.loaded, [] {});
    p.table = std::move(table);
}

}  // namespace qo
