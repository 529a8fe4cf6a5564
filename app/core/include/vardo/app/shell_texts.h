// Texts of the main window's status bar, Window and Help commands, and the version report.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardo::app {

inline constexpr std::string_view kMsgTrap = "Trap %1.%n%nPlease report this situation to the technical support.";
inline constexpr std::string_view kMsgEmptyJobList = "ジョブリストが空です。";
inline constexpr std::string_view kMsgFileNotFound = "ファイルが見つかりません";
inline constexpr std::string_view kBusySaving = "保存中...";

// Status bar panel 1.
enum class StatusLed { Idle, Running, Busy };
// Panel 2: "実行中ジョブ:%1" and, with jobs queued, ", 待機中ジョブ:%1"; empty when idle.
std::string runningJobsPanel(int running, int queued);
// Panel 3: "総ジョブ数:%1"; empty without jobs.
std::string openJobsPanel(int open);
StatusLed statusLed(int running, int queued, bool busyTextShown);

// One line of the version report.
struct VersionFile {
    std::string name;
    std::optional<std::array<int32_t, 4>> version;  // nullopt: the file is missing
    uint64_t size = 0;
};
// "#,###,##0 Bytes".
std::string formatByteCount(uint64_t bytes);
// The name, blanks, the version joined by ".", blanks and the size in parentheses; a missing
// file gives the name, " - " and "ファイルが見つかりません". Groups are separated by an empty line.
std::string versionReport(std::span<const std::vector<VersionFile>> groups);

// The 26 tips of the tip window.
std::span<const std::string_view> tipsOfTheDay();

}  // namespace vardo::app
