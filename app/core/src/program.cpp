/*
 * Ties the program's lifetime together. Program owns one State holding the settings, log, job
 * table, engine bindings, the engines built on them and the robot. It hands the start, shutdown
 * and rescan sequences hook objects that act on that state and on the windows. The engine library
 * is loaded on the first bring-up and kept, while engineUp tells whether engine calls may be made.
 * Each job opened or created gets its own engine context only while the engine is up; that context
 * is freed when the job is released or the engine ends. During a rescan, close requests and
 * handed-over command lines wait until it finishes.
 */
#include "vardo/app/program.h"

#include <ctime>
#include <utility>

#include "vardo/app/event_log.h"
#include "vardo/app/job_file.h"
#include "vardo/app/job_model.h"
#include "vardo/app/prompter.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/robot.h"
#include "vardo/app/run_support.h"
#include "vardo/app/settings.h"
#include "vardo/app/single_instance.h"
#include "vardo/app/workspace.h"
#include "vardo/base/format_message.h"
#include "vardo/app/write_engine.h"

namespace vardo::app {

// Both registrations, .qoj and .qof, share one open command. Their titles add the product's short
// title, so a short title "X" gives "X Job" and "X Disc Face".
std::vector<DocumentType> documentTypes(const ProductConfiguration& config, const std::filesystem::path& programFile) {
    // Quoted, so that a program folder with blanks still opens the file.
    const std::string open = "\"" + programFile.string() + "\" \"%1\"";
    const std::string shortTitle(config.shortTitle);
    // Linux names icons by theme name where Windows pointed into the utility library.
    return {{".qoj", "Quelto.Vardo15", shortTitle + " Job", open, "vardocd-job"},
            {".qof", "Quelto.DiscFace", shortTitle + " Disc Face", open, "vardocd-label"}};
}

// Builds the three status-bar texts: transport name, auto-insert notification state and
// autorun-shield state. Any nonzero shield option reads ON.
StatusPanels statusPanels(int32_t transport, bool autoInsertOn, int32_t autorunShieldOption) {
    return {"  " + std::string(transportName(transport)), autoInsertOn ? "自動挿入通知 ON" : "自動挿入通知 OFF",
            autorunShieldOption != 0 ? "  オートランシールド ON" : "  オートランシールド OFF"};
}

ProgramPaths defaultProgramPaths() {
    ProgramPaths p;
    std::error_code ec;
    // On failure, read_symlink with an error code returns an empty path, so programFile stays
    // empty.
    p.programFile = std::filesystem::read_symlink("/proc/self/exe", ec);
    p.programFolder = programFolder();
    p.settingsFile = settingsFilePath();
    p.logFile = logFilePath();
    // With no socket path the field stays empty, and becomeSingleInstance then lets the program
    // run without claiming.
    if (auto socket = defaultInstanceSocketPath()) p.instanceSocket = *socket;
    return p;
}

// Everything the program owns. windows and prompter are references, so both must outlive the
// Program.
struct Program::State {
    State(const ProductConfiguration& c, ProgramPaths p, ProgramWindows& w, Prompter& pr)
        : config(c), paths(std::move(p)), windows(w), prompter(pr) {}
    // A copy: callers may hand a configuration made for the call.
    const ProductConfiguration config;
    ProgramPaths paths;
    ProgramWindows& windows;
    Prompter& prompter;
    // Set by start; its diagnosticStart flag governs pause and queryClose.
    StartOptions options;

    // Held while this process serves later starts; dropped when start does not end Running, and on
    // close.
    std::unique_ptr<InstanceServer> instance;
    Settings settings;
    EventLog log;
    JobTable jobs;
    QoBindings qo;
    std::unique_ptr<DriveEngine> engine;
    std::unique_ptr<RecorderEngine> extra;
    std::unique_ptr<WriteEngine> write;
    // True only between a successful bringUp and endEngine. The engine objects can exist while it
    // is false, so every engine call here checks it.
    bool engineUp = false;
    bool robotHasPrinter = false;
    // Set through setLabelPrinting and handed to the job runners by runnerParts.
    std::function<bool(const std::string&, int32_t, int32_t)> printLabel;
    std::function<void(int32_t, std::string_view)> printStatus;
    EngineState engineState;
    RobotLibrary robot;
    // When set, closeAllJobs saves through it instead of writing the job file itself.
    std::function<bool(int slot)> saveJob;
    // While rescanning is set, CloseSteps::busy and openHandedCommandLine defer their work. The
    // next two fields record what arrived meanwhile, for rescan to carry out.
    bool rescanning = false;
    bool closeAfterRescan = false;
    std::vector<std::string> handedDuringRescan;

