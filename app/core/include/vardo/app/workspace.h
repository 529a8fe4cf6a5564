// Workspaces (sets of open job files with their window places), the recent job list and
// the temporary files that belong to job slots.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardo::app {

class Prompter;

inline constexpr int kWorkspaceCount = 8;
inline constexpr int kRecentJobCount = 8;

inline constexpr std::string_view kMsgWorkspaceExists = "ワークスペース%1は既に存在しています。現行のワークスペースで上書きしますか?";
inline constexpr std::string_view kMsgWorkspaceEmpty = "ワークスペース%1はまだ保存されていません。";
inline constexpr std::string_view kMsgWorkspacePartlyLoaded =
    "ファイルが見つからないか無効なため、1つまたは複数のジョブがロードされませんでした。";

struct WorkspaceJob {
    int slot = 0;
    std::string path;
    int32_t state = 0;  // 0 normal, 1 minimised, 2 maximised
    int32_t left = 0, top = 0, width = 0, height = 0;
    bool operator==(const WorkspaceJob&) const = default;
};

struct Workspace {
    int activeSlot = 0;
    std::vector<WorkspaceJob> jobs;
    bool operator==(const Workspace&) const = default;
};

// The stored text: header "count,active", then two lines per job, each ended by CR LF.
std::string workspaceText(const Workspace& ws);
// nullopt for text that is not a workspace (`error` says why). The header's count is kept
// as `expected`, for the partly-loaded message.
std::optional<Workspace> parseWorkspace(std::string_view text, int* expected = nullptr, std::string* error = nullptr);

struct WorkspaceLoad {
    int opened = 0;
    int activeSlot = 0;  // 0 when its job did not open
    std::string message;  // what to tell the operator, or empty
};
// Opens each job of workspace `n` through `open` (path, slot, state, position; returns the
// slot it used, or 0). An empty workspace or one that opened fewer jobs says so.
WorkspaceLoad loadWorkspace(int n, std::string_view text,
                            const std::function<int(const WorkspaceJob&)>& open);

// Save workspace n: asks before replacing a saved workspace (No preselected), has every
// never-saved job saved first through `saveAs` (slot; false when it stayed unsaved), and
// gives the text to store; nullopt when the operator declined or a job stayed unsaved.
// `jobs` are the open jobs in slot order with their normal window places; `neverSaved`
// tells which of them still need a file.
std::optional<std::string> saveWorkspace(int n, std::string_view existing, int activeSlot, std::vector<WorkspaceJob> jobs,
                                         const std::function<bool(int slot)>& neverSaved,
                                         const std::function<bool(int slot, std::string& path)>& saveAs,
                                         Prompter& prompter);

// Menu item of workspace i (1-8): "&i", with " *" when it is not empty.
std::string workspaceMenuText(int i, bool saved);

// The recent job files, most recent first.
using RecentJobs = std::array<std::string, kRecentJobCount>;
// Puts `path` first: an entry already present swaps places with the first (case-insensitive),
// a new one pushes the others down and the last drops out.
void addRecentJob(RecentJobs& list, std::string_view path);
// "&i  path" for each non-empty entry.
std::vector<std::string> recentJobMenuTexts(const RecentJobs& list);

// --- Temporary files of job slots -------------------------------------------------------

enum class TempKind { Catalog, Cache, CopyImage, VideoTrack, AudioTrack, FolderProbe, StreamImage };
// "~QoJ<slot><suffix>.tmp" in `folder`; `track` numbers VideoCD and audio tracks.
std::filesystem::path jobTempFile(const std::filesystem::path& folder, int slot, TempKind kind, int track = 0);
// True when `name` is a temporary file of `slot` exactly (slot 1 never matches slot 12's).
bool isJobTempFileOf(std::string_view name, int slot);
// Deletes the slot's temporary files; returns how many.
int deleteJobTempFiles(const std::filesystem::path& folder, int slot);
// Deletes every "~Qo*.tmp" regular file left in the folder by an earlier run.
int deleteLeftoverTempFiles(const std::filesystem::path& folder);

}  // namespace vardo::app
