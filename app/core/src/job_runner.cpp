/*
 * Runs a job as a timer-driven state machine. start checks the record and drives, settles the
 * copies, takes the lock and either queues the job behind clashing jobs or calls beginRun. tick
 * then dispatches on runStatus to read the source, prepare a round of recorders, start and poll
 * the test, write and verify passes, and finish each round. This repeats until endJob logs the
 * result, removes temporary files and releases the drives, which can start a queued job. Record
 * and run state live in the JobTable, per-slot runner state in Job, and kind-specific steps go
 * through a JobKindRunner with a KindContext.
 */
#include "vardo/app/job_runner.h"

#include "vardo/app/label_file.h"
#include "vardo/app/label_print_run.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "vardo/app/data_size.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/event_log.h"
#include "vardo/app/job_model.h"
#include "vardo/app/mastering_flags.h"
#include "vardo/app/prompter.h"
#include "vardo/app/recorder_rounds.h"
#include "vardo/app/recorder_speeds.h"
#include "vardo/app/robot.h"
#include "vardo/app/server_folder.h"
#include "vardo/app/settings.h"
#include "vardo/app/write_engine.h"
#include "vardo/base/format_message.h"
#include "runner/kind_runner.h"

namespace vardo::app {

namespace fs = std::filesystem;

namespace {

using runner::JobKindRunner;
using runner::kReadColour;
using runner::kTestColour;
using runner::kVerifyColour;
using runner::kWaitColour;
using runner::kWriteColour;
using runner::num;

// These are compared with the results of the engine's getStatus and getDriveStatus: kRunning keeps
// a poll going, and kAborted marks an operation that was stopped.
constexpr int32_t kRunning = 80;
constexpr int32_t kAborted = 81;

// The prompter of a job nobody attends: what it would tell or ask goes to the log, and a
// question takes its default answer at once.
class LoggingPrompter final : public Prompter {
public:
    explicit LoggingPrompter(std::function<void(int32_t code, std::string_view text)> log) : log_(std::move(log)) {}
    // Only Information keeps code 124; warnings and errors are logged with kLogOrderSetAside.
    void tell(std::string_view text, MessageIcon icon) override {
        log_(icon == MessageIcon::Information ? 124 : kLogOrderSetAside, text);
    }
    Answer ask(std::string_view text, Buttons, MessageIcon, Answer defaultAnswer) override {
        log_(124, text);
        return defaultAnswer;
    }

private:
    std::function<void(int32_t, std::string_view)> log_;
};

// An unknown kind gives an empty name in log lines and result texts.
std::string_view kindName(int32_t kind) {
    const JobKindInfo* info = jobKindInfo(kind);
    return info ? info->windowPrefix : std::string_view{};
}

}  // namespace

// Per-slot run state kept beside the JobTable; start drops it, so each run begins with a fresh
// one.
struct JobRunner::Job {
    // True while this job holds its engine drive claims, so the claims are taken and given back
    // once per run.
    bool claimed = false;
    // True when start made run.engineContext, so releaseJobDrives frees only a context made here.
    bool ownContext = false;
    bool error = false;
    // Set on the first disc when the first recorder is robot-managed; endJob then reports the end
    // to the robot.
    bool robotJob = false;
    Pass pass = Pass::None;
    // The engine context used by the rounds; endJob frees it.
    int32_t roundCtx = 0;
    std::unique_ptr<JobKindRunner> kind;
    int64_t startMs = 0;
    std::string status;
    std::vector<std::string> tempFiles;  // exactly the files this run made
    std::unique_ptr<Prompter> quiet;  // an unattended job's questions; outlives the rounds that use it
    std::unique_ptr<RecorderRounds> rounds;
};

JobRunner::JobRunner(RunnerEnvironment env) : env_(std::move(env)) {}
JobRunner::~JobRunner() = default;

// Creates the Job on first use, so every method may call this for any slot.
JobRunner::Job& JobRunner::job(int32_t slot) {
    auto& j = jobs_[slot];
    if (!j) j = std::make_unique<Job>();
    return *j;
}

// A queued job counts here as running.
bool JobRunner::running(int32_t slot) const {
    return env_.jobs.inUse(slot) && env_.jobs.at(slot).run.runStatus >= kQueued;
}

// A slot that has not been started shows an empty status.
std::string JobRunner::statusLine(int32_t slot) const {
    const JobRun& run = env_.jobs.at(slot).run;
    auto it = jobs_.find(slot);
    const std::string status = it == jobs_.end() ? std::string{} : it->second->status;
    return progressLine(status, run.goodDiscs, run.failedDiscs, run.discsRemaining);
}

// Only server jobs run unattended: their messages go to the log and their questions take the
// default answer.
bool JobRunner::unattended(int32_t slot) const { return env_.jobs.record(slot).kind == int32_t(JobKind::Server); }

void JobRunner::log(int32_t slot, int32_t code, std::string_view text) { env_.log.add(slot, code, jobEventText(text, slot)); }

// The same slot, kind and track always give the same path, and each path is listed once, so endJob
// removes it once at the end of the run.
std::string JobRunner::tempFile(int32_t slot, TempKind kind, int track) {
    const std::string folder = env_.settings.tempFolder.empty() ? systemTempFolder() : env_.settings.tempFolder;
    std::string path = jobTempFile(folder, slot, kind, track).string();
    auto& files = job(slot).tempFiles;
    if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
    return path;
}

// Collects the engine numbers of the active recorders whose usage is not above Working.
std::vector<int32_t> JobRunner::activeEngineDrives(int32_t slot) {
    const JobRun& run = env_.jobs.run(slot);
    std::vector<int32_t> out;
    for (int32_t i = 0; i < run.activeRecorderCount; ++i) {
        auto& d = env_.drives[size_t(run.activeRecorders[size_t(i)])];
        if (d.usage <= int32_t(DriveUsage::Working)) out.push_back(d.engineDrive);
    }
    return out;
}

void JobRunner::arm(int32_t slot, int32_t ms) { env_.timer(slot).start(ms); }

// The callbacks capture this and the slot, so a context is built fresh per call and must not
// outlive the runner. Refusals, log lines, temp files and status all route back to this slot.
runner::KindContext JobRunner::context(int32_t slot) {
    return runner::KindContext{
        env_,
        slot,
        env_.jobs.record(slot),
        env_.jobs.run(slot),
        [this, slot](std::string_view message) { return refuse(slot, message); },
        [this, slot](int32_t code, std::string_view text) { log(slot, code, text); },
        [this, slot](TempKind kind, int track) { return tempFile(slot, kind, track); },
        [this, slot](std::string_view status) { job(slot).status = std::string(status); },
    };
}

JobKindRunner& JobRunner::kind(int32_t slot) {
    Job& j = job(slot);
    if (!j.kind) j.kind = runner::makeKindRunner(JobKind(env_.jobs.record(slot).kind));
    return *j.kind;
}

void JobRunner::claimDrives(int32_t slot) {
    Job& j = job(slot);
    // A queued job already holds its claims; starting it must not take them a second time.
    if (j.claimed) return;
    // Drive numbers outside the drive list are skipped. A claim passes -1, and the release in
    // releaseJobDrives passes 0.
    for (int32_t d : jobDrives(env_.jobs.record(slot)))
        if (d >= 0 && size_t(d) < env_.drives.size()) env_.engine.claimDrive(env_.drives[size_t(d)].engineDrive, -1);
    j.claimed = true;
}

// Always returns false so callers can return it directly. An empty message resets quietly, as
// after the operator cancels; otherwise an unattended job logs the message and an attended one
// shows it as an error. Either way the job goes back to never run and gives up its drives, lock
// and own context.
bool JobRunner::refuse(int32_t slot, std::string_view message) {
    // A refused order is set aside by its server, which this entry explains.
    if (!message.empty() && unattended(slot)) log(slot, kLogOrderSetAside, message);
    else if (!message.empty()) env_.prompter.tell(message, MessageIcon::Error);
    JobRun& run = env_.jobs.run(slot);
    run.runStatus = kNeverRun;
    releaseJobDrives(slot);
    return false;
}

bool JobRunner::checkKind(int32_t slot) {
    auto c = context(slot);
    return kind(slot).check(c);
}

bool JobRunner::start(int32_t slot) {
    JobRecord& rec = env_.jobs.record(slot);
    JobRun& run = env_.jobs.run(slot);
    // A job that is queued or running is left alone.
    if (run.runStatus >= kQueued) return false;
    // Dropping the old Job discards the last run's kind runner, status and temp file list.
    jobs_.erase(slot);
    Job& j = job(slot);
    run.stopRequested = 0;
    run.pauseCounter = 0;
    j.status.clear();
    if (rec.recorderCount <= 0) return refuse(slot, kMsgNoRecorderChosen);
    for (int32_t i = 0; i < rec.recorderCount; ++i) {
        const int32_t r = rec.recorders[size_t(i)];
        // Each chosen recorder must be in the drive list and not in use by Explorer.
        if (r < 0 || size_t(r) >= env_.drives.size()) return refuse(slot, kMsgNoRecorderChosen);
        if (env_.drives[size_t(r)].usage == int32_t(DriveUsage::InExplorer))
            return refuse(slot, kMsgRecorderInExplorer);
    }
    // Printing is checked only when a robot is connected, and only the first recorder's printer
    // features count.
    if (rec.printDiscFace != 0 && env_.robot && env_.robot->connected()) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(rec.discFaceFile, ec))
            return refuse(slot, formatMessage(kMsgLabelFileMissing, {rec.discFaceFile}));
        if (env_.drives[size_t(rec.recorders[0])].robotFeatures == 0)
            return refuse(slot, "印刷オプションを確認しますが、選択したレコーダにはディスクプリンタがありません。");
    }
    // An existing context is reused; one made here is freed when the job releases its drives.
    if (run.engineContext <= 0) {
        run.engineContext = env_.engine.newContext();
        j.ownContext = true;
    }
    // Starts from the stored write speed; the kind check and the first round may change runSpeed.
    run.runSpeed = int32_t(rec.writeSpeed);
    if (!checkKind(slot)) return false;
    // With a fixed blank size the fit can be judged before the first round. The other modes need
    // the disc's capacity and are checked per round in prepareRound. A verify-only action is never
    // checked.
    if (env_.settings.blankSizeMode == 2 && !isVerifyOnly(rec.action)) {
        const BlankSizeOptions o{env_.settings.blankSizeMode, env_.settings.overburnSectors, env_.settings.blankSectors};
        if (!jobFits(o, run.targetCapacity, run.jobSize)) return refuse(slot, kMsgTooLarge);
    }
    // A server job takes its copies from the order; nobody may be there to answer.
    if (rec.copies < rec.recorderCount && !unattended(slot)) {
        // Yes raises copies to the recorder count, so 4 recorders with 2 copies make 4 discs. No
        // keeps the copies, and Cancel refuses without a message.
        const Answer a = env_.prompter.ask(
            formatMessage("%1レコーダが選択されましたが、作成枚数は%2に設定されています。レコーダ数と同じ枚数のコピーを作成するよう設定しますか? 「いいえ」を選択すると、起動時に選択されていた%2レコーダを使用して実行します。",
                          {num(rec.recorderCount), num(rec.copies)}),
            Buttons::YesNoCancel, MessageIcon::Question, Answer::Yes);
        if (a == Answer::Cancel) return refuse(slot, {});
        if (a == Answer::Yes) rec.copies = rec.recorderCount;
    }
    // A refused lock ends the start quietly; refuse still calls release for this slot.
    if (!env_.lock.take(slot)) return refuse(slot, {});
    std::vector<const JobRecord*> others;
    // Gathers the other jobs that are queued or running, whose drives and buses may clash with
    // this one.
    for (int32_t s : env_.jobs.openSlots())
        if (s != slot && env_.jobs.run(s).runStatus >= kQueued) others.push_back(&env_.jobs.record(s));
    // A server job skips the collision questions and is never queued here.
    if (!others.empty() && rec.kind != int32_t(JobKind::Server)) {
        const StartCollision c = startCollision(rec, others, env_.drives);
        bool queue = false;
        // A shared drive allows only queuing: OK queues, and any other answer refuses.
        if (c == StartCollision::SharedDrive) {
            if (env_.prompter.ask("このジョブは、実行中の他のジョブによって既に使用されているドライブを1台または複数台使用します。このジョブを待機状態にすることのみ可能です。",
                                  Buttons::OkCancel, MessageIcon::Question, Answer::Ok) != Answer::Ok)
                return refuse(slot, {});
            queue = true;
        } else if (c == StartCollision::SharedBus) {
            const Answer a = env_.prompter.ask(
                "このジョブは、実行中の他のジョブによって既に使用されているバスを1つまたは複数使用します。両方のジョブを同時に実行できる場合でも、このジョブを待機状態にすることをお勧めします。",
                Buttons::YesNoCancel, MessageIcon::Question, Answer::Yes);
            if (a == Answer::Cancel) return refuse(slot, {});
            // On a shared bus, Yes queues and No starts now alongside the other job.
            queue = a == Answer::Yes;
        }
        if (queue) {
            // The queued job waits with no timer armed; pause, or the end of the running job,
            // starts it.
            run.runStatus = kQueued;
            j.status = "待機中";
            claimDrives(slot);
            return true;
        }
    }
    beginRun(slot);
    return true;
}

