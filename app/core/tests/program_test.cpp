// The program's start and shutdown with the real libraries on the drive service's emulated
// bus: only the windows are recorded instead of shown.
#include <gtest/gtest.h>

#include "service_bus.h"
#include "vardo/app/event_log.h"
#include "vardo/app/job_file.h"
#include "vardo/app/job_model.h"
#include "vardo/app/program.h"
#include "vardo/app/settings.h"
#include "vardo/app/single_instance.h"
#include "vardo/app/workspace.h"

namespace vardo::app {
namespace {

// Stands in for the windows by recording each call, mostly as a word in shown, so tests can check
// what became visible and in what order. busy and autoInsertNotification answer false. The two
// store methods write fixed values, 1 and 4200, which a test finds again in the saved settings.
class RecordedWindows : public ProgramWindows {
public:
    std::vector<std::string> shown;  // what became visible, in order
    // Every splash text, in the order shown.
    std::vector<std::string> splash;
    std::vector<DocumentType> types;
    // Drive count from the last fillDrivePane; it is empty after clearDrivePane or before any
    // fill.
    std::optional<int> paneDrives;
    StatusPanels panels;
    // Slots passed to showJob, in order; a repeated slot means a job was brought to the front
    // again.
    std::vector<int> jobs;

    void showSplash(std::string_view text) override { splash.emplace_back(text); }
    void closeSplash() override { shown.push_back("splash closed"); }
    void pause(int) override {}
    void registerDocumentType(const DocumentType& type) override { types.push_back(type); }
    void showRobotControls(bool connected) override { shown.push_back(connected ? "robot" : "no robot"); }
    void fillDrivePane(const DriveList& drives, bool, bool) override { paneDrives = drives.count(); }
    void clearDrivePane() override { paneDrives.reset(); }
    void showBusyText(std::string_view text) override { busyTexts.emplace_back(text); }
    void closeMainWindow() override { shown.push_back("close main"); }
    std::vector<std::string> busyTexts;
    bool autoInsertNotification() override { return false; }
    void fillStatusBar(const StatusPanels& p) override { panels = p; }
    void showMainWindow() override { shown.push_back("main"); }
    void showJob(int slot) override { jobs.push_back(slot); }
    void act(const CommandLineAction& a) override { shown.push_back("act " + std::to_string(int(a.kind))); }
    void showTips() override { shown.push_back("tips"); }
    void showStarter() override { shown.push_back("starter"); }
    bool busy() override { return false; }
    void beep(int, int) override {}
    void closeJobWindow(int slot) override { closed.push_back(slot); }
    // Slots whose job windows were closed, in order.
    std::vector<int> closed;
    void storeWindowState(Settings& s) override { s.mainMaximized = 1; }
    void storePaneLayout(Settings& s) override { s.drivePaneWidth = 4200; }
};

// An adapter with no device on it, so the scan finds no recorder.
constexpr const char* kNoDrives = "[adapter 0]\nbus = atapi\n";

// Runs the real program against the emulated drive service that serve starts, with every file it
// writes kept in the test's folder.
class ProgramStart : public test::ServiceBusTest {
protected:
    // Skips the test unless the drive service and the engine libraries were built into bin.
    void SetUp() override {
        if (!built({"QoHelper", "libQo.so", "libQoMas.so", "libQoWave.so"}))
            GTEST_SKIP() << bin << " lacks the drive service or the engine";
    }
    // The program and its libraries come from bin, while the settings, the log and the instance
    // socket live in the test's folder. Each test therefore starts clean, and two Programs built
    // from the same paths meet on one socket.
    ProgramPaths paths() const {
        ProgramPaths p;
        p.programFile = bin / "VardoCD";
        p.programFolder = bin;
        p.settingsFile = dir / "VardoCD.iii";
        p.logFile = dir / "LogEvnts.dta";
        p.instanceSocket = instanceSocketPath(dir.path());
        return p;
    }
    // One CD writer on adapter 0, holding a fresh blank disc image.
    std::string recorderBus() {
        return "[adapter 0]\nbus = atapi\n" +
               test::busDevice(0, 0, "HP", "CD-Writer+ 9100c", "1.0a", "cd", newDisc("blank.disc").string());
    }
    // A data job saved in the test's folder.
    std::filesystem::path dataJob(const std::string& name) const {
        const auto path = dir / name;
        JobRecord job;
        job.kind = int32_t(JobKind::Data);
        EXPECT_TRUE(saveJobFile(path, job));
        return path;
    }
    // Codes of the log file's entries.
    std::vector<int32_t> loggedCodes() const {
        // Each entry's head is read as a decimal event code, and entries with an empty head are
        // skipped.
        EventLog log;
        log.load(dir / "LogEvnts.dta");
        std::vector<int32_t> codes;
        for (const auto& e : log.entries())
            if (!e.head.empty()) codes.push_back(int32_t(std::strtol(e.head.c_str(), nullptr, 10)));
        return codes;
    }
};

// Starts and closes twice in the same folder, so the second run reads the settings the first one
// saved. As a result, the start count and the counts of events 101 and 199 all equal the run
// number.
TEST_F(ProgramStart, WithARecorderTheStarterComesFirstAndTheCloseSavesEverything) {
    serve(recorderBus());
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        RecordedWindows w;
        test::ScriptedPrompter p;
        Program program(ProductConfiguration{}, paths(), w, p);
        ASSERT_EQ(program.start("", {}), StartOutcome::Running) << (p.told.empty() ? "" : p.told[0]);
        EXPECT_TRUE(p.told.empty()) << p.told[0];
        EXPECT_EQ(w.splash, (std::vector<std::string>{"初期化中...", "ロード中 Qo Engine...", "バススキャン中...",
                                                      "起動処理完了..."}));
        // The starter option is on by default: the starter stands in for the main window.
        EXPECT_EQ(w.shown, (std::vector<std::string>{"splash closed", "no robot", "starter"}));
        EXPECT_EQ(w.paneDrives, 1);
        EXPECT_EQ(w.panels, (StatusPanels{"  QoHelper", "自動挿入通知 OFF", "  オートランシールド ON"}));
        ASSERT_EQ(w.types.size(), 2u);
        // The job type registers the quoted program file with %1 as the file argument.
        EXPECT_EQ(w.types[0], (DocumentType{".qoj", "Quelto.Vardo15", "VardoCD Plus Job",
                                            "\"" + (bin / "VardoCD").string() + "\" \"%1\"", "vardocd-job"}));
        EXPECT_EQ(w.types[1].typeName, "Quelto.DiscFace");
        EXPECT_EQ(program.transport(), 2);
        EXPECT_NE(program.instanceServer(), nullptr);

        // queryClose must agree before close. Closing saves the settings along with the window
        // state and pane width that the recorded windows write.
        ASSERT_TRUE(program.queryClose());
        program.close();
        auto saved = loadSettings(dir / "VardoCD.iii");
        ASSERT_TRUE(saved.fromFile) << saved.problem;
        EXPECT_EQ(saved.settings.startCount, run);
        EXPECT_NE(saved.settings.driveSummary.find("CD-Writer+ 9100c"), std::string::npos) << saved.settings.driveSummary;
        EXPECT_EQ(saved.settings.mainMaximized, 1);
        EXPECT_EQ(saved.settings.drivePaneWidth, 4200);
        const auto codes = loggedCodes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 101), run) << "one start event per run";
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 199), run) << "one closing event per run";
        EXPECT_FALSE(std::filesystem::exists(paths().instanceSocket)) << "the closed program gives up its socket";
    }
}