    void logEvent(int32_t code, std::string_view text) { log.add(0, code, text); }
    // Skipped entirely on a diagnostic start. The hooks' own pause overrides and bringUp's UI
    // pause call the windows directly and are not skipped.
    void pause(int ms) {
        if (!options.diagnosticStart) windows.pause(ms);
    }
    void freeMainContext() {
        if (engineUp && engineState.mainContext > 0) engine->freeContext(engineState.mainContext);
        // Zeroed even with the engine down, so a later call cannot free a stale context.
        engineState.mainContext = 0;
    }
    void endEngine() {
        // Jobs still open keep contexts the engine would otherwise hold past its end.
        for (int slot : jobs.openSlots()) {
            JobRun& run = jobs.run(slot);
            if (engineUp && run.engineContext > 0) engine->freeContext(run.engineContext);
            // Zeroed so that releaseJob does not free this context a second time.
            run.engineContext = 0;
        }
        // Ending comes only after every open job's context has been freed.
        if (engineUp) engine->end();
        engineUp = false;
    }
    // The drive pane and the drive summary the settings keep.
    void fillDrivePane() {
        settings.driveSummary = engineState.drives.summary();
        windows.fillDrivePane(engineState.drives, settings.largeIcons != kOff, settings.driveOrderReversed != kOff);
    }
    // BringUpEngine on the loaded engine library: at start (texts on the splash) or for a rescan
    // (texts in the busy text).
    std::optional<EngineState> bringUp(bool interactive) {
        BringUpOptions o;
        o.interactive = interactive;
        o.diagnosticStart = options.diagnosticStart;
        BringUpUi ui;
        ui.showProgress = [this, interactive](std::string_view t) {
            interactive ? windows.showBusyText(t) : windows.showSplash(t);
        };
        ui.clearBusyText = [this] { windows.showBusyText({}); };
        ui.pause = [this](int ms) { windows.pause(ms); };
        std::string error;
        // The library and the three engine objects are made only on the first call; later rescans
        // reuse them. A failed load reports a fixed message and leaves engine null, so the next
        // bringUp tries again.
        if (!engine) {
            if (!qo.load(paths.programFolder, &error) || !qo.Qo_Init) {
                prompter.tell(kMsgEngineNotLoaded, MessageIcon::Error);
                return std::nullopt;
            }
            engine = makeQoDriveEngine(qo);
            extra = makeQoRecorderEngine(qo);
            write = makeQoWriteEngine(qo);
        }
        auto state = app::bringUpEngine(*engine, o, prompter, ui);
        if (!state) return std::nullopt;
        // engineUp is set only on success; a failure leaves it as it was.
        engineUp = true;
        engineState = *state;
        return state;
    }
};

// The start's steps on the program's state; windows through ProgramWindows.
class Program::StartSteps final : public StartHooks {
public:
    // Keeps the Program for carrying out actions and its State for everything else.
    explicit StartSteps(Program& p) : p_(p), s_(*p.s_) {}