// Moves to kStarting and claims the drives. If the kind's beforeRun refuses, the job returns to
// never run with its drives released and no message from here. Arming 1 ms makes the first tick
// run startOfDisc.
void JobRunner::beginRun(int32_t slot) {
    JobRun& run = env_.jobs.run(slot);
    Job& j = job(slot);
    run.runStatus = kStarting;
    j.status = "実行中";
    claimDrives(slot);
    auto c = context(slot);
    if (!kind(slot).beforeRun(c)) {
        run.runStatus = kNeverRun;
        releaseJobDrives(slot);
        return;
    }
    arm(slot, 1);
}

void JobRunner::pause(int32_t slot) {
    JobRun& run = env_.jobs.run(slot);
    // On a queued job, pause means start now.
    if (run.runStatus == kQueued) {
        // Only a job whose drives no running job holds may jump the queue.
        std::vector<const JobRecord*> others;
        for (int32_t s : env_.jobs.openSlots())
            if (s != slot && env_.jobs.run(s).runStatus > kQueued) others.push_back(&env_.jobs.record(s));
        // Only jobs above kQueued are compared, so other queued jobs do not block. A clash beeps
        // and leaves the job queued.
        if (startCollision(env_.jobs.record(slot), others, env_.drives) == StartCollision::SharedDrive) {
            env_.beeper.beep(800, 200);
            return;
        }
        beginRun(slot);
        return;
    }
    if (run.runStatus <= kQueued) return;
    // Toggles between 0 and 1; tick and afterRound hold the job at the end of a round while it is
    // set.
    run.pauseCounter = run.pauseCounter ? 0 : 1;
    job(slot).status = run.pauseCounter ? "一時停止..." : "実行中";
}