// A rescan needs the open job closed first. Refusing keeps the job and shows no busy text.
// Agreeing closes the job, reloads the engine and rescans the bus under busy texts that end with
// an empty one, then refills the pane.
TEST_F(ProgramStart, RescanBringsTheEngineUpAgainAndClosesTheJobsFirst) {
    serve(recorderBus());
    const auto jobPath = dataJob("a.qoj");
    RecordedWindows w;
    test::ScriptedPrompter p;
    Program program(ProductConfiguration{}, paths(), w, p);
    ASSERT_EQ(program.start("", {}), StartOutcome::Running);
    ASSERT_EQ(program.openJobFile(jobPath), 1);

    p.answers = {Answer::No};
    EXPECT_EQ(program.rescan(), RescanOutcome::GivenUp);
    EXPECT_EQ(p.asked, std::vector<std::string>{std::string(kMsgCloseJobsForRescan)});
    EXPECT_EQ(program.jobs().countJobs(), 1) << "the operator kept the job: nothing was rescanned";
    EXPECT_TRUE(w.busyTexts.empty());

    p.answers = {Answer::Yes};
    // Reset here so the check below proves that the rescan refilled the pane.
    w.paneDrives.reset();
    EXPECT_EQ(program.rescan(), RescanOutcome::Done);
    EXPECT_EQ(program.jobs().countJobs(), 0);
    EXPECT_EQ(w.busyTexts, (std::vector<std::string>{"ロード中 Qo Engine...", "バススキャン中...", ""}))
        << "a rescan speaks in the busy text and clears it";
    EXPECT_EQ(w.paneDrives, 1);
    EXPECT_EQ(program.drives().count(), 1);
    EXPECT_EQ(program.transport(), 2);
    ASSERT_TRUE(program.queryClose());
    program.close();
}

