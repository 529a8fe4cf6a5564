/*
 * Runs start-up and shutdown as fixed sequences of calls on hook objects and a Prompter. It parses
 * the command line into an action, brings up the drive engine with a transport fallback, and
 * orders the start steps from single-instance claim to the first window. It also decides whether
 * closing may go ahead and what is saved on the way out. The hooks do the window, settings and
 * engine work, while the order and the conditions between steps live here.
 */
#include "vardo/app/startup.h"

#include <sys/utsname.h>

#include <cctype>
#include <cstdio>

#include "vardo/app/prompter.h"
#include "vardo/base/format_message.h"

namespace vardo::app {

namespace {

// Compares byte by byte with tolower on unsigned char, so non-ASCII bytes never reach tolower as
// negative values. An empty suffix always matches.
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}

// Applies the suffix check to a slice exactly as long as the prefix, which makes it a prefix
// check.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && endsWithNoCase(s.substr(0, prefix.size()), prefix);
}

// The number after "/W": blanks before it are skipped and it ends at the first non-digit,
// as the start-up always read it.
int leadingNumber(std::string_view s) {
    // For example, " 3x" gives 3 and an empty or non-digit text gives 0. Digits stop being taken
    // once the value reaches 1000000, so "12345678" gives 1234567 and never overflows int; the
    // caller then rejects it as out of range.
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    long v = 0;
    bool any = false;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && v < 1000000; ++i) {
        v = v * 10 + (s[i] - '0');
        any = true;
    }
    return any ? int(v) : 0;
}

// A diagnostic start skips the pauses, and a missing pause hook means none at all.
void pauseUnlessDiagnostic(const std::function<void(int)>& pause, bool diagnostic, int ms) {
    if (!diagnostic && pause) pause(ms);
}

}  // namespace

// Arguments are joined with one space between them and no quoting. An argument that contains
// spaces cannot be told apart later.
std::string joinCommandLine(std::span<const std::string_view> args) {
    std::string out;
    for (auto a : args) {
        if (!out.empty()) out += ' ';
        out += a;
    }
    return out;
}

// Rules are tried in order: empty, ".", workspace switch, video switch, label and image
// extensions, and finally any non-switch text as a job. So "/W3" and "/w 3" load workspace 3,
// "/W9" is Ignored, and "/work/a.qoj" opens a job. The extension checks do not look at isSwitch,
// so they come before the job rule.
CommandLineAction parseCommandLine(std::string_view line) {
    CommandLineAction a;
    if (line.empty()) return a;
    if (line == ".") return {CommandLineAction::EndAtOnce, 0, ""};
    std::string s(line);
    // Only one pair of surrounding quotes is removed, and only when both the first and last
    // characters are quotes.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    // Linux paths begin with "/" too: a switch is a word without a second "/", anything
    // longer is a path ("/work/a.qoj" is a job file, not "/W").
    const bool isSwitch = !s.empty() && s[0] == '/' && s.find('/', 1) == std::string::npos;
    if (isSwitch && startsWithNoCase(s, "/W")) {
        int n = leadingNumber(std::string_view(s).substr(2));
        if (n >= 1 && n <= 8) return {CommandLineAction::LoadWorkspace, n, ""};
        return {CommandLineAction::Ignored, 0, ""};
    }
    if (isSwitch && startsWithNoCase(s, "/V")) return {CommandLineAction::NewVideoCd, 0, ""};
    if (endsWithNoCase(s, ".qof")) return {CommandLineAction::OpenLabel, 0, s};
    // A global image opened from a file manager becomes a new image job that writes it.
    if (endsWithNoCase(s, ".gi")) return {CommandLineAction::OpenImage, 0, s};
    if (!s.empty() && !isSwitch) return {CommandLineAction::OpenJob, 0, s};
    return {CommandLineAction::Ignored, 0, ""};
}

// Any transport value not listed gives an empty name.
std::string_view transportName(int32_t transport) {
    switch (transport) {
    case kTransportAspi: return "WinASPI";
    case kTransportHelper: return "QoHelper";
    case kTransportPassThrough: return "SPTI (Qo Engine)";
    default: return "";
    }
}