void JobRunner::stop(int32_t slot) {
    JobRun& run = env_.jobs.run(slot);
    // A queued job has done nothing yet, so stopping it just drops it back and releases its
    // claims.
    if (run.runStatus == kQueued) {
        run.runStatus = kNeverRun;
        job(slot).status.clear();
        releaseJobDrives(slot);
        return;
    }
    if (run.runStatus <= kQueued) return;
    // A running job only records the request; the polls pass it to the engine, and the job ends at
    // a later step. Clearing pauseCounter keeps a paused job from waiting at the round end.
    run.stopRequested = -1;
    run.pauseCounter = 0;
    job(slot).status = "中断します...";
}

void JobRunner::tick(int32_t slot) {
    // Each step re-arms the timer itself, so stopping it first means a step that arms nothing
    // leaves the job idle.
    env_.timer(slot).stop();
    JobRun& run = env_.jobs.run(slot);
    switch (run.runStatus) {
        case kStarting:
        case kNextDisc: startOfDisc(slot); break;
        case kReadingSource: pollSourceRead(slot); break;
        case kPreparingRound:
        case kPreparingRobot: prepareRound(slot); break;
        case kTestPass:
        case kWritePass:
        case kVerifyPass: pollPass(slot); break;
        case kRoundEndRobot:
        case kRoundEndPrinter: finishRound(slot); break;
        case kPausedAtRoundEnd:
            // While paused, the state is rechecked every 500 ms; a stop or an unpause moves on
            // through afterRound.
            if (run.pauseCounter && !run.stopRequested) {
                env_.progress(slot).reset("一時停止...", kWaitColour);
                arm(slot, 500);
            } else {
                afterRound(slot);
            }
            break;
        // Statuses not listed here, such as never run, queued or finished, do nothing.
        default: break;
    }
}