// The settings file is written before the start, with a workspace at index 2, which /w3 opens. One
// of its three jobs points at a file that was never created.
TEST_F(ProgramStart, WorkspaceOfTheCommandLineOpensItsJobs) {
    serve(kNoDrives);
    const auto a = dataJob("a.qoj"), b = dataJob("b.qoj");
    {
        Settings s = defaultSettings();
        Workspace ws;
        ws.activeSlot = 2;
        ws.jobs = {{1, a.string()}, {2, b.string()}, {3, (dir / "gone.qoj").string()}};
        s.workspaces[2] = workspaceText(ws);
        ASSERT_TRUE(saveSettings(dir / "VardoCD.iii", s));
    }
    RecordedWindows w;
    test::ScriptedPrompter p;
    Program program(ProductConfiguration{}, paths(), w, p);
    ASSERT_EQ(program.start("/w3", {}), StartOutcome::Running);
    EXPECT_EQ(program.jobs().countJobs(), 2);
    EXPECT_EQ(program.jobs().run(1).jobFile, a.string());
    EXPECT_EQ(program.jobs().run(2).jobFile, b.string());
    ASSERT_FALSE(w.jobs.empty());
    EXPECT_EQ(w.jobs.back(), 2) << "the workspace's active job comes to the front";
    // No recorder, the job that is gone, and that the workspace opened only in part.
    EXPECT_EQ(p.told.size(), 3u) << ::testing::PrintToString(p.told);
}

// With no recorder, the program warns once and opens the main window.
TEST_F(ProgramStart, WithoutDrivesTheStartCompletesAfterOneWarning) {
    serve(kNoDrives);
    RecordedWindows w;
    test::ScriptedPrompter p;
    Program program(ProductConfiguration{}, paths(), w, p);
    ASSERT_EQ(program.start("", {}), StartOutcome::Running);
    EXPECT_EQ(p.told, std::vector<std::string>{"サポートされているレコーダが見つかりませんでした。"});
    EXPECT_EQ(w.paneDrives, 0);
    EXPECT_EQ(w.shown.back(), "main") << "no recorder: the main window, not the starter";
    EXPECT_EQ(program.drives().count(), 0);
}

