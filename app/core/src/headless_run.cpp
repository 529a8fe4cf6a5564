#include "vardo/app/headless_run.h"

#include <stdlib.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "answer_file.h"
#include "run_folder.h"
#include "qohelper_protocol.h"
#include "qosub.h"
#include "vardo/app/disc_operator.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/event_log.h"
#include "vardo/app/job_builder.h"
#include "vardo/app/job_file.h"
#include "vardo/app/job_model.h"
#include "vardo/app/job_runner.h"
#include "vardo/app/progress_line.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/robot.h"
#include "vardo/app/server_job.h"
#include "vardo/app/settings.h"
#include "vardo/app/stream_job.h"
#include "vardo/app/write_engine.h"
#include "vardo/base/atomic_file.h"

namespace vardo::app {

namespace {

constexpr int32_t kTransportHelper = 2;
constexpr int32_t kTransportPassThrough = 86;
// A person reacts to an open tray after a few seconds, not at the first test of the drive.
constexpr int32_t kOperatorReactsAfter = 3000;
// Refusals of one recorder's disc in one round after which the operator gives up.
constexpr int32_t kOperatorGivesUpAfter = 5;
// Real time between two looks into a server folder that had no order, when the run's waits
// are shortened.
constexpr int32_t kServerIdleLookMs = 100;

// Virtual time that the waits advance; the permille scale decides how much of it is slept.
class ScaledClock final : public RunClock {
public:
    explicit ScaledClock(int32_t permille) : permille_(permille) {}
    int64_t nowMs() override { return virtual_; }
    void pause(int32_t ms) override { advanceTo(virtual_ + ms); }
    void advanceTo(int64_t ms) {
        if (ms <= virtual_) return;
        const int64_t real = (ms - virtual_) * permille_ / 1000;
        virtual_ = ms;
        if (real > 0) std::this_thread::sleep_for(std::chrono::milliseconds(real));
    }

private:
    int32_t permille_;
    int64_t virtual_ = 0;
};

struct SimpleTimer final : JobTimer {
    explicit SimpleTimer(RunClock& c) : clock(c) {}
    RunClock& clock;
    bool active = false;
    int64_t dueMs = 0;
    void start(int32_t ms) override {
        active = true;
        dueMs = clock.nowMs() + ms;
    }
    void stop() override { active = false; }
};

// The passes' progress on a terminal, one line rewritten in place; nothing when the output
// goes to a file or a pipe. The log erases the line before it prints.
struct TerminalProgress final : ProgressSink {
    explicit TerminalProgress(std::FILE* out) : line(out) {}
    void reset(std::string_view text, Rgb) override { line.show(text); }
    void show(std::string_view text, int64_t done, int64_t total) override {
        line.show(std::string(text) + "  " + std::to_string(total > 0 ? done * 100 / total : 0) + "%");
    }
    void clear() override { line.clear(); }
    ProgressLine line;
};

struct SilentBeeper final : Beeper {
    void beep(int32_t, int32_t) override {}
};

// Ctrl+C asks the jobs to stop as the Stop command does; a second one ends the program.
std::atomic<bool> gStopAsked{false};

extern "C" void askToStop(int signal) {
    gStopAsked = true;
    std::signal(signal, SIG_DFL);
}

// The handlers of a run, put back as they were when it ends.
class StopOnInterrupt {
public:
    StopOnInterrupt() {
        gStopAsked = false;
        interrupt_ = std::signal(SIGINT, askToStop);
        terminate_ = std::signal(SIGTERM, askToStop);
    }
    ~StopOnInterrupt() {
        std::signal(SIGINT, interrupt_);
        std::signal(SIGTERM, terminate_);
    }

private:
    void (*interrupt_)(int);
    void (*terminate_)(int);
};

}  // namespace

struct HeadlessSession::State {
    State(int32_t permille, std::FILE* progressOut) : clock(permille), progress(progressOut) {}
    QoBindings qo;
    std::unique_ptr<DriveEngine> engine;
    std::unique_ptr<RecorderEngine> extra;
    std::unique_ptr<WriteEngine> write;
    std::unique_ptr<Prompter> prompter;
    std::unique_ptr<DiscOperator> discOperator;
    bool engineUp = false;
    DriveList list;
    Settings settings;
    RobotLibrary robotLibrary;
    bool robotHasPrinter = false;
    JobTable table;
    ScaledClock clock;
    EventLog log;
    TerminalProgress progress;
    SilentBeeper beeper;
    PacketWritingLock lock;
    std::map<int32_t, SimpleTimer> timers;
    std::unique_ptr<JobRunner> runner;
    size_t printed = 0;
    RunFolder runFolder;  // removed at the end when the jobs left it empty
    // (slot, disc, engine drive, refusals) the operator has already attended.
    std::set<std::tuple<int32_t, int32_t, int32_t, int32_t>> attended;
};

HeadlessSession::HeadlessSession(HeadlessOptions options, std::FILE* out, std::FILE* err)
    : o_(std::move(options)), out_(out), err_(err) {}

HeadlessSession::~HeadlessSession() {
    if (!s_) return;
    s_->runner.reset();
    if (s_->robotLibrary.connected()) s_->robotLibrary.disconnect();
    if (s_->engineUp) s_->engine->end();
}

DriveEngine* HeadlessSession::engine() { return s_ && s_->engine ? s_->engine.get() : nullptr; }
const std::vector<DriveRecord>& HeadlessSession::drives() const { return s_->list.drives; }
const PacketWritingLock& HeadlessSession::lock() const { return s_->lock; }

int HeadlessSession::bringUp(std::vector<int32_t>& slots) {
    std::deque<Answer> answers;
    if (!o_.answersFile.empty()) {
        std::string error;
        auto bytes = readWholeFile(o_.answersFile, 1 << 20, &error);
        std::optional<std::deque<Answer>> parsed;
        if (bytes) parsed = parseAnswers(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &error);
        if (!parsed) {
            std::fprintf(err_, "vardo run: %s: %s\n", o_.answersFile.c_str(), error.c_str());
            return 2;
        }
        answers = std::move(*parsed);
    }
    std::vector<JobRecord> records;
    std::vector<std::string> names;
    for (const auto& file : o_.jobFiles) {
        JobFileError fileError;
        auto record = loadJobFile(file, &fileError);
        if (!record) {
            std::fprintf(err_, "vardo run: %s (%s)\n", fileError.message.c_str(), fileError.detail.c_str());
            return 2;
        }
        adoptLegacyKind(*record);  // as the program opens it
        records.push_back(std::move(*record));
        names.push_back(file.string());
    }
    for (const auto& record : o_.jobs) {
        records.push_back(record);
        names.push_back(std::string(jobKindName(record.kind)) + " job");
    }
    State& s = *s_;
    const std::filesystem::path folder = o_.libraryFolder.empty() ? programFolder() : o_.libraryFolder;
    std::string error;
    if (!s.qo.load(folder, &error) || !s.qo.Qo_Init || !s.qo.Qo_ScanDrives) {
        std::fprintf(err_, "vardo run: the device engine cannot be loaded: %s\n", error.c_str());
        return 2;
    }
    s.engine = makeQoDriveEngine(s.qo);
    s.extra = makeQoRecorderEngine(s.qo);
    s.write = makeQoWriteEngine(s.qo);
    s.prompter = makeAnswerFilePrompter(std::move(answers), out_);
    if (s.engine->init(kTransportHelper) <= 0 && s.engine->init(kTransportPassThrough) <= 0) {
        std::fprintf(err_, "vardo run: no transport to the drives could be started\n");
        return 2;
    }
    s.engineUp = true;
    const int32_t n = s.engine->scanDrives();
    if (n < 0) {
        std::fprintf(err_, "vardo run: the bus scan failed with %d\n", n);
        return 2;
    }
    s.list = buildDriveList(*s.engine, n, s.prompter.get());
    s.settings = loadSettings(settingsFilePath()).settings;
    s.settings.showResult = kOff;  // the final log line says it
    if (s.settings.tempFolder.empty()) s.settings.tempFolder = systemTempFolder();
    // The job's temporary files have names fixed by the job's number ("~QoJ1DB.tmp"): runs of
    // their own, side by side or beside the program, each keep them in a folder of the run.
    if (!s.runFolder.create(s.settings.tempFolder, &error)) {
        std::fprintf(err_, "vardo run: %s\n", error.c_str());
        return 2;
    }
    s.settings.tempFolder = s.runFolder.path().string() + "/";

    if (!o_.operatorFolder.empty()) {
        const std::string socket = qohelper::socketPath({}, &error);
        if (socket.empty()) {
            std::fprintf(err_, "vardo run: the operator cannot reach the drive service: %s\n", error.c_str());
            return 2;
        }
        s.discOperator = makeServiceOperator(o_.operatorFolder, o_.operatorMedium, folder / "QoHelper", socket);
    }
    RobotConnection connection;
    if (RobotLibrary::presentIn(folder) &&
        s.robotLibrary.connect(folder, 0, "VardoCD", s.settings.robotState, s.list.drives, connection)) {
        s.robotHasPrinter = applyRobotDrives(s.list.drives, connection.drives);
        std::fprintf(out_, "robot: %s\n", connection.name.c_str());
    }
    for (size_t k = 0; k < records.size(); ++k) {
        for (int32_t i = 0; i < records[k].recorderCount; ++i) {
            const int32_t r = records[k].recorders[size_t(i)];
            if (r < 0 || r >= s.list.count() || !s.list.drives[size_t(r)].isRecorder()) {
                std::fprintf(err_, "vardo run: %s: recorder %d of the job is not a recorder of this machine\n",
                             names[k].c_str(), r);
                return 2;
            }
        }
        const int slot = s.table.newJobSlot(&error);
        if (slot <= 0) {
            std::fprintf(err_, "vardo run: %s: %s\n", names[k].c_str(), error.c_str());
            return 2;
        }
        s.table.record(slot) = std::move(records[k]);
        if (k < o_.jobFiles.size()) s.table.run(slot).jobFile = o_.jobFiles[k].string();
        slots.push_back(slot);
    }
    s.log.setMaxEntries(0);
    return 0;
}

int HeadlessSession::run() {
    if (o_.jobFiles.empty() && o_.jobs.empty()) {
        std::fprintf(err_, "vardo run: no job file\n");
        return 2;
    }
    s_ = std::make_unique<State>(o_.timeScalePermille, err_);
    std::vector<int32_t> slots;
    if (int r = bringUp(slots); r != 0) return r;
    return runJobs(slots);
}

int HeadlessSession::runJobs(const std::vector<int32_t>& slots) {
    State& s = *s_;
    bool filesLeftOut = false;
    std::function<JobTimer&(int32_t)> timerOf = [&](int32_t slot) -> JobTimer& {
        return s.timers.try_emplace(slot, s.clock).first->second;
    };
    RunnerEnvironment env{
        s.table, s.list.drives, *s.engine, *s.extra, *s.write, s.robotLibrary.connected() ? &s.robotLibrary : nullptr,
        s.clock, *s.prompter, s.beeper, s.log, s.settings, s.lock, [&](int32_t) -> ProgressSink& { return s.progress; },
        timerOf,
        [&](int32_t tree) { return makeQoMasteringTarget(s.qo, tree); },
        // The name check of a build has no one to ask: the listed files are left out, as OK does.
        [&](const std::string& list, bool) {
            s.progress.clear();
            std::fprintf(out_, "names left out:\n%s", list.c_str());
            filesLeftOut = true;
            return true;
        },
        {}, s.robotHasPrinter, "VardoCD"};
    env.printLabel = o_.printLabel;
    s.runner = std::make_unique<JobRunner>(std::move(env));

    auto printLog = [&] {
        if (s.printed < s.log.entries().size()) s.progress.clear();
        for (; s.printed < s.log.entries().size(); ++s.printed) {
            const auto& e = s.log.entries()[s.printed];
            std::fprintf(out_, "%s %s\n", e.head.c_str(), e.message.c_str());
        }
        std::fflush(out_);
    };
    // A manual recorder waits for a disc while its round is prepared and it shows "Not ready":
    // its tray stood open for a while, or its disc was refused and the tray opened again.
    // True while a recorder waits for a disc that only a person can bring.
    auto attend = [&](int32_t slot) {
        const JobRun& run = s.table.run(slot);
        bool waitsForPerson = false;
        if (run.runStatus != kPreparingRound && run.runStatus != kPreparingRobot) return waitsForPerson;
        for (int32_t i = 0; i < run.activeRecorderCount; ++i) {
            const DriveRecord& d = s.list.drives[size_t(run.activeRecorders[size_t(i)])];
            if ((s.robotLibrary.connected() && d.robotManaged()) || d.statusText != "Not ready") continue;
            if (d.rejectCount == 0 && d.roundState < kOperatorReactsAfter) continue;
            waitsForPerson = waitsForPerson || !s.discOperator;
            if (!s.attended.insert({slot, run.discNumber, d.engineDrive, d.rejectCount}).second) continue;
            s.progress.clear();
            std::fprintf(out_, "recorder %s waits for a blank disc\n", addressLabel(d).c_str());
            if (!s.discOperator) {
                if (d.rejectCount == 0)
                    std::fprintf(out_, "nobody changes discs here (vardo run --operator DIR); Ctrl+C stops the job\n");
                std::fflush(out_);
                continue;
            }
            if (d.rejectCount >= kOperatorGivesUpAfter) {
                std::fprintf(out_, "operator: the recorder refused %d discs; the job is stopped\n", d.rejectCount);
                s.runner->stop(slot);
                continue;
            }
            std::string note;
            if (s.discOperator->insertBlank(d, note))
                std::fprintf(out_, "operator: a blank disc went into %s: %s\n", addressLabel(d).c_str(), note.c_str());
            else
                std::fprintf(out_, "operator: %s\n", note.c_str());
        }
        return waitsForPerson;
    };

    StopOnInterrupt interrupt;
    // Server jobs wait on their folders; stream jobs run their own loop; the others start at once.
    std::map<int32_t, std::unique_ptr<ServerJob>> servers;
    std::map<int32_t, std::unique_ptr<StreamJob>> streams;
    for (int32_t slot : slots) {
        if (s.table.record(slot).kind == int32_t(JobKind::Stream)) {
            auto stream = std::make_unique<StreamJob>(
                StreamJobEnvironment{s.table, s.list.drives, *s.engine, *s.write,
                                     s.robotLibrary.connected() ? &s.robotLibrary : nullptr, s.clock, *s.prompter,
                                     s.log, s.settings, timerOf, [&](int32_t) -> ProgressSink& { return s.progress; },
                                     {}, {}},
                slot);
            stream->start();
            streams.emplace(slot, std::move(stream));
            printLog();
            continue;
        }
        if (s.table.record(slot).kind == int32_t(JobKind::Server)) {
            auto server = std::make_unique<ServerJob>(
                ServerJobEnvironment{s.table, *s.runner, s.list.drives, s.log, *s.prompter, timerOf,
                                     [](const std::string& folder) { return IsFolderWritable(folder.c_str()) == 1; }},
                slot);
            if (server->go()) std::fprintf(out_, "serving %s\n", s.table.record(slot).serverFolder.c_str());
            servers.emplace(slot, std::move(server));
        } else {
            s.runner->start(slot);
        }
        printLog();
    }
    bool stopping = false;
    for (;;) {
        if (gStopAsked && !stopping) {
            stopping = true;
            s.progress.clear();
            std::fprintf(out_, "stopping the jobs\n");
            for (int32_t slot : slots) {
                if (auto it = servers.find(slot); it != servers.end()) it->second->stop();
                else if (auto st = streams.find(slot); st != streams.end()) st->second->stop();
                else s.runner->stop(slot);
            }
            printLog();
        }
        SimpleTimer* next = nullptr;
        int32_t nextSlot = 0;
        for (auto& [slot, t] : s.timers)
            if (t.active && (!next || t.dueMs < next->dueMs)) {
                next = &t;
                nextSlot = slot;
            }
        if (!next) break;
        const int64_t wait = next->dueMs - s.clock.nowMs();
        s.clock.advanceTo(next->dueMs);
        auto server = servers.find(nextSlot);
        if (server != servers.end()) {
            server->second->tick();
            // An empty folder is looked at again after a breath, whatever the time scale.
            if (server->second->state() == ServerJob::State::Waiting && o_.timeScalePermille < 1000)
                std::this_thread::sleep_for(std::chrono::milliseconds(kServerIdleLookMs));
        } else if (auto stream = streams.find(nextSlot); stream != streams.end()) {
            stream->second->tick();
        } else {
            s.runner->tick(nextSlot);
        }
        printLog();
        // Someone has to come to the drive: the wait runs at the pace of a person, whatever
        // the time scale.
        if (attend(nextSlot) && o_.timeScalePermille < 1000 && !gStopAsked)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<int64_t>(wait, 100, 1000)));
    }
    bool everyDisc = true;
    for (int32_t slot : slots) {
        if (auto it = servers.find(slot); it != servers.end()) {
            everyDisc = everyDisc && it->second->ordersFailed() == 0;
            continue;
        }
        if (auto it = streams.find(slot); it != streams.end()) {
            everyDisc = everyDisc && s.table.run(slot).runStatus == kFinished && it->second->discsMade() > 0;
            continue;
        }
        const JobRun& run = s.table.run(slot);
        everyDisc = everyDisc && run.runStatus == kFinished && run.failedDiscs == 0 &&
                    run.goodDiscs >= s.table.record(slot).copies;
    }
    // Discs made without some of the job's files are no full success either.
    if (everyDisc && filesLeftOut) std::fprintf(err_, "vardo run: the discs were made, but files were left out\n");
    return !everyDisc ? 1 : filesLeftOut ? 3 : 0;
}

int runJobHeadless(const HeadlessOptions& options, std::FILE* out, std::FILE* err) {
    HeadlessSession session(options, out, err);
    return session.run();
}

}  // namespace vardo::app