void JobRunner::startOfDisc(int32_t slot) {
    JobRecord& rec = env_.jobs.record(slot);
    JobRun& run = env_.jobs.run(slot);
    Job& j = job(slot);
    // Only the first disc of a run resets the counters, writes the start lines, tells the robot
    // and reads the source; kNextDisc goes straight to startRound.
    if (run.runStatus == kStarting) {
        run.goodDiscs = run.failedDiscs = 0;
        run.discsRemaining = rec.copies;
        run.discNumber = 1;
        run.errorText.clear();
        run.printCount = 0;
        j.startMs = env_.clock.nowMs();
        // The first recorder stands for all of them in the start line and decides whether the job
        // is a robot job.
        const DriveRecord& first = env_.drives[size_t(rec.recorders[0])];
        // kSpeedMax shows as "Max", and any other speed as, for example, "8x".
        const std::string speed = int32_t(rec.writeSpeed) == kSpeedMax ? "Max" : num(rec.writeSpeed) + "x";
        env_.log.add(slot, 105,
                     formatMessage("ジョブ%1", {num(slot)}) + " 開始 " + std::string(kindName(rec.kind)) + " " +
                         formatMessage("%1ディスク", {num(rec.copies)}) + " " +
                         formatMessage("%1レコーダ", {num(rec.recorderCount)}) + " " + first.description + " " +
                         first.revision + " " + speed + " " + std::string(actionText(rec.action)) + " <<<<<<<" +
                         rec.imageFile + ">>>>>>>");
        auto c = context(slot);
        const std::string details = kind(slot).details(c);
        log(slot, 115, details);
        j.robotJob = env_.robot && first.robotManaged();
        if (j.robotJob) {
            std::vector<int32_t> drives;
            for (int32_t i = 0; i < rec.recorderCount; ++i) drives.push_back(env_.drives[size_t(rec.recorders[size_t(i)])].engineDrive);
            // Only an answer of 1 lets the job go on; anything else ends it as an error.
            if (env_.robot->jobBeginsOrEnds(drives, RobotJobEvent::Begins) != 1) {
                endJob(slot, true);
                return;
            }
        }
        // Started polls the read every second, and Failed ends the job with an error. None means
        // there is nothing to read, so the first round starts now.
        switch (kind(slot).startSourceRead(c)) {
            case JobKindRunner::SourceRead::Started:
                run.runStatus = kReadingSource;
                arm(slot, 1000);
                return;
            case JobKindRunner::SourceRead::Failed: endJob(slot, true); return;
            case JobKindRunner::SourceRead::None: break;
        }
    }
    startRound(slot);
}

void JobRunner::pollSourceRead(int32_t slot) {
    JobRecord& rec = env_.jobs.record(slot);
    JobRun& run = env_.jobs.run(slot);
    int32_t done = 0, total = 0;
    // The stop request is passed on at each poll so the engine can abort the read.
    const int32_t status = env_.write.getStatus(run.engineContext, run.stopRequested != 0, done, total);
    if (status == kRunning) {
        // done and total are shown divided by 512, so 1,048,576 shows as 2048.
        env_.progress(slot).show(num(done / 512) + " / " + num(total / 512) + ": 読み取り中", done, total);
        arm(slot, 1000);
        return;
    }
    // The source is the reader's engine drive, and its tray is unlocked whatever the outcome of
    // the read.
    const int32_t source = env_.drives[size_t(rec.reader)].engineDrive;
    int32_t p = 0, t = 0;
    const int32_t driveStatus = env_.write.getDriveStatus(run.engineContext, source, p, t);
    env_.engine.lockTray(run.engineContext, source, 0);
    // An abort or a stop ends the job without counting it as an error.
    if (status == kAborted || run.stopRequested) {
        endJob(slot, false);
        return;
    }
    if (status < 0 || driveStatus < 0) {
        const int32_t r = status < 0 ? status : driveStatus;
        // -22 has its own log line, and -10 adds the drive's sense text. Any other negative code
        // is reported by number.
        if (r == -22) {
            log(slot, 330, "グローバルイメージを保存するための空き領域がTEMPフォルダにありません");
        } else {
            std::string text = formatMessage("ソースディスクのグローバルイメージを作成中にドライブエラー%1が発生しました", {num(r)});
            if (r == -10) text += " " + senseText(env_.extra, run.engineContext, source, env_.settings.fullErrorReport != 0);
            log(slot, 329, text);
        }
        endJob(slot, true);
        return;
    }
    startRound(slot);
}

void JobRunner::startRound(int32_t slot) {
    JobRecord& rec = env_.jobs.record(slot);
    JobRun& run = env_.jobs.run(slot);
    Job& j = job(slot);
    // activeRecorderCount chooses how many recorders take part from the discs still to make; the
    // rest of activeRecorders is set to -1.
    run.activeRecorderCount = activeRecorderCount(run.discsRemaining, rec.recorderCount);
    for (int32_t i = 0; i < kMaxRecorders; ++i) run.activeRecorders[size_t(i)] = i < run.activeRecorderCount ? rec.recorders[size_t(i)] : -1;
    j.status = formatMessage("%1枚目の作成を開始します", {num(run.discNumber)});
    // Every chosen recorder, active or not, starts the round idle with its status cleared.
    for (int32_t i = 0; i < rec.recorderCount; ++i) {
        auto& d = env_.drives[size_t(rec.recorders[size_t(i)])];
        d.usage = 0;
        setDriveStatus(d, "");
    }
    run.runStatus = kPreparingRound;
    env_.progress(slot).reset("待機中です...", kWaitColour);
    // RecorderRounds lives for the whole run with its own engine context, and endJob drops both.
    // An unattended job's LoggingPrompter is kept in quiet, which the rounds keep referring to.
    if (!j.rounds) {
        j.roundCtx = env_.engine.newContext();
        if (unattended(slot) && !j.quiet)
            j.quiet = std::make_unique<LoggingPrompter>([this, slot](int32_t code, std::string_view text) { log(slot, code, text); });
        Prompter& prompter = unattended(slot) ? *j.quiet : env_.prompter;
        RoundServices services{env_.engine, env_.extra, env_.robot, env_.clock, prompter, env_.beeper, {}};
        RoundOptions options;
        options.closeTraysAfterSeconds = env_.settings.trayCloseSeconds;
        options.osjList = env_.settings.allowedOsj;
        options.roundEndTrays = env_.settings.roundEndTrays;
        options.robotHasPrinter = env_.robotHasPrinter;
        j.rounds = std::make_unique<RecorderRounds>(rec, run, env_.drives, services, options, j.roundCtx);
    }
    prepareRound(slot);
}

