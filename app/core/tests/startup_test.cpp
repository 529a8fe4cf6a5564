/*
 * Tests program start-up and shutdown against fakes: command-line parsing, bringing up the disc
 * engine with fallback between transports, the ordered start sequence driven through StartHooks,
 * the close query and close order through ShutdownHooks, the installed-library check and the bus
 * rescan. RecordingStart and RecordingShutdown turn each hook call into a step string, so tests
 * compare either the whole order or its tail. ScriptedPrompter collects what the program tells or
 * asks the operator and replies with preset answers. FakeEngine records its calls as strings and
 * returns configured results.
 */
#include <gtest/gtest.h>

#include "fake_engine.h"
#include "test_support.h"
#include "vardo/app/startup.h"

namespace vardo::app {
namespace {

using test::FakeEngine;

TEST(Startup, CommandLineRules) {
    using K = CommandLineAction;
    struct {
        const char* line;
        CommandLineAction action;
    } cases[] = {
        {"", {K::None, 0, ""}},
        {".", {K::EndAtOnce, 0, ""}},
        {"/W3", {K::LoadWorkspace, 3, ""}},
        {"/w 8", {K::LoadWorkspace, 8, ""}},
        {"\"/w3\"", {K::LoadWorkspace, 3, ""}},
        {"/W9", {K::Ignored, 0, ""}},
        {"/W0", {K::Ignored, 0, ""}},
        {"/W", {K::Ignored, 0, ""}},
        {"/v", {K::NewVideoCd, 0, ""}},
        {"/X", {K::Ignored, 0, ""}},
        {"/", {K::Ignored, 0, ""}},
        {"label.QOF", {K::OpenLabel, 0, "label.QOF"}},
        {"\"/home/user/My Labels/a.qof\"", {K::OpenLabel, 0, "/home/user/My Labels/a.qof"}},
        {"job.qoj", {K::OpenJob, 0, "job.qoj"}},
        {"\"/home/user/Discs/disc 1.GI\"", {K::OpenImage, 0, "/home/user/Discs/disc 1.GI"}},
        {"\"/home/user/ジョブ 1.qoj\"", {K::OpenJob, 0, "/home/user/ジョブ 1.qoj"}},
        // Absolute Linux paths are files even when they begin like a switch.
        {"/work/w1.qoj", {K::OpenJob, 0, "/work/w1.qoj"}},
        {"/video/a.qoj", {K::OpenJob, 0, "/video/a.qoj"}},
    };
    // "/video/a.qoj" starts like the /v switch and "/work/w1.qoj" like /W, yet both must come out
    // as job files; the streamed line names the failing case.
    for (const auto& c : cases) EXPECT_EQ(parseCommandLine(c.line), c.action) << c.line;
    std::string_view args[] = {"a", "b c"};
    // Arguments are joined with single spaces and no quoting, so "b c" can no longer be told apart
    // from two arguments.
    EXPECT_EQ(joinCommandLine(args), "a b c");
}

// A reader with capability bits 0x1 and a recorder with 0x7 at its own address; the success cases
// expect drives.count() to be 2 for this pair.
FakeEngine twoDrives() {
    FakeEngine e;
    test::FakeDrive reader, recorder;
    reader.capabilities = 0x1;
    recorder.capabilities = 0x7;
    recorder.address = test::address(1, 2);
    e.drives = {reader, recorder};
    return e;
}

TEST(Startup, BringUpFallsBackBetweenTransports) {
    struct Case {
        const char* name;
        BringUpOptions options;
        std::map<int32_t, int32_t> init;
        std::vector<std::string> tried;
        // init maps a transport number to the result its init call returns in the fake, and tried
        // is the expected order of init calls.
        int32_t transport;  // 0: failure
    } cases[] = {
        {"helper first", {}, {{2, 2}}, {"init 2"}, 2},
        {"helper fails, pass-through", {}, {{86, 86}}, {"init 2", "init 86"}, 86},
        {"9x falls back to ASPI", {false, false, false, false}, {{3, 3}}, {"init 2", "init 3"}, 3},
        {"caps lock tries only the pass-through", {false, false, true, true}, {{2, 2}}, {"init 86"}, 0},
        {"nothing opens", {}, {}, {"init 2", "init 86"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine e = twoDrives();
        e.initResults = c.init;
        test::ScriptedPrompter p;
        std::vector<std::string> progress;
        // Only the progress callback is set; the other two callbacks of BringUpUi stay empty.
        BringUpUi ui{[&](std::string_view t) { progress.emplace_back(t); }, {}, {}};
        auto state = bringUpEngine(e, c.options, p, ui);
        std::vector<std::string> inits;
        // Only calls starting with "init" are kept, so other engine calls do not disturb the order
        // check.
        for (const auto& call : e.calls)
            if (call.rfind("init", 0) == 0) inits.push_back(call);
        EXPECT_EQ(inits, c.tried);
        EXPECT_EQ(bool(state), c.transport != 0);
        if (state) {
            EXPECT_EQ(state->transport, c.transport);
            // 7 is the context number the fake engine supplies here.
            EXPECT_EQ(state->mainContext, 7);
            EXPECT_EQ(state->drives.count(), 2);
            EXPECT_EQ(progress, (std::vector<std::string>{"ロード中 Qo Engine...", "バススキャン中..."}));
        } else {
            // When every transport fails, the last message told starts with the text about the
            // helper service and WinASPI.
            EXPECT_EQ(p.told.back().rfind("QoHelperサービスとWinASPIが正常に", 0), 0u);
        }
    }
}

TEST(Startup, BringUpFailuresEndTheEngine) {
    struct Case {
        const char* name;
        bool library;
        // scan and context are the fake's return codes; a negative one appears in the error text,
        // so -8 gives "Qoエンジンエラー-8".
        int32_t scan;
        int32_t context;
        std::string told;
        bool ended;
    } cases[] = {
        {"no engine library", false, -999, 7, "Qoエンジンが正常にロードされませんでした。", false},
        {"scan fails", true, -8, 7, "Qoエンジンエラー-8が発生しました。", true},
        {"no context", true, -999, -11, "Qoエンジンエラー-11が発生しました。", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine e = twoDrives();
        e.initResults = {{2, 2}};
        e.libraryPresent = c.library;
        e.scanResult = c.scan;
        e.contextResult = c.context;
        test::ScriptedPrompter p;
        EXPECT_FALSE(bringUpEngine(e, {}, p, {}));
        ASSERT_FALSE(p.told.empty());
        EXPECT_EQ(p.told[0].rfind(c.told, 0), 0u) << p.told[0];
        // "end" must be the last engine call in both cases where the library is present, and must
        // not be in the case without the library.
        EXPECT_EQ(!e.calls.empty() && e.calls.back() == "end", c.ended);
    }
}

TEST(Startup, NoRecorderIsToldOnceUnlessDiagnostic) {
    for (bool diagnostic : {false, true}) {
        // A default FakeEngine has no drives, so no recorder is found.
        FakeEngine e;
        e.initResults = {{2, 2}};
        test::ScriptedPrompter p;
        BringUpOptions o;
        o.diagnosticStart = diagnostic;
        auto state = bringUpEngine(e, o, p, {});
        ASSERT_TRUE(state);
        EXPECT_EQ(state->drives.count(), 0);
        // A diagnostic start suppresses the no-recorder message; otherwise it is told exactly
        // once.
        EXPECT_EQ(p.told, diagnostic ? std::vector<std::string>{}
                                     : std::vector<std::string>{"サポートされているレコーダが見つかりませんでした。"});
    }
}

TEST(Startup, StartEventText) {
    ProductConfiguration c;
    c.versionMajor = 1;
    c.versionMinor = 5;
    c.versionRevision = 7;
    // Revision 7 is zero-padded to three digits, giving 1.5.007, and transport 2 is named
    // QoHelper.
    EXPECT_EQ(startEventText(c, "Linux 6.1", 2), "Quelto VardoCD Plus Build 1.5.007 - Linux 6.1 - QoHelper");
    EXPECT_EQ(transportName(86), "SPTI (Qo Engine)");
    EXPECT_EQ(transportName(3), "WinASPI");
}

// Records the start's steps in order and answers as configured.
class RecordingStart : public StartHooks {
public:
    // Each recording hook appends one entry in call order; hooks that only answer a question add
    // nothing.
    std::vector<std::string> steps;
    // false makes the start hand its line to a running instance.
    bool firstInstance = true;
    // Returned by bringUpEngine; left empty, it makes the engine bring-up fail.
    std::optional<EngineState> engine;
    bool robotPresent = false, robotConnects = false, starterOption = false, tipsOption = false;
    int jobsAfterAct = 0;

    bool becomeSingleInstance(std::string_view line) override {
        steps.push_back("instance " + std::string(line));
        return firstInstance;
    }
    void loadSettingsAndCountStart() override { steps.push_back("settings"); }
    void showSplash(std::string_view t) override { steps.push_back("splash " + std::string(t)); }
    void closeSplash() override { steps.push_back("close splash"); }
    void loadLog() override { steps.push_back("log"); }
    void createJobTables() override { steps.push_back("jobs"); }
    void deleteLeftoverTempFiles() override { steps.push_back("temp"); }
    void registerDocumentTypes() override { steps.push_back("types"); }
    std::optional<EngineState> bringUpEngine() override {
        steps.push_back("engine");
        return engine;
    }
    void logEvent(int32_t code, std::string_view text) override {
        // Only event 102 carries its text into the step, so other events are compared by code
        // alone.
        steps.push_back("event " + std::to_string(code) + (code == 102 ? " " + std::string(text) : ""));
    }
    void pause(int ms) override { steps.push_back("pause " + std::to_string(ms)); }
    bool robotLibraryPresent() override { return robotPresent; }
    bool connectRobot(std::string& name) override {
        steps.push_back("robot");
        name = "Loader 9";
        // The name is set even when connecting fails, so the connect event text can be matched
        // against it.
        return robotConnects;
    }
    void showRobotControls(bool c) override { steps.push_back(c ? "robot controls" : "no robot controls"); }
    void endEngine() override { steps.push_back("end engine"); }
    void fillDrivePane() override { steps.push_back("pane"); }
    void fillStatusBar() override { steps.push_back("status"); }
    bool showStarterOption() override { return starterOption; }
    bool showTipsOption() override { return tipsOption; }
    void showMainWindow() override { steps.push_back("main"); }
    // The action kind is printed as its integer, so OpenJob appears as "act 5".
    void act(const CommandLineAction& a) override { steps.push_back("act " + std::to_string(int(a.kind)) + " " + a.path); }
    // The job count reported after the command-line action, which decides whether starter and tips
    // still follow.
    int openJobCount() override { return jobsAfterAct; }
    void showTips() override { steps.push_back("tips"); }
    void showStarter() override { steps.push_back("starter"); }
    void restoreWindowProcedures() override { steps.push_back("restore"); }
};

// A CD-RW counter of 1 gives the engine state one recorder, which the starter and no-recorder
// rules look at.
EngineState engineWithRecorder(int32_t transport = 2) {
    EngineState s;
    s.transport = transport;
    s.drives.counters[kCdRw] = 1;
    return s;
}

TEST(Startup, FullStartInOrder) {
    RecordingStart h;
    h.engine = engineWithRecorder();
    test::ScriptedPrompter p;
    EXPECT_EQ(startProgram(ProductConfiguration{}, "", {}, h, p), StartOutcome::Running);
    // The splash opens after settings and closes after event 101 and a 500 ms pause; with no
    // robot, no command line and both options off, the start ends at the main window.
    EXPECT_EQ(h.steps, (std::vector<std::string>{"instance ", "settings", "splash 初期化中...", "log", "jobs", "temp", "types",
                                                 "engine", "event 101", "splash 起動処理完了...", "pause 500",
                                                 "close splash", "no robot controls", "pane", "status", "main"}));
    EXPECT_TRUE(p.told.empty());
}

TEST(Startup, SecondStartAndDotEndEarly) {
    RecordingStart second;
    second.firstInstance = false;
    test::ScriptedPrompter p;
    // A second start records only the instance step and does no further work.
    EXPECT_EQ(startProgram(ProductConfiguration{}, "/j/a.qoj", {}, second, p), StartOutcome::HandedToFirstInstance);
    EXPECT_EQ(second.steps, std::vector<std::string>{"instance /j/a.qoj"});
    RecordingStart dot;
    // "." also passes the instance step first, then ends.
    EXPECT_EQ(startProgram(ProductConfiguration{}, ".", {}, dot, p), StartOutcome::EndedAtOnce);
    EXPECT_EQ(dot.steps, std::vector<std::string>{"instance ."});
}

TEST(Startup, FailedEngineEndsTheStart) {
    RecordingStart h;
    test::ScriptedPrompter p;
    // With engine left empty, bring-up fails; the start ends by restoring window procedures and
    // the main window never shows.
    EXPECT_EQ(startProgram(ProductConfiguration{}, "", {}, h, p), StartOutcome::Failed);
    EXPECT_EQ(h.steps.back(), "restore");
    EXPECT_EQ(std::count(h.steps.begin(), h.steps.end(), "main"), 0);
}

TEST(Startup, RobotModes) {
    struct Case {
        const char* name;
        // robo is the configured robot mode, the digit at the start of each case name.
        std::string_view robo;
        bool present, connects;
        Answer answer;
        StartOutcome outcome;
        bool asked, told, connected;
    } cases[] = {
        {"mode 0 never connects", "0", true, true, Answer::Ok, StartOutcome::Running, false, false, false},
        {"mode 1 connects", "1", true, true, Answer::Ok, StartOutcome::Running, false, false, true},
        {"mode 1 goes on silently", "1", true, false, Answer::Ok, StartOutcome::Running, false, false, false},
        {"mode 2 asks, OK goes on", "2", true, false, Answer::Ok, StartOutcome::Running, true, false, false},
        {"mode 2 asks, Cancel ends", "2", true, false, Answer::Cancel, StartOutcome::EndedByRobotChoice, true, false, false},
        {"mode 3 without the library ends", "3", false, false, Answer::Ok, StartOutcome::EndedByRobotChoice, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProductConfiguration config;
        config.robo = c.robo;
        RecordingStart h;
        h.engine = engineWithRecorder();
        h.robotPresent = c.present;
        h.robotConnects = c.connects;
        test::ScriptedPrompter p;
        // One scripted answer for the possible question; cases that do not ask leave it unused.
        p.answers = {c.answer};
        EXPECT_EQ(startProgram(config, "", {}, h, p), c.outcome);
        EXPECT_EQ(!p.asked.empty(), c.asked);
        EXPECT_EQ(!p.told.empty(), c.told);
        for (const auto& text : p.asked) EXPECT_EQ(text, "ロボットモジュールがロードしませんでした。接続をチェックしてください。");
        auto has = [&](const std::string& s) { return std::find(h.steps.begin(), h.steps.end(), s) != h.steps.end(); };
        // The connect event and the robot controls must appear together, and only when the robot
        // actually connected.
        EXPECT_EQ(has("event 102 ロボットモジュールに接続しています - Loader 9"), c.connected);
        EXPECT_EQ(has("robot controls"), c.connected);
        // Ending by robot choice still ends the engine and finishes with the restore step, without
        // the main window.
        if (c.outcome == StartOutcome::EndedByRobotChoice) {
            EXPECT_TRUE(has("end engine"));
            EXPECT_FALSE(has("main"));
            EXPECT_EQ(h.steps.back(), "restore");
        }
    }
}

TEST(Startup, StarterTipsAndCommandLine) {
    struct Case {
        const char* name;
        std::string line;
        bool starter, tips;
        int jobs;
        int32_t transport;
        std::vector<std::string> tail;
        bool aspiNotice;
    } cases[] = {
        {"starter instead of the main window", "", true, true, 0, 2, {"status", "tips", "starter"}, false},
        {"a job file skips starter and tips", "/j/a.qoj", true, true, 1, 2, {"status", "main", "act 5 /j/a.qoj"}, false},
        {"a job file that did not open shows tips", "/j/a.qoj", false, true, 0, 2, {"main", "act 5 /j/a.qoj", "tips"}, false},
        {"WinASPI notice", "", false, false, 0, 3, {"status", "main"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingStart h;
        h.engine = engineWithRecorder(c.transport);
        h.starterOption = c.starter;
        h.tipsOption = c.tips;
        h.jobsAfterAct = c.jobs;
        test::ScriptedPrompter p;
        EXPECT_EQ(startProgram(ProductConfiguration{}, c.line, {}, h, p), StartOutcome::Running);
        ASSERT_GE(h.steps.size(), c.tail.size());
        // Only the tail is compared, since the earlier steps match FullStartInOrder: the starter
        // replaces the main window, a job that opened skips both starter and tips, and a job that
        // did not open is followed by tips.
        EXPECT_EQ(std::vector<std::string>(h.steps.end() - std::ptrdiff_t(c.tail.size()), h.steps.end()), c.tail);
        // Only transport 3 makes the start tell the operator something, the WinASPI notice.
        EXPECT_EQ(!p.told.empty(), c.aspiNotice);
    }
    // Without a recorder the starter never comes first.
    RecordingStart h;
    // An engine with no recorder counters, so although the starter option is on, the main window
    // comes last.
    h.engine = EngineState{};
    h.engine->transport = 2;
    h.starterOption = true;
    test::ScriptedPrompter p;
    startProgram(ProductConfiguration{}, "", {}, h, p);
    EXPECT_EQ(h.steps.back(), "main");
}

class RecordingShutdown : public ShutdownHooks {
public:
    std::vector<std::string> steps;
    // robot answers robotConnected, and closeAllJobWindows sets open to openAfterClose to play
    // jobs that refuse to close.
    bool isBusy = false, robot = true;
    int running = 0, open = 0, openAfterClose = 0;
    bool busy() override { return isBusy; }
    void beep(int hz, int ms) override { steps.push_back("beep " + std::to_string(hz) + " " + std::to_string(ms)); }
    int runningOrQueuedJobs() override { return running; }
    int openJobs() override { return open; }
    void closeAllJobWindows() override {
        steps.push_back("close jobs");
        open = openAfterClose;
    }
    void logEvent(int32_t code, std::string_view text) override { steps.push_back(std::to_string(code) + " " + std::string(text)); }
    void pause(int ms) override { steps.push_back("pause " + std::to_string(ms)); }
    void restoreWindowProcedure() override { steps.push_back("restore"); }
    void storeWindowState() override { steps.push_back("window"); }
    bool robotConnected() override { return robot; }
    void endRobotAndStoreState() override { steps.push_back("robot"); }
    void storePaneLayout() override { steps.push_back("panes"); }
    void saveSettings() override { steps.push_back("settings"); }
    void closeLogWindowAndSaveLog() override { steps.push_back("log"); }
    void runPendingAutorunShield() override { steps.push_back("autorun"); }
    void freeMainContext() override { steps.push_back("context"); }
    void endEngine() override { steps.push_back("end"); }
};

TEST(Startup, ShutdownRefusalsAndOrder) {
    ProductConfiguration config;
    test::ScriptedPrompter p;
    RecordingShutdown busy;
    busy.isBusy = true;
    // A busy program only beeps at 200 Hz for 300 ms and refuses the close.
    EXPECT_FALSE(queryClose(config, false, busy, p));
    EXPECT_EQ(busy.steps, std::vector<std::string>{"beep 200 300"});

    RecordingShutdown running;
    running.running = 1;
    // A running or queued job refuses the close with a stop-first message; the prompter is shared,
    // so told holds just this one message here.
    EXPECT_FALSE(queryClose(config, false, running, p));
    EXPECT_EQ(p.told, std::vector<std::string>{"この操作の前に実行中のジョブを停止してください。"});

    RecordingShutdown stays;
    stays.open = 2;
    stays.openAfterClose = 1;
    // Two windows where one stays open after closing also refuse the close.
    EXPECT_FALSE(queryClose(config, false, stays, p));

    RecordingShutdown ok;
    ok.open = 2;
    EXPECT_TRUE(queryClose(config, false, ok, p));
    // When every window closes, event 199 is logged and the program pauses 500 ms before agreeing.
    EXPECT_EQ(ok.steps, (std::vector<std::string>{"close jobs", "199 Quelto VardoCD Plus 中断しました", "pause 500"}));
    ok.steps.clear();
    closeProgram(ok);
    // closeProgram runs restore, window state, robot, pane layout, settings, log, autorun, main
    // context and engine end in this fixed order.
    EXPECT_EQ(ok.steps, (std::vector<std::string>{"restore", "window", "robot", "panes", "settings", "log", "autorun",
                                                 "context", "end"}));
    ok.robot = false;
    ok.steps.clear();
    closeProgram(ok);
    // The robot step is skipped when no robot is connected.
    EXPECT_EQ(std::count(ok.steps.begin(), ok.steps.end(), "robot"), 0);
}

}  // namespace
}  // namespace vardo::app

namespace vardo::app {
namespace {

TEST(Startup, InstalledLibraries) {
    test::TempDir dir;
    // An empty directory lacks all three libraries and yields the reinstall text; an empty result
    // means all of them are present.
    EXPECT_EQ(checkInstalledLibraries(dir.path()),
              "The Qo Engine does not appear installed or complete on this computer. Please re-install the application.");
    for (const char* lib : {"libQo.so", "libQoWave.so", "libQoMas.so"}) test::writeBytes(dir / lib, {0});
    EXPECT_EQ(checkInstalledLibraries(dir.path()), "");
    std::filesystem::remove(dir / "libQoMas.so");
    // Removing one of them again brings a non-empty message back.
    EXPECT_FALSE(checkInstalledLibraries(dir.path()).empty());
}

TEST(Startup, RescanClosesJobsFirstAndEndsWhenTheEngineIsLost) {
    struct Case {
        const char* name;
        int open, openAfterClose;
        Answer answer;
        bool engineUp;
        RescanOutcome outcome;
        std::vector<std::string> steps;
    } cases[] = {
        {"no jobs", 0, 0, Answer::Yes, true, RescanOutcome::Done, {"end", "clear", "bring up", "fill"}},
        {"jobs closed", 2, 0, Answer::Yes, true, RescanOutcome::Done, {"close jobs", "end", "clear", "bring up", "fill"}},
        {"operator says no", 2, 0, Answer::No, true, RescanOutcome::GivenUp, {}},
        {"a job stays open", 2, 1, Answer::Yes, true, RescanOutcome::GivenUp, {"close jobs"}},
        {"engine lost", 0, 0, Answer::Yes, false, RescanOutcome::EngineLost, {"end", "clear", "bring up", "close main"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> steps;
        int open = c.open;
        // The hooks, in order: open job count, close all job windows, end, clear, bring up, fill
        // and close the main window, each logging its step.
        RescanHooks h{[&] { return open; },
                      [&] {
                          steps.push_back("close jobs");
                          open = c.openAfterClose;
                      },
                      [&] { steps.push_back("end"); },
                      [&] { steps.push_back("clear"); },
                      [&]() -> std::optional<EngineState> {
                          steps.push_back("bring up");
                          return c.engineUp ? std::optional<EngineState>(EngineState{}) : std::nullopt;
                      },
                      [&](const EngineState&) { steps.push_back("fill"); },
                      [&] { steps.push_back("close main"); }};
        test::ScriptedPrompter p;
        // The answer is used only when jobs are open and the operator is asked about closing them.
        p.answers = {c.answer};
        // No stops before doing anything; a job still open after closing gives up; a failed
        // bring-up closes the main window and reports EngineLost.
        EXPECT_EQ(rescanBus(h, p), c.outcome);
        EXPECT_EQ(steps, c.steps);
        // The question is asked exactly once whenever jobs are open at the start, whatever the
        // answer.
        EXPECT_EQ(p.asked.size(), c.open > 0 ? 1u : 0u);
    }
}

}  // namespace
}  // namespace vardo::app