// Loads the engine, opens a transport, scans the bus, creates the main context and builds the
// drive list. It returns nullopt when any step fails. Errors after init go through engineError,
// which ends the engine before returning.
std::optional<EngineState> bringUpEngine(DriveEngine& engine, const BringUpOptions& o, Prompter& prompter,
                                         const BringUpUi& ui) {
    auto progress = [&](std::string_view text) {
        if (ui.showProgress) ui.showProgress(text);
    };
    auto engineError = [&](int32_t result) {
        prompter.tell(formatMessage(kMsgEngineError, {std::to_string(result)}), MessageIcon::Information);
        engine.end();
        return std::nullopt;
    };
    progress("ロード中 Qo Engine...");
    pauseUnlessDiagnostic(ui.pause, o.diagnosticStart, 750);
    if (!engine.available()) {
        prompter.tell(kMsgEngineNotLoaded, MessageIcon::Error);
        return std::nullopt;
    }
    EngineState state;
    // Caps Lock skips the helper and picks pass-through on the NT family, otherwise ASPI. Without
    // it, the helper is tried first.
    int32_t transport = o.capsLock ? (o.ntFamily ? kTransportPassThrough : kTransportAspi) : kTransportHelper;
    for (;;) {
        // A positive result is the transport actually in use and is kept in the state.
        int32_t r = engine.init(transport);
        if (r > 0) {
            state.transport = r;
            break;
        }
        // Only the helper has a fallback, so the loop runs at most twice: helper, then
        // pass-through or ASPI.
        if (transport != kTransportHelper) {
            prompter.tell(kMsgNoTransport, MessageIcon::Error);
            return std::nullopt;
        }
        transport = o.ntFamily ? kTransportPassThrough : kTransportAspi;
    }
    progress("バススキャン中...");
    pauseUnlessDiagnostic(ui.pause, o.diagnosticStart, 500);
    int32_t n = engine.scanDrives();
    if (n < 0) return engineError(n);
    int32_t ctx = engine.newContext();
    if (ctx < 0) return engineError(ctx);
    state.mainContext = ctx;
    state.drives = buildDriveList(engine, n, &prompter);
    // A missing recorder is reported, but start-up continues; a diagnostic start leaves the
    // message out.
    if (!state.drives.anyRecorder() && !o.diagnosticStart) prompter.tell(kMsgNoRecorder, MessageIcon::Information);
    if (o.interactive && ui.clearBusyText) ui.clearBusyText();
    return state;
}

std::string startEventText(const ProductConfiguration& c, std::string_view system, int32_t transport) {
    char revision[16];
    // The revision is zero-padded to three digits, so 7 becomes "007".
    std::snprintf(revision, sizeof revision, "%03d", c.versionRevision);
    return std::string(c.title) + " " +
           formatMessage("Build %1.%2.%3", {std::to_string(c.versionMajor), std::to_string(c.versionMinor), revision}) +
           " - " + std::string(system) + " - " + std::string(transportName(transport));
}

std::string systemDescription() {
    utsname u{};
    // "Linux" is returned when uname fails.
    if (uname(&u) != 0) return "Linux";
    return std::string(u.sysname) + " " + u.release + " (" + u.machine + ")";
}

std::string checkInstalledLibraries(const std::filesystem::path& folder) {
    std::error_code ec;
    // The error_code form of exists returns false on error, so a folder that cannot be read counts
    // as missing libraries. The result is empty only when all three files are present.
    for (const char* lib : {"libQo.so", "libQoWave.so", "libQoMas.so"})
        if (!std::filesystem::exists(folder / lib, ec)) return std::string(kMsgEngineIncomplete);
    return "";
}

// The engine is touched only once no job is open. If the user declines, or a job window stays open
// after the close request, the rescan gives up. If the engine cannot be brought back, the main
// window is closed and EngineLost is returned.
RescanOutcome rescanBus(const RescanHooks& h, Prompter& prompter) {
    if (h.openJobs() > 0) {
        if (prompter.ask(kMsgCloseJobsForRescan, Buttons::YesNo, MessageIcon::Question, Answer::Yes) != Answer::Yes)
            return RescanOutcome::GivenUp;
        h.closeAllJobWindows();
        if (h.openJobs() > 0) return RescanOutcome::GivenUp;
    }
    // The main context is freed and the engine ended before the drive pane is cleared and the
    // engine restarted.
    h.freeMainContextAndEndEngine();
    h.clearDrivePane();
    auto state = h.bringUpEngine();
    if (!state) {
        h.closeMainWindow();
        return RescanOutcome::EngineLost;
    }
    h.fillDrivePane(*state);
    return RescanOutcome::Done;
}