void JobRunner::prepareRound(int32_t slot) {
    JobRecord& rec = env_.jobs.record(slot);
    JobRun& run = env_.jobs.run(slot);
    Job& j = job(slot);
    // kRoundCallAgain retries in a second in the same state. Any other nonzero result counts as a
    // stop and ends the job without an error.
    const int32_t r = j.rounds->prepare();
    if (r == kRoundCallAgain) {
        arm(slot, 1000);
        return;
    }
    if (r != 0) {
        run.stopRequested = -1;
        endJob(slot, false);
        return;
    }
    std::string start = formatMessage("%1枚目", {num(run.discNumber)}) + " 開始 " +
                        formatMessage("%1レコーダ", {num(run.activeRecorderCount)});
    if (run.mediaMakerCode != 0) start += " " + formatMessage("%1ディスク", {discMakerText(run.mediaMakerCode)});
    log(slot, 106, start);
    // checkMedium ends the job itself when it fails.
    if (!checkMedium(slot)) return;
    // Fixed-blank mode 2 was already checked in start; here the other modes use the capacity of
    // the disc in the drive.
    if (env_.settings.blankSizeMode != 2 && !isVerifyOnly(rec.action)) {
        const BlankSizeOptions o{env_.settings.blankSizeMode, env_.settings.overburnSectors, env_.settings.blankSectors};
        if (!jobFits(o, run.targetCapacity, run.jobSize)) {
            log(slot, 357, kMsgTooLarge);
            run.errorText = std::string(kMsgTooLarge);
            endJob(slot, true);
            return;
        }
    }
    // Speed and time estimate are worked out once, on the first disc, from the first active
    // recorder.
    if (run.discNumber == 1 && !isVerifyOnly(rec.action)) {
        const DriveRecord& first = env_.drives[size_t(run.activeRecorders[0])];
        run.runSpeed = resolveSpeed(env_.engine, env_.extra, j.roundCtx, first.engineDrive, run.targetMedium, run.runSpeed);
        run.estimatedSeconds = estimateSeconds({isDvdMedium(run.targetMedium), run.jobSize, run.runSpeed,
                                                run.sourceTracks, rec.action, rec.copies, rec.recorderCount});
    }
    // firstPass chooses the first pass from the action.
    startPass(slot, firstPass(rec.action));
}

// DVD and DDCD targets refuse audio and VideoCD jobs, and copy or image jobs need one of the
// listed source disc kinds. A CD target refuses a copy or image of some DDCD source kinds. A
// mismatch is logged as 350 for DVD and 349 otherwise, and the job ends as an error.
bool JobRunner::checkMedium(int32_t slot) {
    JobRecord& rec = env_.jobs.record(slot);
    JobRun& run = env_.jobs.run(slot);
    const int32_t m = run.targetMedium, k = run.sourceDiscKind;
    const bool copyOrImage = rec.kind == int32_t(JobKind::Copy) || rec.kind == int32_t(JobKind::Image);
    bool ok = true;
    if (isDvdMedium(m)) {
        if (rec.kind == int32_t(JobKind::Audio) || rec.kind == int32_t(JobKind::VideoCd)) ok = false;
        if (copyOrImage && !(k == 209 || k == 211 || k == 216 || k == 241 || k == 243 || k == 248)) ok = false;
    } else if (isDdcdMedium(m)) {
        if (rec.kind == int32_t(JobKind::Audio) || rec.kind == int32_t(JobKind::VideoCd)) ok = false;
        if (copyOrImage && !(k == 209 || k == 213)) ok = false;
    } else if (copyOrImage && isDdcdMedium(run.sourceMedium) && (k == 211 || k == 212 || k == 216 || k == 217)) {
        ok = false;
    }
    if (ok) return true;
    log(slot, isDvdMedium(m) ? 350 : 349, "ジョブのタイプがディスクの種類と適合しません。");
    run.errorText = "ジョブのタイプがディスクの種類と適合しません。";
    endJob(slot, true);
    return false;
}

