// The logic of the small drive windows: the disc picture's styles and geometry, the
// supported-drives list, the battery window and the confirmation before writing.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vardo/app/event_log.h"  // Rgb

namespace vardo::app {

struct QoBindings;

// --- Disc picture -----------------------------------------------------------------------

struct DiscStyle {
    bool face = false;       // drawn in the system's button face, no colours of its own
    Rgb disc{}, written{};
    std::string label;       // lines joined by "\n"
    int64_t capacity = 0;    // sectors of 2 KB, 0 for none
};
// The style of a medium code (0 no disc, -1 drive busy); `speed` 0 for none.
DiscStyle discStyle(int32_t medium, int32_t speed);

// Radii in twips of a picture of `width` × `height` twips.
struct DiscGeometry {
    int outer = 0, hub = 0, inner = 0, hole = 0;
    std::optional<int> written;  // the written ring's radius when written sectors are above 0
    bool solid = true;           // solid lines with a medium, dotted without
    bool stackingRing = false;
};
DiscGeometry discGeometry(int width, int height, int32_t medium, int64_t writtenSectors);

// --- Supported drives -------------------------------------------------------------------

inline constexpr std::array<const char*, 15> kSupportColumns = {
    "Brand", "Model", "Type", "Class", "CD Max Read", "CD-R", "CD-RW", "DVD Max Read",
    "DVD-R", "DVD-RW", "NTO", "Bus", "Read", "Bugs", "Flags"};

struct SupportRow {
    std::array<std::string, 15> columns;
    std::string vendor, product;  // raw, for the status bar and the search
    int32_t bus = 0;
};

// Rows 0 to 10000 of the engine's table up to its first answer other than 1, spare rows
// (Type 255) left out.
std::vector<SupportRow> supportedDrives(const QoBindings& qo);
// The status bar's description of a row (brand and model in hexadecimal).
std::string supportRowHex(const SupportRow& row);
// The next row from `start` (wrapping) whose brand or model holds `text`, case-blind.
std::optional<size_t> findSupportRow(const std::vector<SupportRow>& rows, size_t start, std::string_view text);
std::string copyShort(const std::vector<SupportRow>& rows);
std::string copyLong(const std::vector<SupportRow>& rows);
inline constexpr const char* kSupportTotal = "Total number of supported drives: %1";

// --- Battery ----------------------------------------------------------------------------

struct BatteryView {
    bool known = false;
    std::string remaining;   // "残り約 %1 分"
    int image = 0;           // 1-5
    bool charging = false;   // the charging image (mains)
    Rgb bar{128, 192, 255};
    int level = 0;           // 1-100 when known
    std::string source;      // "AC", "NiCD", "DryCell", "Bus"
    bool chargingFlag = false;
};
// From Qo_GetBatteryStatus: its result and the values (minimum seconds, level, remaining
// seconds, source, charging flag).
BatteryView batteryView(int32_t result, int32_t minimumSeconds, int32_t level, int32_t remainingSeconds, int32_t source,
                        int32_t chargingFlag);

// --- Confirmation before writing --------------------------------------------------------

// "BURN-Proof" / "JustLink" in parentheses, or "".
std::string underrunText(int32_t protectionOption, int recorderCount, int32_t firstRecorderProtection);
// Minutes ":" two-digit seconds of an estimate in seconds.
std::string durationText(int64_t seconds);
// The OK button's caption during the countdown ("作成 (5)").
std::string countdownCaption(std::string_view caption, int remaining);

}  // namespace vardo::app