// The first program holds the instance socket. A second program, started on another thread with a
// job file, must pass its command line to the first and end without showing anything.
TEST_F(ProgramStart, ASecondStartHandsItsJobFileToTheFirstAndEnds) {
    serve(kNoDrives);
    const auto jobPath = dataJob("ジョブ 1.qoj");

    RecordedWindows firstWindows;
    test::ScriptedPrompter p;
    Program first(ProductConfiguration{}, paths(), firstWindows, p);
    ASSERT_EQ(first.start("", {}), StartOutcome::Running);
    ASSERT_NE(first.instanceServer(), nullptr);

    const std::string line = "\"" + jobPath.string() + "\"";
    StartOutcome secondOutcome{};
    RecordedWindows secondWindows;
    // The second start runs on its own thread because it hands over through the socket while this
    // thread accepts on the first program's server.
    std::thread second([&] {
        test::ScriptedPrompter quiet;
        Program program(ProductConfiguration{}, paths(), secondWindows, quiet);
        secondOutcome = program.start(line, {});
    });
    std::optional<std::string> handed;
    std::string error;
    // Polls the first server up to 200 times at 10 ms intervals, about two seconds, until a line
    // arrives or accepting reports an error.
    for (int i = 0; i < 200 && !handed && error.empty(); ++i) {
        handed = first.instanceServer()->acceptOne(&error);
        if (!handed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    second.join();
    EXPECT_EQ(secondOutcome, StartOutcome::HandedToFirstInstance);
    EXPECT_TRUE(secondWindows.splash.empty() && secondWindows.shown.empty()) << "the second start shows nothing";
    ASSERT_TRUE(handed) << error;
    // The handed line arrives exactly as it was given, quotes included.
    EXPECT_EQ(*handed, line);

    // Opening the handed line puts the job in slot 1 and at the head of the recent-jobs list.
    first.openHandedCommandLine(*handed);
    ASSERT_EQ(firstWindows.jobs, std::vector<int>{1});
    EXPECT_EQ(first.jobs().run(1).jobFile, jobPath.string());
    EXPECT_EQ(first.jobs().record(1).kind, int32_t(JobKind::Data));
    EXPECT_EQ(first.settings().recentJobs[0], jobPath.string());
    first.openHandedCommandLine(*handed);
    EXPECT_EQ(firstWindows.jobs, (std::vector<int>{1, 1})) << "an open job file is shown again, not opened twice";

    // A missing file is reported by name and opens no job.
    first.openHandedCommandLine("\"" + (dir / "missing.qoj").string() + "\"");
    ASSERT_EQ(p.told.size(), 2u) << "no recorder, then the file that is not there";
    EXPECT_NE(p.told[1].find("missing.qoj"), std::string::npos) << p.told[1];
    EXPECT_EQ(first.jobs().countJobs(), 1);

    // The open, unchanged job closes with the program.
    EXPECT_TRUE(first.queryClose());
    EXPECT_EQ(firstWindows.closed, std::vector<int>{1});
    EXPECT_EQ(first.jobs().countJobs(), 0);
}

// A handed file with the .gi extension becomes a new image job in slot 1, with that path as its
// image file.
TEST_F(ProgramStart, AGlobalImageHandedOverBecomesANewImageJobThatWritesIt) {
    serve(kNoDrives);
    RecordedWindows windows;
    test::ScriptedPrompter p;
    Program program(ProductConfiguration{}, paths(), windows, p);
    ASSERT_EQ(program.start("", {}), StartOutcome::Running);
    const auto image = dir / "ディスク 1.gi";
    program.openHandedCommandLine("\"" + image.string() + "\"");
    ASSERT_EQ(windows.jobs, std::vector<int>{1});
    EXPECT_EQ(program.jobs().record(1).kind, int32_t(JobKind::Image));
    EXPECT_EQ(program.jobs().record(1).imageFile, image.string());
    EXPECT_EQ(program.jobs().record(1).isTrackImage, 0);
    EXPECT_TRUE(program.queryClose());
}

// Starts that must end before anything is shown: a lone dot, and a program folder without the
// engine libraries. Neither may leave an instance server or a socket behind.
TEST_F(ProgramStart, StartsThatEndBeforeAnyWindow) {
    serve(kNoDrives);
    struct Case {
        const char* name;
        std::string line;
        bool librariesThere;
        StartOutcome outcome;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"a lone dot ends at once", ".", true, StartOutcome::EndedAtOnce, {}},
        {"engine libraries missing", "", false, StartOutcome::Failed, {std::string(kMsgEngineIncomplete)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = paths();
        // Pointing the program folder at the test's empty folder hides the engine libraries.
        if (!c.librariesThere) p.programFolder = dir.path();
        RecordedWindows w;
        test::ScriptedPrompter prompter;
        Program program(ProductConfiguration{}, p, w, prompter);
        EXPECT_EQ(program.start(c.line, {}), c.outcome);
        EXPECT_EQ(prompter.told, c.told);
        EXPECT_TRUE(w.splash.empty() && w.shown.empty());
        EXPECT_EQ(program.instanceServer(), nullptr);
        EXPECT_FALSE(std::filesystem::exists(p.instanceSocket)) << "no socket left behind";
    }
}

}  // namespace
}  // namespace vardo::app