void JobRunner::startPass(int32_t slot, Pass pass) {
    JobRecord& rec = env_.jobs.record(slot);
    JobRun& run = env_.jobs.run(slot);
    Job& j = job(slot);
    JobKindRunner& k = kind(slot);
    auto c = context(slot);
    j.pass = pass;
    auto& first = env_.drives[size_t(run.activeRecorders[0])];
    OpFlagInput in;
    in.pass = pass;
    in.reuseTree = k.reusesTree();
    // Underrun protection depends on the burn-proof setting, the number of active recorders and
    // the first recorder's support for it.
    in.underrunProtection = useUnderrunProtection(env_.settings.burnProofMode, run.activeRecorderCount, first.underrunProtection);
    in.writeMethod = writeMethodFor(rec, run.targetMedium);
    in.trackImageBlock = k.trackImageBlock(c);
    run.opFlags = opFlags(in);
    run.phaseText = std::string(passText(pass));
    env_.progress(slot).reset(run.phaseText, pass == Pass::Test ? kTestColour : pass == Pass::Verify ? kVerifyColour : kWriteColour);
    for (int32_t i = 0; i < run.activeRecorderCount; ++i) {
        auto& d = env_.drives[size_t(run.activeRecorders[size_t(i)])];
        // Recorders whose usage is not above Working are marked Working; the rest stay out of this
        // pass.
        if (d.usage <= int32_t(DriveUsage::Working)) d.usage = int32_t(DriveUsage::Working);
    }
    const auto drives = activeEngineDrives(slot);
    const int32_t r = k.startPass(c, runner::PassStart{pass, drives, env_.settings.bufferUnits, run.targetMedium});
    // kPassStopped keeps any stop value already set, or sets -1, and ends without an error.
    // kPassFailed ends as an error. Any other negative code is an engine error, logged for an
    // unattended job and shown otherwise.
    if (r == runner::kPassStopped) {
        run.stopRequested = run.stopRequested ? run.stopRequested : int16_t(-1);
        endJob(slot, false);
        return;
    }
    if (r == runner::kPassFailed) {
        endJob(slot, true);
        return;
    }
    if (r < 0) {
        run.errorText = formatMessage(kMsgEngineError, {num(r)});
        if (unattended(slot)) log(slot, 319, run.errorText);
        else env_.prompter.tell(run.errorText, MessageIcon::Error);
        endJob(slot, true);
        return;
    }
    j.status = formatMessage("%1枚目", {num(run.discNumber)});
    for (int32_t i = 0; i < run.activeRecorderCount; ++i) {
        auto& d = env_.drives[size_t(run.activeRecorders[size_t(i)])];
        if (d.usage == int32_t(DriveUsage::Working)) setDriveStatus(d, run.phaseText);
    }
    // The Pass value becomes the run status, which tick relies on: kTestPass, kWritePass and
    // kVerifyPass must equal Test, Write and Verify.
    run.runStatus = int32_t(pass);
    arm(slot, 1000);
}

void JobRunner::pollPass(int32_t slot) {
    JobRecord& rec = env_.jobs.record(slot);
    JobRun& run = env_.jobs.run(slot);
    Job& j = job(slot);
    int32_t done = 0, total = 0;
    const int32_t overall = env_.write.getStatus(run.engineContext, run.stopRequested != 0, done, total);
    // A kind that reads a drive during the pass returns that drive's number; a negative value
    // means there is no source drive to watch.
    const int32_t passSource = kind(slot).passSource(context(slot));
    bool sourceFailed = false;
    if (passSource >= 0) {
        auto& src = env_.drives[size_t(passSource)];
        int32_t p = 0, t = 0;
        const int32_t s = env_.write.getDriveStatus(run.engineContext, src.engineDrive, p, t);
        if (s < 0) {
            sourceFailed = true;
            std::string text = formatMessage("セクタ%2でエラー%1が発生しました", {num(s), num(p)});
            // For -10 the sense text replaces the sector message.
            if (s == -10) text = senseText(env_.extra, run.engineContext, src.engineDrive, env_.settings.fullErrorReport != 0);
            log(slot, 315, text);
            run.errorText = text;
        }
    }
    bool progressShown = false;
    for (int32_t i = 0; i < run.activeRecorderCount; ++i) {
        auto& d = env_.drives[size_t(run.activeRecorders[size_t(i)])];
        // Drives that are not Working are skipped. A source failure or an overall error is only
        // logged per drive here; the drives become failures after the loop.
        if (d.usage != int32_t(DriveUsage::Working)) continue;
        if (sourceFailed) {
            log(slot, 320, formatMessage("読み取りエラーが発生したためドライブ%1が停止しました", {d.description}));
            continue;
        }
        if (overall < 0) {
            if (overall == -1008)
                log(slot, 320, formatMessage("読み取りエラーが発生したためドライブ%1が停止しました", {d.description}));
            else if (overall == -1012)
                log(slot, 331, "VIDEO_TS または AUDIO_TS DVD フォーマットエラーのため停止しました");
            else
                log(slot, 319, formatMessage("ジョブエラー%2が発生してドライブ%1が停止しました", {d.description, num(overall)}));
            continue;
        }
        int32_t p = 0, t = 0;
        const int32_t s = env_.write.getDriveStatus(run.engineContext, d.engineDrive, p, t);
        // A drive error marks only that drive as failed; the others carry on.
        if (s < 0 && s != kRunning) {
            d.usage = int32_t(DriveUsage::Failed);
            setDriveStatus(d, "エラー");
            std::string text;
            if (s == -10)
                text = senseText(env_.extra, run.engineContext, d.engineDrive, env_.settings.fullErrorReport != 0);
            else if (s == -24)
                text = "バッファアンダーランが発生しました";
            else if (s == -18)
                text = formatMessage("セクタ%1でベリファイエラーが発生しました", {num(p)});
            else
                text = formatMessage("セクタ%2でエラー%1が発生しました", {num(s), num(p)});
            run.errorText = text;
            log(slot, 305, run.phaseText + " " + addressLabel(d) + " " + text);
        } else if (s == kAborted && run.stopRequested) {
            d.usage = int32_t(DriveUsage::Failed);
            setDriveStatus(d, "中断");
            run.errorText = "ユーザにより中断されました";
            log(slot, 318, run.errorText);
        } else if (!progressShown) {
            progressShown = true;
            if (p >= 1) {
                std::string text;
                if (t <= 0) text = "初期化中...";
                else if (p >= t) text = "終了処理中 お待ちください";
                else if (p <= 1023) text = "ディスクを初期化中";
                else text = num(p) + " / " + num(t) + ": " + run.phaseText;
                env_.progress(slot).show(text, p, t);
            }
        }
    }
    // Polling goes on only while the engine is still running and the source has not failed.
    if (overall == kRunning && !sourceFailed) {
        arm(slot, 1000);
        return;
    }
    // The pass is over.
    if (passSource >= 0) env_.engine.lockTray(run.engineContext, env_.drives[size_t(passSource)].engineDrive, 0);
    for (int32_t i = 0; i < run.activeRecorderCount; ++i)
        env_.engine.lockTray(run.engineContext, env_.drives[size_t(run.activeRecorders[size_t(i)])].engineDrive, 0);
    // After a verify pass the clock pauses for one second.
    if (j.pass == Pass::Verify) env_.clock.pause(1000);
    // An overall error, an abort, a source failure or a stop request turns every drive still
    // working into a failure.
    const bool wholeFailed = overall < 0 || overall == kAborted || sourceFailed || run.stopRequested;
    PassOutcome outcome{j.pass, run.stopRequested != 0, 0, 0};
    for (int32_t i = 0; i < run.activeRecorderCount; ++i) {
        auto& d = env_.drives[size_t(run.activeRecorders[size_t(i)])];
        if (wholeFailed && d.usage == int32_t(DriveUsage::Working)) d.usage = int32_t(DriveUsage::Failed);
        if (d.usage == int32_t(DriveUsage::Working)) {
            setDriveStatus(d, "OK");
            ++outcome.good;
        } else if (d.usage == int32_t(DriveUsage::Failed)) {
            ++outcome.failed;
        }
    }
    // nextPass chooses from the kind's pass action, the verify interval, the disc number and this
    // outcome. After a test pass, the rounds reload the discs before the next pass.
    const Pass next = nextPass(kind(slot).passAction(context(slot)), rec.verify, run.discNumber, outcome);
    if (next != Pass::None) {
        if (j.pass == Pass::Test) j.rounds->reloadAfterTest();
        startPass(slot, next);
        return;
    }
    (void)done;
    endOfDisc(slot);
}

