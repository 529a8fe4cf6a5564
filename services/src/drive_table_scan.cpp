/*
 * Scans raw bytes for a table of fixed-size rows marked by kMarker and turns each row into a
 * "vendor,product,value" line. The distance between the first two markers is taken as the row
 * length. Rows are then read at that step, starting two rows past the first marker. Reading stops
 * when a field holds non-printable bytes, when the vendor is empty, when the data runs out, or
 * after kMaxRows rows. Each value is the signed 32-bit little-endian number in the 4 bytes just
 * before the row's vendor field. The lines are sorted without regard to case.
 */
#include "drive_table_scan.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "vardo/base/le_record.h"

namespace qosub {
namespace {

constexpr std::string_view kMarker = "QUELTO";
constexpr size_t kVendorField = 9;    // 8 characters and a NUL
constexpr size_t kProductField = 17;  // 16 characters and a NUL
constexpr size_t kMaxRows = 1000;
constexpr size_t kMaxRowLength = 4096;

// Returns the offset of the next marker at or after from, or npos; from must not exceed the size,
// and callers pass 0 or one past a found marker.
size_t findMarker(std::span<const uint8_t> bytes, size_t from) {
    auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), kMarker.begin(),
                          kMarker.end());
    return it == bytes.end() ? std::string_view::npos : static_cast<size_t>(it - bytes.begin());
}

// The text of a field up to its NUL; nullopt when it holds anything but printable ASCII,
// which is where the table has ended.
std::optional<std::string> fieldText(std::span<const uint8_t> field) {
    std::string out;
    for (uint8_t b : field) {
        if (b == 0) break;
        if (b < 0x20 || b > 0x7E) return std::nullopt;
        out += static_cast<char>(b);
    }
    return out;
}

bool lessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Characters go to tolower as unsigned char, since passing a negative char is undefined.
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::vector<std::string> scanDriveTable(std::span<const uint8_t> bytes) {
    std::vector<std::string> lines;
    size_t first = findMarker(bytes, 0);
    if (first == std::string_view::npos || first < 4) return lines;
    size_t second = findMarker(bytes, first + 1);
    if (second == std::string_view::npos) return lines;
    size_t rowLength = second - first;
    // A row must hold both fields (26 bytes) and be at most 4096 bytes, so a far-off second marker
    // is not taken as a row length.
    if (rowLength < kVendorField + kProductField || rowLength > kMaxRowLength) return lines;
    for (size_t row = 0; row < kMaxRows; ++row) {
        // Markers at 100 and 164 give 64-byte rows, so row 0 reads its vendor at 228, row 1 at
        // 292, and so on.
        size_t vendorAt = first + (row + 2) * rowLength;
        if (vendorAt + kVendorField + kProductField > bytes.size()) break;
        auto vendor = fieldText(bytes.subspan(vendorAt, kVendorField));
        auto product = fieldText(bytes.subspan(vendorAt + kVendorField, kProductField));
        // Any bad field or an empty vendor ends the table; rows after it are never looked at.
        if (!vendor || !product || vendor->empty()) break;
        // A row whose vendor is the marker again is skipped rather than ending the scan.
        if (*vendor == kMarker) continue;
        int32_t value = static_cast<int32_t>(vardo::loadLe32(bytes.data() + vendorAt - 4));
        // A vendor that starts with a space is listed as "[no brand]".
        std::string brand = vendor->front() == ' ' ? "[no brand]" : *vendor;
        lines.push_back(brand + "," + *product + "," + std::to_string(value));
    }
    std::sort(lines.begin(), lines.end(), lessNoCase);
    return lines;
}

}  // namespace qosub