    bool becomeSingleInstance(std::string_view commandLine) override {
        // Without a private folder for the socket the program still runs, only alone.
        if (s_.paths.instanceSocket.empty()) return true;
        InstanceClaim claim = claimInstance(s_.paths.instanceSocket, commandLine);
        // Returns false only when the command line was delivered to a running instance; otherwise
        // this process keeps the claimed server.
        if (claim.handOff == HandOff::Delivered) return false;
        s_.instance = std::move(claim.server);
        return true;
    }
    void loadSettingsAndCountStart() override {
        ProductDefaults product;
        product.starter = std::string(s_.config.starter);
        product.password = std::string(s_.config.password);
        product.restrictions = std::string(s_.config.restrictions);
        product.restrictedOsj = std::string(s_.config.restrictedOsj);
        // Product defaults come from the configuration. The start count is raised in memory and
        // written out by saveSettings at close.
        s_.settings = loadSettings(s_.paths.settingsFile, product).settings;
        ++s_.settings.startCount;
        s_.log.setMaxEntries(s_.settings.logMaxEntries);
    }
    void showSplash(std::string_view text) override { s_.windows.showSplash(text); }
    void closeSplash() override { s_.windows.closeSplash(); }
    void loadLog() override { s_.log.load(s_.paths.logFile); }
    void createJobTables() override { s_.jobs = JobTable(true); }
    void deleteLeftoverTempFiles() override {
        // The system folder replaces an empty setting and stays in the settings afterwards.
        if (s_.settings.tempFolder.empty()) s_.settings.tempFolder = systemTempFolder();
        app::deleteLeftoverTempFiles(s_.settings.tempFolder);
    }
    void registerDocumentTypes() override {
        for (const auto& type : documentTypes(s_.config, s_.paths.programFile)) s_.windows.registerDocumentType(type);
    }
    std::optional<EngineState> bringUpEngine() override { return s_.bringUp(false); }
    void logEvent(int32_t code, std::string_view text) override { s_.logEvent(code, text); }
    void pause(int ms) override { s_.windows.pause(ms); }
    bool robotLibraryPresent() override { return RobotLibrary::presentIn(s_.paths.programFolder); }
    bool connectRobot(std::string& robotName) override {
        RobotConnection answer;
        auto& drives = s_.engineState.drives.drives;
        if (!s_.robot.connect(s_.paths.programFolder, s_.engineState.mainContext, s_.config.title, s_.settings.robotState,
                              drives, answer))
            return false;
        // applyRobotDrives' result records whether the robot has a printer; runnerParts later
        // hands this to the runners.
        s_.robotHasPrinter = applyRobotDrives(drives, answer.drives);
        robotName = answer.name;
        return true;
    }
    void showRobotControls(bool connected) override { s_.windows.showRobotControls(connected); }
    void endEngine() override {
        s_.freeMainContext();
        s_.endEngine();
    }
    void fillDrivePane() override { s_.fillDrivePane(); }
    void fillStatusBar() override {
        s_.windows.fillStatusBar(
            statusPanels(s_.engineState.transport, s_.windows.autoInsertNotification(), s_.settings.autorunShield));
    }
    bool showStarterOption() override { return s_.settings.showStarter != kOff; }
    bool showTipsOption() override { return s_.settings.showTips != kOff; }
    void showMainWindow() override { s_.windows.showMainWindow(); }
    void act(const CommandLineAction& action) override {
        // Every action except a new Video CD waits 250 ms first, unless this is a diagnostic
        // start.
        if (action.kind != CommandLineAction::NewVideoCd) s_.pause(250);
        p_.carryOut(action);
    }
    int openJobCount() override { return s_.jobs.countJobs(); }
    void showTips() override { s_.windows.showTips(); }
    void showStarter() override { s_.windows.showStarter(); }
    // Qt replaces no window procedure: nothing to put back.
    void restoreWindowProcedures() override {}

private:
    Program& p_;
    State& s_;
};

// The shutdown's steps on the program's state.
class Program::CloseSteps final : public ShutdownHooks {
public:
    CloseSteps(Program& p, State& s) : p_(p), s_(s) {}
    // A close asked for during a rescan is carried out once the rescan has ended.
    bool busy() override {
        if (s_.rescanning) {
            s_.closeAfterRescan = true;
            return true;
        }
        return s_.windows.busy();
    }
    void beep(int hz, int ms) override { s_.windows.beep(hz, ms); }
    // Running and queued jobs are counted together.
    int runningOrQueuedJobs() override { return s_.jobs.countRunningJobs() + s_.jobs.countQueuedJobs(); }
    int openJobs() override { return s_.jobs.countJobs(); }
    void closeAllJobWindows() override { p_.closeAllJobs(); }
    void logEvent(int32_t code, std::string_view text) override { s_.logEvent(code, text); }
    void pause(int ms) override { s_.windows.pause(ms); }
    void restoreWindowProcedure() override {}
    void storeWindowState() override { s_.windows.storeWindowState(s_.settings); }
    bool robotConnected() override { return s_.robot.connected(); }
    // The state disconnect returns goes into the settings, from which connectRobot passes it to
    // the next connect.
    void endRobotAndStoreState() override { s_.settings.robotState = s_.robot.disconnect(); }
    void storePaneLayout() override { s_.windows.storePaneLayout(s_.settings); }
    void saveSettings() override {
        std::string error;
        // A failed save is only reported; the hook returns normally.
        if (!app::saveSettings(s_.paths.settingsFile, s_.settings, &error))
            s_.prompter.tell(error, MessageIcon::Error);
    }
    void closeLogWindowAndSaveLog() override {
        std::string error;
        if (!s_.log.save(s_.paths.logFile, &error)) s_.prompter.tell(error, MessageIcon::Error);
    }
    // The autoplay command the shield changes belongs to Windows; there is none to restore.
    void runPendingAutorunShield() override {}
    void freeMainContext() override { s_.freeMainContext(); }
    void endEngine() override { s_.endEngine(); }

private:
    Program& p_;
    State& s_;
};

Program::Program(const ProductConfiguration& config, ProgramPaths paths, ProgramWindows& windows, Prompter& prompter)
    : s_(std::make_unique<State>(config, std::move(paths), windows, prompter)) {}

// Disconnects the robot first, then frees the main context, then ends the engine. After close the
// context is already zero and engineUp false, so nothing is freed twice.
Program::~Program() {
    if (s_->robot.connected()) s_->robot.disconnect();
    s_->freeMainContext();
    s_->endEngine();
}

StartOutcome Program::start(std::string_view commandLine, const StartOptions& options) {
    s_->options = options;
    // Missing libraries stop the start before any hook runs.
    if (auto missing = checkInstalledLibraries(s_->paths.programFolder); !missing.empty()) {
        s_->prompter.tell(missing, MessageIcon::Error);
        return StartOutcome::Failed;
    }
    StartSteps steps(*this);
    const StartOutcome outcome = startProgram(s_->config, commandLine, options, steps, s_->prompter);
    // Any outcome but Running releases the instance server.
    if (outcome != StartOutcome::Running) s_->instance.reset();
    return outcome;
}

bool Program::queryClose() {
    CloseSteps steps(*this, *s_);
    return app::queryClose(s_->config, s_->options.diagnosticStart, steps, s_->prompter);
}

void Program::close() {
    CloseSteps steps(*this, *s_);
    closeProgram(steps);
    // The instance server is dropped only after every shutdown step has run.
    s_->instance.reset();
}

void Program::openHandedCommandLine(std::string_view commandLine) {
    // The engine is down for the moment: the hand-over waits for the rescan to end.
    if (s_->rescanning) {
        // rescan replays these in arrival order once the engine is back.
        s_->handedDuringRescan.emplace_back(commandLine);
        return;
    }
    // The same forms as the program's own command line; "." hands nothing over.
    carryOut(parseCommandLine(handedJobPath(commandLine)));
}

// OpenLabel is left to the windows; kinds not listed are ignored.
void Program::carryOut(const CommandLineAction& action) {
    switch (action.kind) {
        case CommandLineAction::OpenJob: openJobFile(action.path); break;
        case CommandLineAction::LoadWorkspace: loadWorkspace(action.workspace); break;
        case CommandLineAction::NewVideoCd: newJob(JobKind::VideoCd); break;
        case CommandLineAction::OpenImage: newImageJob(action.path); break;
        case CommandLineAction::OpenLabel: s_->windows.act(action); break;
        default: break;
    }
}

int Program::openJobFile(const std::filesystem::path& path) {
    // A job file already open is shown again rather than opened twice, and its slot is returned.
    if (int open = s_->jobs.findJobFile(path.string())) {
        s_->windows.showJob(open);
        return open;
    }
    std::string message;
    const int slot = app::openJobFile(s_->jobs, path, 0, s_->engineState.drives.drives, &message);
    // Slot 0 means failure, with message filled.
    if (slot == 0) {
        s_->prompter.tell(message, MessageIcon::Error);
        return 0;
    }
    // A job opened while the engine is down gets no context here.
    if (s_->engineUp) s_->jobs.run(slot).engineContext = s_->engine->newContext();
    // Only a successful open enters the recent list.
    addRecentJob(s_->settings.recentJobs, path.string());
    s_->windows.showJob(slot);
    return slot;
}

void Program::releaseJob(int slot) {
    // Unused slots are ignored, so releasing the same slot twice does nothing.
    if (!s_->jobs.inUse(slot)) return;
    JobRun& run = s_->jobs.run(slot);
    if (s_->engineUp && run.engineContext > 0) s_->engine->freeContext(run.engineContext);
    run.engineContext = 0;
    // Temporary files are removed by slot number before the slot is given up.
    deleteJobTempFiles(s_->settings.tempFolder, slot);
    s_->jobs.releaseSlot(slot);
}

void Program::setJobSaver(std::function<bool(int slot)> save) { s_->saveJob = std::move(save); }

void Program::closeAllJobs() {
    for (int slot : s_->jobs.openSlots()) {
        // Saves with the custom saver if one is set. Otherwise it writes the job file, reports a
        // failure, and marks the job saved only on success.
        auto save = [this](int s) {
            if (s_->saveJob) {
                s_->saveJob(s);
                return;
            }
            JobFileError error;
            if (!saveJobFile(s_->jobs.run(s).jobFile, s_->jobs.record(s), &error))
                s_->prompter.tell(error.message, MessageIcon::Error);
            else
                s_->jobs.markSaved(s);
        };
        // True keeps the job open: it runs, or the operator cancelled.
        if (closeJobQuery(s_->jobs, slot, false, s_->prompter, save)) continue;
        // A released job loses its context and temporary files before its window closes.
        releaseJob(slot);
        s_->windows.closeJobWindow(slot);
    }
}

int Program::newJob(JobKind kind) { return newJob(kind, {}); }

int Program::newImageJob(const std::filesystem::path& image) {
    // image is captured by reference; this holds because newJob runs prepare before returning.
    return newJob(JobKind::Image, [&image](JobRecord& job) {
        job.imageFile = image.string();
        job.isTrackImage = 0;
    });
}

int Program::newJob(JobKind kind, const std::function<void(JobRecord&)>& prepare) {
    const Settings& st = s_->settings;
    NewJobDefaults d;
    // A stored speed of 0 means kMaxSpeed.
    d.writeSpeed = st.newJobSpeed == 0 ? kMaxSpeed : uint32_t(st.newJobSpeed);
    d.action = st.newJobAction;
    d.verify = st.newJobVerify;
    d.newJobDrives = st.newJobDrives;
    d.lastRecorderLabel = st.lastRecorderLabel;
    d.lastReaderLabel = st.lastReaderLabel;
    d.sessionLink = st.newJobSessionLink;
    d.serverFolder = st.defaultServerFolder;
    std::string why;
    const int slot = s_->jobs.newJob(kind, d, s_->engineState.drives.drives, &why);
    if (slot == 0) {
        s_->prompter.tell(why, MessageIcon::Information);
        return 0;
    }
    // prepare edits the record before the context is made and the window is shown.
    if (prepare) prepare(s_->jobs.record(slot));
    if (s_->engineUp) s_->jobs.run(slot).engineContext = s_->engine->newContext();
    s_->windows.showJob(slot);
    return slot;
}

bool Program::saveJob(int slot, int32_t windowState) {
    std::string message;
    if (!writeJob(s_->jobs, slot, windowState, &message)) {
        s_->prompter.tell(message, MessageIcon::Error);
        return false;
    }
    // The recent list takes the job's own file path as the job table holds it.
    addRecentJob(s_->settings.recentJobs, s_->jobs.run(slot).jobFile);
    return true;
}

bool Program::saveJobAs(int slot, const std::filesystem::path& path, int32_t windowState) {
    std::string message;
    if (!app::saveJobAs(s_->jobs, slot, path, windowState, &message)) {
        s_->prompter.tell(message, MessageIcon::Error);
        return false;
    }
    addRecentJob(s_->settings.recentJobs, path.string());
    return true;
}

int Program::loadWorkspace(int n) {
    // n is 1-based, so n = 1 reads workspaces[0]. Out-of-range values return 0 with no message.
    if (n < 1 || n > kWorkspaceCount) return 0;
    const WorkspaceLoad load = app::loadWorkspace(n, s_->settings.workspaces[size_t(n - 1)],
                                                  [this](const WorkspaceJob& job) { return openJobFile(job.path); });
    if (!load.message.empty()) s_->prompter.tell(load.message, MessageIcon::Information);
    if (load.activeSlot > 0) s_->windows.showJob(load.activeSlot);
    return load.opened;
}

std::optional<TapeDrive> Program::tapeDrive() {
    if (!s_->engineUp) return std::nullopt;
    // No tape drive is looked for while the engine is down.
    return findTapeDrive(*s_->engine, kMaxEngineDrives);
}

TapeResult Program::saveImageToTape(const std::string& image, const TapeObserver& observer) {
    const auto drive = tapeDrive();
    if (!drive) return {false, kMsgNoTapeDrive};
    // The tape write uses its own context, freed after the write whatever its result. A
    // non-positive context aborts, with the engine's code in the message.
    const int32_t ctx = s_->engine->newContext();
    if (ctx <= 0) return {false, formatMessage(kMsgEngineError, {std::to_string(ctx)})};
    auto tape = makeQoTapeCommands(s_->qo, ctx, drive->index, s_->settings.fullErrorReport != 0);
    auto source = makeSectorFileSource();
    // The current time is passed to the image-set writer.
    TapeResult r = writeDdpImageSet(*tape, *source, image, observer, std::time(nullptr));
    s_->engine->freeContext(ctx);
    return r;
}

RescanOutcome Program::rescan() {
    RescanHooks h;
    h.openJobs = [this] { return s_->jobs.countJobs(); };
    h.closeAllJobWindows = [this] { closeAllJobs(); };
    h.freeMainContextAndEndEngine = [this] {
        s_->freeMainContext();
        s_->endEngine();
    };
    h.clearDrivePane = [this] {
        s_->engineState.drives = {};
        s_->windows.clearDrivePane();
    };
    h.bringUpEngine = [this] { return s_->bringUp(true); };
    h.fillDrivePane = [this](const EngineState&) { s_->fillDrivePane(); };
    h.closeMainWindow = [this] { s_->windows.closeMainWindow(); };
    // Exit and second starts wait while the engine is down (busy()).
    s_->rescanning = true;
    const RescanOutcome outcome = rescanBus(h, s_->prompter);
    s_->rescanning = false;
    // The queue is emptied before replaying, and replays see rescanning false, so none is queued
    // again.
    for (const std::string& line : std::exchange(s_->handedDuringRescan, {})) openHandedCommandLine(line);
    // A close asked for during the rescan is carried out now unless the engine was lost; the flag
    // is cleared either way.
    if (std::exchange(s_->closeAfterRescan, false) && outcome != RescanOutcome::EngineLost) s_->windows.closeMainWindow();
    return outcome;
}

// True only during rescan, matching what CloseSteps::busy reports first.
bool Program::busy() const { return s_->rescanning; }

InstanceServer* Program::instanceServer() { return s_->instance.get(); }
const Settings& Program::settings() const { return s_->settings; }
Settings& Program::settings() { return s_->settings; }
const DriveList& Program::drives() const { return s_->engineState.drives; }
DriveList& Program::drives() { return s_->engineState.drives; }
std::vector<DriveRecord>& Program::driveRecords() { return s_->engineState.drives.drives; }

RunnerParts Program::runnerParts() {
    State& s = *s_;
    // Dereferences engine, extra and write, so it must come after bringUp has created them. The
    // robot is passed only while connected, otherwise null.
    return RunnerParts{s.jobs, s.engineState.drives.drives, *s.engine, *s.extra, *s.write,
                       s.robot.connected() ? &s.robot : nullptr, s.log, s.settings, s.qo, s.robotHasPrinter,
                       std::string(s.config.title),
                       [&s] {
                           std::string error;
                           s.log.save(s.paths.logFile, &error);
                       },
                       s.printLabel, s.printStatus,
                       [&s](int drive) { s.windows.showDriveStatus(drive); }};
}

void Program::setLabelPrinting(std::function<bool(const std::string&, int32_t, int32_t)> print,
                               std::function<void(int32_t, std::string_view)> status) {
    s_->printLabel = std::move(print);
    s_->printStatus = std::move(status);
}
const EventLog& Program::log() const { return s_->log; }
EventLog& Program::log() { return s_->log; }
// Null while the engine is down, even though the engine object may exist.
DriveEngine* Program::engine() { return s_->engineUp ? s_->engine.get() : nullptr; }
int32_t Program::mainContext() const { return s_->engineState.mainContext; }
// Likewise null while the engine is down, though the bindings stay loaded.
const QoBindings* Program::qoBindings() const { return s_->engineUp ? &s_->qo : nullptr; }
Prompter& Program::prompter() { return s_->prompter; }
RobotController& Program::robot() { return s_->robot; }
JobTable& Program::jobs() { return s_->jobs; }
int32_t Program::transport() const { return s_->engineState.transport; }
bool Program::robotConnected() const { return s_->robot.connected(); }

}  // namespace vardo::app