void JobRunner::endOfDisc(int32_t slot) {
    JobRecord& rec = env_.jobs.record(slot);
    JobRun& run = env_.jobs.run(slot);
    Job& j = job(slot);
    int32_t good = 0, failed = 0;
    // Active drives still Working count as good discs, and every other active drive counts as
    // failed.
    for (int32_t i = 0; i < run.activeRecorderCount; ++i) {
        const auto& d = env_.drives[size_t(run.activeRecorders[size_t(i)])];
        (d.usage == int32_t(DriveUsage::Working) ? good : failed) += 1;
    }
    run.goodDiscs += good;
    run.failedDiscs += failed;
    // discsRemaining works out from copies and the totals how many discs are still needed,
    // counting only good discs when countOnlyGood is set.
    run.discsRemaining = discsRemaining(rec.copies, run.goodDiscs, run.failedDiscs, env_.settings.countOnlyGood != 0);
    std::string text = formatMessage("%1枚目", {num(run.discNumber)}) + " " +
                       formatMessage("作成済みディスク:%1", {num(run.goodDiscs)});
    if (failed > 0) text += " " + formatMessage("失敗ディスク:%1", {num(run.failedDiscs)});
    if (run.stopRequested) text = formatMessage("%1枚目", {num(run.discNumber)}) + " 中断しました";
    // Logs 207 when any disc of the round failed, else 107; a stop replaces the text.
    log(slot, failed > 0 ? 207 : 107, text);
    if (env_.saveLog) env_.saveLog();
    j.status = formatMessage("%1枚目の作成を完了します", {num(run.discNumber)});
    env_.progress(slot).reset("ドライブのアンロードを待機しています...", kWaitColour);
    finishRound(slot);
}

void JobRunner::finishRound(int32_t slot) {
    JobRun& run = env_.jobs.run(slot);
    Job& j = job(slot);
    // finish returns a delay in milliseconds to call again, a negative value to stop, or 0 when
    // the round is over. Labels are printed for discs sent to the printer unless finish returned a
    // negative value.
    const int32_t r = j.rounds->finish();
    if (const int32_t sent = j.rounds->takeDiscsSentToPrinter(); sent > 0 && r >= 0) printLabels(slot, sent);
    if (r > 0) {
        arm(slot, r);
        return;
    }
    if (r < 0) {
        run.stopRequested = -1;
        endJob(slot, false);
        return;
    }
    // With round-end pause set, the job halts after each round that leaves discs to make.
    if (env_.settings.roundEndPause && run.discsRemaining > 0 && !run.stopRequested) run.pauseCounter = 1;
    afterRound(slot);
}

void JobRunner::printLabels(int32_t slot, int32_t count) {
    // Without a print hook or a robot, nothing is printed.
    if (!env_.printLabel || !env_.robot) return;
    JobRecord& rec = env_.jobs.record(slot);
    JobRun& run = env_.jobs.run(slot);
    // printId is the disc number of the round being printed.
    run.printId = run.discNumber;
    LabelPrintHooks hooks{env_.clock, env_.prompter,
                          [&](int32_t creation, int32_t round) { return env_.printLabel(rec.discFaceFile, creation, round); },
                          [&](std::string_view text) {
                              if (env_.printStatus) env_.printStatus(slot, text);
                          },
                          [&run] { return run.stopRequested != 0; }};
    const PrinterRobot robot{env_.robot, env_.drives[size_t(rec.recorders[0])].engineDrive, int32_t(rec.robotSet)};
    // A label that fails moves on to the next step: the job goes on.
    runPrintJob(count, run.printCount, run.printId, robot, hooks);
    // Clears the print status line once the labels are done.
    if (env_.printStatus) env_.printStatus(slot, {});
}

