#include "vardo/app/headless_run.h"

#include <chrono>
#include <map>
#include <thread>

#include "vardo/app/drive_manager.h"
#include "vardo/app/event_log.h"
#include "vardo/app/job_file.h"
#include "vardo/app/job_model.h"
#include "vardo/app/job_runner.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/robot.h"
#include "vardo/app/settings.h"
#include "vardo/app/write_engine.h"
#include "vardo/base/atomic_file.h"

namespace vardo::app {

namespace {

constexpr int32_t kTransportHelper = 2;
constexpr int32_t kTransportPassThrough = 86;

std::string_view answerWord(Answer a) {
    switch (a) {
        case Answer::Ok: return "ok";
        case Answer::Cancel: return "cancel";
        case Answer::Yes: return "yes";
        case Answer::No: return "no";
        case Answer::Retry: return "retry";
    }
    return "";
}

class AnswerFilePrompter final : public Prompter {
public:
    AnswerFilePrompter(std::deque<Answer> answers, std::FILE* out) : answers_(std::move(answers)), out_(out) {}
    void tell(std::string_view text, MessageIcon) override {
        std::fprintf(out_, "message: %.*s\n", int(text.size()), text.data());
    }
    Answer ask(std::string_view text, Buttons, MessageIcon, Answer defaultAnswer) override {
        Answer a = defaultAnswer;
        if (!answers_.empty()) {
            a = answers_.front();
            answers_.pop_front();
        }
        const auto word = answerWord(a);
        std::fprintf(out_, "question: %.*s -> %.*s\n", int(text.size()), text.data(), int(word.size()), word.data());
        return a;
    }

private:
    std::deque<Answer> answers_;
    std::FILE* out_;
};

class ScaledClock final : public RunClock {
public:
    explicit ScaledClock(int32_t permille) : permille_(permille) {}
    int64_t nowMs() override { return virtual_; }
    void pause(int32_t ms) override { advance(ms); }
    void advance(int64_t ms) {
        virtual_ += ms;
        const int64_t real = ms * permille_ / 1000;
        if (real > 0) std::this_thread::sleep_for(std::chrono::milliseconds(real));
    }

private:
    int32_t permille_;
    int64_t virtual_ = 0;
};

struct SimpleTimer final : JobTimer {
    bool active = false;
    int32_t interval = 0;
    void start(int32_t ms) override {
        active = true;
        interval = ms;
    }
    void stop() override { active = false; }
};

struct SilentProgress final : ProgressSink {
    void reset(std::string_view, Rgb) override {}
    void show(std::string_view, int64_t, int64_t) override {}
    void clear() override {}
};

struct SilentBeeper final : Beeper {
    void beep(int32_t, int32_t) override {}
};

}  // namespace

std::optional<std::deque<Answer>> parseAnswers(std::string_view text, std::string* error) {
    std::deque<Answer> out;
    int line = 0;
    while (!text.empty()) {
        ++line;
        auto end = text.find('\n');
        std::string word(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        while (!word.empty() && (word.back() == '\r' || word.back() == ' ' || word.back() == '\t')) word.pop_back();
        while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.erase(word.begin());
        if (word.empty() || word.front() == '#') continue;
        static constexpr std::pair<std::string_view, Answer> kWords[] = {
            {"yes", Answer::Yes}, {"no", Answer::No}, {"ok", Answer::Ok}, {"cancel", Answer::Cancel}, {"retry", Answer::Retry}};
        bool known = false;
        for (auto [w, a] : kWords)
            if (word == w) {
                out.push_back(a);
                known = true;
            }
        if (!known) {
            if (error) *error = "line " + std::to_string(line) + ": \"" + word + "\" is not yes, no, ok, cancel or retry";
            return std::nullopt;
        }
    }
    return out;
}

int runJobHeadless(const HeadlessOptions& o, std::FILE* out, std::FILE* err) {
    std::deque<Answer> answers;
    if (!o.answersFile.empty()) {
        std::string error;
        auto bytes = readWholeFile(o.answersFile, 1 << 20, &error);
        std::optional<std::deque<Answer>> parsed;
        if (bytes) parsed = parseAnswers(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &error);
        if (!parsed) {
            std::fprintf(err, "vardo run: %s: %s\n", o.answersFile.c_str(), error.c_str());
            return 2;
        }
        answers = std::move(*parsed);
    }
    JobFileError fileError;
    auto record = loadJobFile(o.jobFile, &fileError);
    if (!record) {
        std::fprintf(err, "vardo run: %s (%s)\n", fileError.message.c_str(), fileError.detail.c_str());
        return 2;
    }
    QoBindings qo;
    std::string error;
    if (!qo.load({}, &error) || !qo.Qo_Init || !qo.Qo_ScanDrives) {
        std::fprintf(err, "vardo run: the device engine cannot be loaded: %s\n", error.c_str());
        return 2;
    }
    auto engine = makeQoDriveEngine(qo);
    auto extra = makeQoRecorderEngine(qo);
    auto write = makeQoWriteEngine(qo);
    AnswerFilePrompter prompter(std::move(answers), out);
    if (engine->init(kTransportHelper) <= 0 && engine->init(kTransportPassThrough) <= 0) {
        std::fprintf(err, "vardo run: no transport to the drives could be started\n");
        return 2;
    }
    struct EngineEnd {
        DriveEngine& e;
        ~EngineEnd() { e.end(); }
    } engineEnd{*engine};
    const int32_t n = engine->scanDrives();
    if (n < 0) {
        std::fprintf(err, "vardo run: the bus scan failed with %d\n", n);
        return 2;
    }
    DriveList list = buildDriveList(*engine, n, &prompter);

    LoadedSettings loaded = loadSettings(settingsFilePath());
    Settings settings = loaded.settings;
    settings.showResult = kOff;  // the final log line says it
    if (settings.tempFolder.empty()) settings.tempFolder = systemTempFolder();

    RobotLibrary robotLibrary;
    RobotConnection connection;
    bool robotHasPrinter = false;
    if (RobotLibrary::presentIn(programFolder()) &&
        robotLibrary.connect(programFolder(), 0, "VardoCD", settings.robotState, list.drives, connection)) {
        robotHasPrinter = applyRobotDrives(list.drives, connection.drives);
        std::fprintf(out, "robot: %s\n", connection.name.c_str());
    }

    JobTable table;
    const int slot = table.newJobSlot();
    table.record(slot) = *record;
    table.run(slot).jobFile = o.jobFile.string();
    for (int32_t i = 0; i < record->recorderCount; ++i) {
        const int32_t r = record->recorders[size_t(i)];
        if (r < 0 || r >= list.count() || !list.drives[size_t(r)].isRecorder()) {
            std::fprintf(err, "vardo run: recorder %d of the job is not a recorder of this machine\n", r);
            return 2;
        }
    }

    EventLog log{[] {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char date[16], time[16];
        std::strftime(date, sizeof date, "%y/%m/%d", &tm);
        std::strftime(time, sizeof time, "%H:%M:%S", &tm);
        return std::make_pair(std::string(date), std::string(time));
    }};
    log.setMaxEntries(0);
    ScaledClock clock(o.timeScalePermille);
    SilentProgress progress;
    SilentBeeper beeper;
    PacketWritingLock lock;
    std::map<int32_t, SimpleTimer> timers;
    JobRunner runner(RunnerEnvironment{
        table, list.drives, *engine, *extra, *write, robotLibrary.connected() ? &robotLibrary : nullptr, clock, prompter,
        beeper, log, settings, lock, [&](int32_t) -> ProgressSink& { return progress; },
        [&](int32_t s) -> JobTimer& { return timers[s]; },
        [&](int32_t tree) { return makeQoMasteringTarget(qo, tree); },
        // The name check of a build has no one to ask: the listed files are left out, as OK does.
        [&](const std::string& list, bool) {
            std::fprintf(out, "names left out:\n%s", list.c_str());
            return true;
        },
        {}, robotHasPrinter, "VardoCD"});

    size_t printed = 0;
    auto printLog = [&] {
        for (; printed < log.entries().size(); ++printed) {
            const auto& e = log.entries()[printed];
            std::fprintf(out, "%s %s\n", e.head.c_str(), e.message.c_str());
        }
        std::fflush(out);
    };
    const bool started = runner.start(slot);
    printLog();
    while (started) {
        SimpleTimer& t = timers[slot];
        if (!t.active) break;
        clock.advance(t.interval);
        runner.tick(slot);
        printLog();
    }
    if (robotLibrary.connected()) robotLibrary.disconnect();
    const JobRun& run = table.run(slot);
    const bool everyDisc = run.runStatus == kFinished && run.failedDiscs == 0 && run.goodDiscs >= table.record(slot).copies;
    return everyDisc ? 0 : 1;
}

}  // namespace vardo::app