// Claims the single instance first, so a second start hands its command line over and stops before
// loading anything. "." ends right after the claim. After that the steps run in a fixed order:
// settings, splash, log, job tables, temp cleanup, document types, engine, robot, panes, windows,
// command line action, tips and notices. A failure after the claim restores the window procedures,
// except on a diagnostic start.
StartOutcome startProgram(const ProductConfiguration& config, std::string_view commandLine, const StartOptions& o,
                          StartHooks& h, Prompter& prompter) {
    const bool diag = o.diagnosticStart;
    auto failedStart = [&](StartOutcome outcome) {
        if (!diag) h.restoreWindowProcedures();
        return outcome;
    };
    if (!h.becomeSingleInstance(commandLine)) return StartOutcome::HandedToFirstInstance;
    if (commandLine == ".") return StartOutcome::EndedAtOnce;
    h.loadSettingsAndCountStart();
    h.showSplash("初期化中...");
    h.loadLog();
    h.createJobTables();
    h.deleteLeftoverTempFiles();
    h.registerDocumentTypes();
    auto engine = h.bringUpEngine();
    if (!engine) return failedStart(StartOutcome::Failed);
    h.logEvent(101, startEventText(config, systemDescription(), engine->transport));
    h.showSplash("起動処理完了...");
    if (!diag) h.pause(500);
    h.closeSplash();

    const auto& counters = engine->drives.counters;
    const bool recorders = counters[kCdR] + counters[kCdRw] + counters[kDvdR] + counters[kDvdRw] > 0;
    bool robot = false;
    // robo is compared as text, so any value above "0" tries the robot, but only when a recorder
    // exists and the robot library is present.
    if (config.robo > "0" && recorders && h.robotLibraryPresent()) {
        std::string name;
        robot = h.connectRobot(name);
        if (robot) h.logEvent(102, std::string(kRobotConnectedText) + " - " + name);
    }
    // "2" lets the user choose to go on without the robot. "3" only informs the user and then
    // always ends the start, because goOn stays false. A diagnostic start skips both.
    if (!robot && !diag && (config.robo == "2" || config.robo == "3")) {
        bool goOn = false;
        if (config.robo == "2")
            goOn = prompter.ask(kMsgRobotNotLoaded, Buttons::OkCancel, MessageIcon::Information, Answer::Ok) == Answer::Ok;
        else
            prompter.tell(kMsgRobotNotLoaded, MessageIcon::Information);
        if (!goOn) {
            h.endEngine();
            return failedStart(StartOutcome::EndedByRobotChoice);
        }
    }
    h.showRobotControls(robot);
    h.fillDrivePane();
    h.fillStatusBar();

    // The starter opens in place of the main window only when its option is on, no command line
    // was given and a recorder exists.
    const bool starterFirst = h.showStarterOption() && commandLine.empty() && recorders;
    if (!starterFirst) h.showMainWindow();
    bool skipTips = false;
    if (!commandLine.empty()) {
        h.act(parseCommandLine(commandLine));
        // Tips are skipped when the command line action left at least one job open.
        skipTips = h.openJobCount() > 0;
    }
    if (!skipTips && h.showTipsOption()) h.showTips();
    if (engine->transport == kTransportAspi) prompter.tell(kMsgAspiNotice, MessageIcon::Information);
    if (starterFirst) h.showStarter();
    return StartOutcome::Running;
}

// Closing is refused while busy (with a beep), while any job runs or waits, or while a job window
// stays open after the request to close all of them. Only when all of these pass is the end event
// logged and true returned.
bool queryClose(const ProductConfiguration& config, bool diagnosticStart, ShutdownHooks& h, Prompter& prompter) {
    if (h.busy()) {
        h.beep(200, 300);
        return false;
    }
    if (h.runningOrQueuedJobs() > 0) {
        prompter.tell(kMsgStopJobsFirst, MessageIcon::Information);
        return false;
    }
    if (h.openJobs() > 0) {
        h.closeAllJobWindows();
        if (h.openJobs() > 0) return false;
    }
    h.logEvent(199, std::string(config.title) + " 中断しました");
    if (!diagnosticStart) h.pause(500);
    return true;
}

// The window procedure is restored first. Window and pane state are stored before saveSettings
// writes them, and the main context is freed before the engine ends. Robot state is stored only
// when a robot is connected.
void closeProgram(ShutdownHooks& h) {
    h.restoreWindowProcedure();
    h.storeWindowState();
    if (h.robotConnected()) h.endRobotAndStoreState();
    h.storePaneLayout();
    h.saveSettings();
    h.closeLogWindowAndSaveLog();
    h.runPendingAutorunShield();
    h.freeMainContext();
    h.endEngine();
}

}  // namespace vardo::app