void JobRunner::afterRound(int32_t slot) {
    JobRun& run = env_.jobs.run(slot);
    // A pause waits in kPausedAtRoundEnd, which tick rechecks every 500 ms. With discs left and no
    // stop, the next disc starts after 2 seconds; otherwise the job ends without an error.
    if (run.pauseCounter && !run.stopRequested && run.discsRemaining > 0) {
        run.runStatus = kPausedAtRoundEnd;
        job(slot).status = "一時停止...";
        arm(slot, 500);
        return;
    }
    if (!run.stopRequested && run.discsRemaining > 0) {
        ++run.discNumber;
        run.runStatus = kNextDisc;
        arm(slot, 2000);
        return;
    }
    endJob(slot, false);
}

void JobRunner::endJob(int32_t slot, bool error) {
    JobRecord& rec = env_.jobs.record(slot);
    JobRun& run = env_.jobs.run(slot);
    Job& j = job(slot);
    // The list of unreadable files is read from the mastering tree before the kind cleans up.
    const std::string unreadable = run.masteringTree > 0 ? env_.write.unreadableFiles(run.masteringTree) : std::string{};
    auto c = context(slot);
    kind(slot).cleanUp(c);
    // jobEnd gives the status, log code and text from the counts, the stop request and the error
    // flags.
    JobEnd end = jobEnd(run.goodDiscs, run.failedDiscs, run.stopRequested != 0, error || j.error);
    // A file that could not be read whole, or changed after the scan, is missing or cut on
    // the discs: the job names it and never ends as a plain success.
    if (!unreadable.empty()) {
        for (const auto& file : unwrittenFiles(unreadable)) log(slot, 321, formatMessage(kMsgFileNotWritten, {file}));
        if (!run.errorText.empty()) run.errorText += "\n";
        run.errorText += std::string(kMsgFilesNotWritten) + "\n" + unreadable;
        if (end.runStatus == kFinished) end = jobEndWithUnwrittenFiles();
    }
    run.runStatus = end.runStatus;
    log(slot, end.logCode, end.text);
    env_.log.add(slot, 0, finalLogLine(slot, end.text, run.goodDiscs, run.failedDiscs, run.discsRemaining));
    // Removal errors are ignored, and the list is cleared so a later run starts with none.
    for (const auto& f : j.tempFiles) {
        std::error_code ec;
        fs::remove(f, ec);
    }
    j.tempFiles.clear();
    for (int32_t i = 0; i < rec.recorderCount; ++i) {
        auto& d = env_.drives[size_t(rec.recorders[size_t(i)])];
        setDriveStatus(d, "");
        d.usage = 0;
    }
    env_.progress(slot).clear();
    j.status = std::string(end.text);
    // The rounds' context is freed and the rounds dropped, so the next run builds them again.
    if (j.roundCtx > 0) {
        env_.engine.freeContext(j.roundCtx);
        j.roundCtx = 0;
    }
    j.rounds.reset();
    // This can start the next queued job.
    releaseJobDrives(slot);
    // The result box is shown only for an attended job when showResult is set. The collected error
    // text is added for a finish with errors or a failure.
    if (env_.settings.showResult && !unattended(slot)) {
        std::string text = std::string(kindName(rec.kind)) + " " + std::string(end.text) + ".";
        if (end.runStatus == kFinishedWithErrors || end.runStatus == kFailed) {
            if (!run.errorText.empty()) text += "\n\n" + run.errorText;
        }
        env_.prompter.tell(text, end.runStatus == kStoppedByOperator ? MessageIcon::Warning
                                 : end.runStatus == kFinished         ? MessageIcon::Information
                                                                      : MessageIcon::Error);
    }
    if (j.robotJob) {
        std::vector<int32_t> drives;
        for (int32_t i = 0; i < rec.recorderCount; ++i) drives.push_back(env_.drives[size_t(rec.recorders[size_t(i)])].engineDrive);
        // The robot hears of the end last, with the stopped variant when a stop was requested.
        env_.robot->jobBeginsOrEnds(drives, run.stopRequested ? RobotJobEvent::EndsAfterStop : RobotJobEvent::Ends);
    }
}

void JobRunner::releaseJobDrives(int32_t slot) {
    Job& j = job(slot);
    JobRun& run = env_.jobs.run(slot);
    // Claims are given back only when claimDrives took them, so a refusal before any claim returns
    // none.
    if (j.claimed) {
        for (int32_t d : jobDrives(env_.jobs.record(slot)))
            if (d >= 0 && size_t(d) < env_.drives.size()) env_.engine.claimDrive(env_.drives[size_t(d)].engineDrive, 0);
        j.claimed = false;
    }
    // Only a job that took the lock gives a count back.
    env_.lock.release(slot);
    // Only a context this runner made is freed.
    if (j.ownContext && run.engineContext > 0) {
        env_.engine.freeContext(run.engineContext);
        run.engineContext = 0;
        j.ownContext = false;
    }
    // A queued job starts only once no job is running. The one chosen is the first queued job in
    // slot order that is not this slot and not a server job.
    if (env_.jobs.countRunningJobs() > 0) return;
    for (int32_t s : env_.jobs.openSlots()) {
        if (s == slot || env_.jobs.run(s).runStatus != kQueued || env_.jobs.record(s).kind == int32_t(JobKind::Server))
            continue;
        beginRun(s);
        env_.timer(s).start(3000);  // the queued job starts after a short breath, as the operator sees it
        break;
    }
}

}  // namespace vardo::app
