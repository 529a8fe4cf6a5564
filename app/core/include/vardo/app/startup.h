// Start-up, engine bring-up, rescan and shutdown of the program, with every step that
// touches a window or the operator behind StartHooks so that the order and the branches
// run headless.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vardo/app/drive_manager.h"
#include "vardo/app/product_config.h"

namespace vardo::app {

class Prompter;

// --- Command line -----------------------------------------------------------------------

struct CommandLineAction {
    enum Kind { None, EndAtOnce, LoadWorkspace, NewVideoCd, OpenLabel, OpenJob, Ignored, OpenImage };
    Kind kind = None;
    int workspace = 0;
    std::string path;
    bool operator==(const CommandLineAction&) const = default;
};
// The program's arguments as one command line.
std::string joinCommandLine(std::span<const std::string_view> args);
CommandLineAction parseCommandLine(std::string_view commandLine);

// --- Engine bring-up --------------------------------------------------------------------

inline constexpr int32_t kTransportHelper = 2;
inline constexpr int32_t kTransportAspi = 3;
inline constexpr int32_t kTransportPassThrough = 86;

inline constexpr std::string_view kMsgNoTransport =
    "QoHelperサービスとWinASPIが正常にロードされませんでした。書き込みを行うためにはどちらかが必要です。アプリケーションを再インストールしてください。";
inline constexpr std::string_view kMsgEngineNotLoaded =
    "Qoエンジンが正常にロードされませんでした。一部の必要なDLLが存在しないか破損している可能性があります。アプリケーションを再インストールしてください。";
inline constexpr std::string_view kMsgAspiNotice =
    "QoHelperサービスがロードされませんでした。QoHelperが削除されているか、WinASPIで作業することを選択したか、またはアプリケーションインストール後のコンピュータの再起動が行われていない可能性があります。WinASPIを使用する場合は、自動挿入通知をオフにしてCD作成中にドライブにアクセスしないようにしてください。";

std::string_view transportName(int32_t transport);

struct BringUpOptions {
    bool interactive = false;      // a rescan: texts go to the busy text
    bool diagnosticStart = false;  // no pauses, no "no recorder" message
    bool capsLock = false;         // start on the pass-through (or ASPI) transport
    bool ntFamily = true;          // 9x systems fall back to ASPI
};

// Shows progress texts and pauses while dispatching events.
struct BringUpUi {
    std::function<void(std::string_view)> showProgress;  // splash text or busy text
    std::function<void()> clearBusyText;
    std::function<void(int ms)> pause;
};

struct EngineState {
    int32_t transport = 0;
    int32_t mainContext = 0;
    DriveList drives;
};

// BringUpEngine: transport with fall-backs, bus scan, main context, drive list. nullopt on
// failure after the operator was told (the engine is ended again when it was started).
std::optional<EngineState> bringUpEngine(DriveEngine& engine, const BringUpOptions& options, Prompter& prompter,
                                         const BringUpUi& ui);

// Text of event 101: title, build, system, transport.
std::string startEventText(const ProductConfiguration& config, std::string_view systemDescription, int32_t transport);
// The running system as the start event names it.
std::string systemDescription();

// --- Installed libraries ---------------------------------------------------------------

inline constexpr std::string_view kMsgQoSubMissing =
    "The QoSub.dll support file does not appear installed on this computer. Please re-install the application.";
inline constexpr std::string_view kMsgEngineIncomplete =
    "The Qo Engine does not appear installed or complete on this computer. Please re-install the application.";
// The engine libraries beside the program (the utility library is linked in, so only the
// three that the engine loads can be missing). Empty when all are there, else the message.
std::string checkInstalledLibraries(const std::filesystem::path& programFolder);

// --- Rescan -----------------------------------------------------------------------------

struct RescanHooks {
    std::function<int()> openJobs;
    std::function<void()> closeAllJobWindows;
    std::function<void()> freeMainContextAndEndEngine;
    std::function<void()> clearDrivePane;
    std::function<std::optional<EngineState>()> bringUpEngine;  // interactive
    std::function<void(const EngineState&)> fillDrivePane;
    std::function<void()> closeMainWindow;
};
enum class RescanOutcome { Done, GivenUp, EngineLost };
// Tools "バスの再スキャン(&S)": open jobs are closed first (or the rescan is given up), the
// engine is brought up again; when that fails the program closes.
RescanOutcome rescanBus(const RescanHooks& hooks, Prompter& prompter);

// --- Start sequence ---------------------------------------------------------------------

inline constexpr std::string_view kMsgRobotNotLoaded = "ロボットモジュールがロードしませんでした。接続をチェックしてください。";
inline constexpr std::string_view kRobotConnectedText = "ロボットモジュールに接続しています";

// Every step of the start that needs the program's windows, files or libraries.
class StartHooks {
public:
    virtual ~StartHooks() = default;
    // Becomes the single instance; false when another instance took the command line.
    virtual bool becomeSingleInstance(std::string_view commandLine) = 0;
    virtual void loadSettingsAndCountStart() = 0;
    virtual void showSplash(std::string_view text) = 0;
    virtual void closeSplash() = 0;
    virtual void loadLog() = 0;
    virtual void createJobTables() = 0;
    virtual void deleteLeftoverTempFiles() = 0;
    virtual void registerDocumentTypes() = 0;
    virtual std::optional<EngineState> bringUpEngine() = 0;
    virtual void logEvent(int32_t code, std::string_view text) = 0;
    virtual void pause(int ms) = 0;
    // Robot controller: present beside the program, and the connection attempt.
    virtual bool robotLibraryPresent() = 0;
    virtual bool connectRobot(std::string& robotName) = 0;
    virtual void showRobotControls(bool connected) = 0;
    virtual void endEngine() = 0;  // frees the main context and ends the engine
    virtual void fillDrivePane() = 0;
    virtual void fillStatusBar() = 0;
    virtual bool showStarterOption() = 0;
    virtual bool showTipsOption() = 0;
    virtual void showMainWindow() = 0;
    virtual void act(const CommandLineAction& action) = 0;
    virtual int openJobCount() = 0;
    virtual void showTips() = 0;
    virtual void showStarter() = 0;
    virtual void restoreWindowProcedures() = 0;
};

enum class StartOutcome { Running, HandedToFirstInstance, EndedAtOnce, Failed, EndedByRobotChoice };

struct StartOptions {
    bool diagnosticStart = false;
};

// StartProgram from the single-instance check to the starter.
StartOutcome startProgram(const ProductConfiguration& config, std::string_view commandLine, const StartOptions& options,
                          StartHooks& hooks, Prompter& prompter);

// --- Shutdown ---------------------------------------------------------------------------

inline constexpr std::string_view kMsgStopJobsFirst = "この操作の前に実行中のジョブを停止してください。";
inline constexpr std::string_view kMsgCloseJobsForRescan = "この動作の前にジョブを閉じる必要があります。今ジョブを閉じますか?";

class ShutdownHooks {
public:
    virtual ~ShutdownHooks() = default;
    virtual bool busy() = 0;
    virtual void beep(int hz, int ms) = 0;
    virtual int runningOrQueuedJobs() = 0;
    virtual int openJobs() = 0;
    virtual void closeAllJobWindows() = 0;
    virtual void logEvent(int32_t code, std::string_view text) = 0;
    virtual void pause(int ms) = 0;
    // The close steps, called in this order.
    virtual void restoreWindowProcedure() = 0;
    virtual void storeWindowState() = 0;
    virtual bool robotConnected() = 0;
    virtual void endRobotAndStoreState() = 0;
    virtual void storePaneLayout() = 0;
    virtual void saveSettings() = 0;
    virtual void closeLogWindowAndSaveLog() = 0;
    virtual void runPendingAutorunShield() = 0;
    virtual void freeMainContext() = 0;
    virtual void endEngine() = 0;
};

// Query-close of the main window: false refuses the close.
bool queryClose(const ProductConfiguration& config, bool diagnosticStart, ShutdownHooks& hooks, Prompter& prompter);
// Close of the main window: everything given back in order.
void closeProgram(ShutdownHooks& hooks);

}  // namespace vardo::app
