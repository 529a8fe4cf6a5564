// The drive support table: one row per supported drive model, keyed by INQUIRY vendor and
// product prefixes. Rows 0-9 are spare rows that the INI file beside the engine may fill.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qo {

// Type bits.
inline constexpr int32_t kTypeReadCd = 0x1;
inline constexpr int32_t kTypeWriteCdR = 0x2;
inline constexpr int32_t kTypeWriteCdRw = 0x4;
inline constexpr int32_t kTypeWriteDdcdR = 0x20;
inline constexpr int32_t kTypeWriteDdcdRw = 0x40;
inline constexpr int32_t kTypeReadDvdRom = 0x100;
inline constexpr int32_t kTypeWriteDvdR = 0x200;
inline constexpr int32_t kTypeWriteDvdRw = 0x400;
inline constexpr int32_t kTypeBit11 = 0x800;
inline constexpr int32_t kTypeBit12 = 0x1000;
inline constexpr int32_t kTypeWriteDvdRam = 0x10000;
inline constexpr int32_t kTypeSpare = 0xFF;

// Flags bits.
inline constexpr uint32_t kFlagBufeUnderrun = 0x1;
inline constexpr uint32_t kFlagVendorPageUnderrun = 0x2;
inline constexpr uint32_t kFlagCdText = 0x4;
inline constexpr uint32_t kFlagBattery = 0x8;
inline constexpr uint32_t kFlag10 = 0x10;

inline constexpr size_t kSpareRows = 10;

struct DriveTableRow {
    int32_t type = 0;
    int32_t driveClass = 0;
    std::array<char, 9> vendor{};
    std::array<char, 17> product{};
    std::array<int32_t, 8> writeSpeeds{};
    std::array<int32_t, 8> rewriteSpeeds{};
    int32_t maxReadSpeedCD = 0;
    std::array<int32_t, 4> writeSpeedsDVD{};
    std::array<int32_t, 4> rewriteSpeedsDVD{};
    int32_t maxReadSpeedDVD = 0;
    int32_t testRemember = 0;
    int32_t feedType = 0;
    int32_t busType = 0;
    uint8_t readCommand = 0;
    uint32_t bugs = 0;
    uint32_t flags = 0;

    std::string_view vendorText() const { return vendor.data(); }
    std::string_view productText() const { return product.data(); }
    // False when the text is longer than the column.
    bool setVendor(std::string_view v);
    bool setProduct(std::string_view p);
};

class DriveTable {
public:
    // The spare rows followed by the built-in rows.
    static DriveTable builtIn();

    // Rows up to the terminator (the first row whose Type is 0).
    std::span<const DriveTableRow> rows() const;
    // The first row whose vendor and product prefixes match the INQUIRY fields, ignoring case.
    const DriveTableRow* match(std::string_view vendorField, std::string_view productField) const;
    // The first built-in row (row 10 on) whose vendor and product begin with the given texts.
    const DriveTableRow* findBuiltIn(std::string_view vendor, std::string_view product) const;

    void setSpareRow(size_t index, const DriveTableRow& row);

private:
    std::vector<DriveTableRow> rows_;
};

// The result of reading the INI additions: complete rows for the spare slots, and, when a
// section was malformed, why (that section and every later one are left out).
struct IniAdditions {
    std::vector<std::pair<size_t, DriveTableRow>> rows;
    std::string error;
};
IniAdditions readIniAdditions(std::string_view iniText, const DriveTable& table);
// Applies the additions of the file; a file that cannot be read as INI text changes nothing.
// Returns what went wrong, or an empty text.
std::string applyIniFile(DriveTable& table, const std::filesystem::path& file);

// The process-wide table, with the additions of the INI file beside the engine loaded once.
const DriveTable& driveTable();
// The file the additions come from: the engine module's own path with ".ini" for its extension.
std::filesystem::path additionsFile();
// Replaces the process-wide table (tests).
void replaceDriveTable(DriveTable table);

// Prefix comparison ignoring ASCII case over the length of `prefix`.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);

}  // namespace qo
