/*
 * Runs a stream job, in which a robot feeds discs from an input bin into the chosen recorders. A
 * master disc found among them is read into a temporary image, and the blanks that follow it are
 * written from that image until the bin runs out or the job stops. Control is a timer-driven state
 * machine: each tick dispatches on Run::Step to poll robot moves, start a round, check discs, or
 * poll the engine's read or write, and each step re-arms the timer. Robot moves are queued with
 * post and made one at a time by pollMoves, after which the step kept in afterMoves resumes. All
 * run state lives in Run, reset at each start; beginEnd empties the drives, and finish writes the
 * end logs and releases the drives, context and image.
 */
#include "vardo/app/stream_job.h"

#include <sys/statvfs.h>

#include <filesystem>
#include <system_error>

#include "vardo/app/drive_engine.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/event_log.h"
#include "vardo/app/job_model.h"
#include "vardo/app/job_runner.h"
#include "vardo/app/prompter.h"
#include "vardo/app/recorder_rounds.h"
#include "vardo/app/recorder_speeds.h"
#include "vardo/app/robot.h"
#include "vardo/app/runner_decisions.h"
#include "vardo/app/settings.h"
#include "vardo/app/workspace.h"
#include "vardo/app/write_engine.h"
#include "vardo/base/format_message.h"

namespace vardo::app {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kReady = 17;
constexpr int32_t kBlank = 187;
constexpr int32_t kRunning = 80;
constexpr int32_t kAborted = 81;
constexpr int32_t kNoTempRoom = -22;
// Read flag passed when the settings' read error mode is 1.
constexpr int32_t kReplaceUnreadable = 512;
// Polling and pause intervals in milliseconds for the timer-driven steps.
constexpr int32_t kMovePollMs = 250;
constexpr int32_t kNextRoundMs = 2000;
constexpr int32_t kPausedMs = 500;
constexpr int32_t kPassPollMs = 1000;
constexpr int32_t kReadyPollMs = 1000;
// With less free temp room than this, in KB, start asks the operator before going on.
constexpr int64_t kTempRoomKB = 770000;

std::string num(int64_t n) { return std::to_string(n); }

// Gives the room open to unprivileged users in KB: f_bavail blocks times f_frsize bytes, divided
// by 1024. For example, 1000 blocks of 4096 bytes give 4000. It gives -1 when statvfs fails, which
// callers treat as unknown.
int64_t statvfsFreeKB(const std::string& path) {
    struct statvfs s {};
    if (::statvfs(path.c_str(), &s) != 0) return -1;
    return int64_t(s.f_bavail) * int64_t(s.f_frsize) / 1024;
}

}  // namespace

struct StreamJob::Run {
    enum class Step { Idle, Moving, Checking, Reading, Writing, NextRound, Finished };
    // None means the drive is empty and Unchecked means loaded but not yet tested. Blank means
    // accepted for this round's write, and Failed means it goes to the reject place at the round's
    // end.
    enum class Disc { None, Unchecked, Blank, Failed };
    struct Recorder {
        int32_t index = 0;  // into the drive list
        Disc disc = Disc::None;
        // The clock time of the first not-ready answer in the current wait, or -1 while none is
        // pending.
        int64_t notReadySince = -1;
        // The medium of the last described disc, used to choose the write method.
        int32_t medium = 0;
    };
    struct Move {
        size_t recorder;
        int32_t code;
    };

    Step step = Step::Idle;
    // The step that resumes once the queued moves are done.
    Step afterMoves = Step::Idle;
    std::vector<Recorder> recorders;
    std::vector<Move> moves;  // made one after the other
    // Whether the front move has been sent to the robot and is being polled.
    bool movePosted = false;
    // The job run's engine context, or one made at start (ownContext) that finish frees.
    int32_t ctx = 0;
    bool ownContext = false;
    bool robotJob = false;
    // The recorder where checking starts each round: the last master found, or the one after the
    // master just read.
    size_t masterDrive = 0;
    // Set when the bin ran out in a round that still had blanks to write, so the next round ends
    // the job.
    bool masterDriveNone = false;
    // checkPos is the ring position being checked, checked counts recorders passed this round, and
    // waiting counts blanks found since the last master.
    size_t checkPos = 0;
    size_t checked = 0;
    int32_t waiting = 0;
    bool binExhausted = false;
    // Whether a master has been read into tempImage; a blank found before this stops the job.
    bool imageRead = false;
    int32_t round = 1;
    bool paused = false;
    bool stopRequested = false;
    bool error = false;
    Pass pass = Pass::None;
    size_t readingRecorder = 0;
    int32_t made = 0, failed = 0;
    // One entry per master read, counting the discs made from it.
    std::vector<int32_t> blanksPerMaster;
    std::string tempImage;
    std::string status;
    std::string errorText;
};

StreamJob::StreamJob(StreamJobEnvironment env, int32_t slot) : env_(std::move(env)), slot_(slot), r_(std::make_unique<Run>()) {
    // Without a supplied free-room function, statvfs is used.
    if (!env_.freeKB) env_.freeKB = statvfsFreeKB;
}

StreamJob::~StreamJob() {
    // A window closed mid-run still leaves no image behind.
    if (!r_->tempImage.empty()) {
        std::error_code ec;
        fs::remove(r_->tempImage, ec);
    }
}

// Idle before the first start and Finished after finish both count as not running.
bool StreamJob::running() const { return r_->step != Run::Step::Idle && r_->step != Run::Step::Finished; }
int32_t StreamJob::discsMade() const { return r_->made; }
int32_t StreamJob::discsFailed() const { return r_->failed; }
const std::vector<int32_t>& StreamJob::blanksPerMaster() const { return r_->blanksPerMaster; }
const std::string& StreamJob::tempImage() const { return r_->tempImage; }
const std::string& StreamJob::statusText() const { return r_->status; }

namespace {

// The pieces of the run that every step needs, bound to one job.
struct Steps {
    StreamJobEnvironment& env;
    int32_t slot;
    StreamJob::Run& r;

    JobRecord& rec() { return env.jobs.record(slot); }
    JobRun& run() { return env.jobs.run(slot); }
    // Recorders hold drive list indexes; this maps a recorder to its drive record.
    DriveRecord& drive(size_t recorder) { return env.drives[size_t(r.recorders[recorder].index)]; }
    void arm(int32_t ms) { env.timer(slot).start(ms); }
    void log(int32_t code, std::string_view text) { env.log.add(slot, code, jobEventText(text, slot)); }
    void status(std::string text) { r.status = std::move(text); }

    // Only queues the move; nothing moves until the timer reaches pollMoves.
    void post(size_t recorder, int32_t code) { r.moves.push_back({recorder, code}); }
    // The moves queued so far are made one after the other; then `next` runs.
    void moveThen(StreamJob::Run::Step next) {
        r.afterMoves = next;
        r.step = StreamJob::Run::Step::Moving;
        // A 1 ms timer makes the next tick come at once.
        arm(1);
    }
};

}  // namespace

bool StreamJob::start() {
    Run& r = *r_;
    if (running()) return false;
    JobRecord& rec = env_.jobs.record(slot_);
    JobRun& run = env_.jobs.run(slot_);
    // The checks run in order: robot connected, at least one recorder, each index in the drive
    // list and not in Explorer use, then temp room.
    if (!env_.robot || !env_.robot->connected()) {
        env_.prompter.tell(kMsgStreamWithoutRobot, MessageIcon::Error);
        return false;
    }
    if (rec.recorderCount <= 0) {
        env_.prompter.tell(kMsgNoRecorderChosen, MessageIcon::Error);
        return false;
    }
    for (int32_t i = 0; i < rec.recorderCount; ++i) {
        const int32_t d = rec.recorders[size_t(i)];
        if (d < 0 || size_t(d) >= env_.drives.size()) {
            env_.prompter.tell(kMsgNoRecorderChosen, MessageIcon::Error);
            return false;
        }
        if (env_.drives[size_t(d)].usage == int32_t(DriveUsage::InExplorer)) {
            env_.prompter.tell(kMsgRecorderInExplorer, MessageIcon::Error);
            return false;
        }
    }
    const std::string tempFolder = env_.settings.tempFolder.empty() ? systemTempFolder() : env_.settings.tempFolder;
    const int64_t free = env_.freeKB(tempFolder);
    // An unknown amount (-1) skips the question, and only a Yes answer goes on past a short
    // folder.
    if (free >= 0 && free < kTempRoomKB &&
        env_.prompter.ask(formatMessage("TEMPフォルダ「%1」には、ディスクイメージ全体を格納する空き領域がありません。このストリームジョブ(イメージが%2より大きい)にディスクがある場合、エラーが発生します。%n%n操作を続けますか?",
                                        {tempFolder, formatSizeKB(free)}),
                          Buttons::YesNo, MessageIcon::Question, Answer::No) != Answer::Yes)
        return false;
    *r_ = Run{};
    // Run was just reset, so nothing of an earlier run survives. The image path follows the temp
    // folder and the slot.
    r.tempImage = jobTempFile(tempFolder, slot_, TempKind::StreamImage).string();
    std::error_code ec;
    fs::remove(r.tempImage, ec);  // an image left by an earlier run is no master of this one
    // Recorders start with only their index, so every drive counts as empty and the first round
    // loads them all.
    for (int32_t i = 0; i < rec.recorderCount; ++i) r.recorders.push_back({rec.recorders[size_t(i)]});
    run.stopRequested = 0;
    run.goodDiscs = run.failedDiscs = 0;
    run.runStatus = kStarting;
    run.runSpeed = int32_t(rec.writeSpeed);
    r.ctx = run.engineContext;
    // A context of zero or below is taken as absent, and one is made for this job.
    if (r.ctx <= 0) {
        r.ctx = env_.engine.newContext();
        r.ownContext = true;
    }
    // Each recorder is claimed for the job here; finish releases it with 0.
    for (auto& rc : r.recorders) env_.engine.claimDrive(env_.drives[size_t(rc.index)].engineDrive, -1);
    const std::string speed = rec.writeSpeed == kMaxSpeed ? std::string("Max") : num(rec.writeSpeed) + "x";
    Steps s{env_, slot_, r};
    s.log(105, ">>>>>>> " + std::string(actionText(rec.action)) + " - " + speed + " 開始 " + run.jobFile);
    if (env_.robot) {
        std::vector<int32_t> drives;
        for (auto& rc : r.recorders) drives.push_back(env_.drives[size_t(rc.index)].engineDrive);
        // A robot refusal ends the job at once through finish, which logs the end and releases the
        // drives.
        if (env_.robot->jobBeginsOrEnds(drives, RobotJobEvent::Begins) != 1) {
            r.stopRequested = true;
            finish();
            return false;
        }
        r.robotJob = true;
    }
    s.status("実行中");
    // The first tick starts round 1.
    r.step = Run::Step::NextRound;
    s.arm(1);
    return true;
}

void StreamJob::stop() {
    if (!running()) return;
    r_->stopRequested = true;
    // Clearing the pause lets tick reach the ending steps instead of idling in its pause branch.
    r_->paused = false;
    env_.jobs.run(slot_).stopRequested = -1;
    r_->status = "中断します...";
}

void StreamJob::pause() {
    if (!running()) return;
    r_->paused = !r_->paused;
    // pauseCounter mirrors the pause so the toolbar shows paused.
    env_.jobs.run(slot_).pauseCounter = r_->paused ? 1 : 0;
    r_->status = r_->paused ? "一時停止" : "実行中";
}

int32_t StreamJob::checkDisc(int32_t recorder, bool waitReady) {
    Run& r = *r_;
    // A missing context or an out-of-range recorder reads as no disc.
    if (r.ctx <= 0 || recorder < 0 || size_t(recorder) >= r.recorders.size()) return kStreamNoDisc;
    Run::Recorder& rc = r.recorders[size_t(recorder)];
    DriveRecord& d = env_.drives[size_t(rc.index)];
    // An empty drive is reported without an engine call.
    if (rc.disc == Run::Disc::None) return kStreamNoDisc;
    // The first answer after a disc change reports the change itself.
    env_.engine.testDrive(r.ctx, d.engineDrive);
    if (env_.engine.testDrive(r.ctx, d.engineDrive) != kReady) {
        // Without waitReady a not-ready drive is reported at once. With it, the wait starts at the
        // first not-ready answer and turns to timed out once kStreamReadyWaitMs has passed; for
        // example, first seen at 5000 ms, it times out at 5000 + kStreamReadyWaitMs.
        if (!waitReady) return kStreamNotReady;
        const int64_t now = env_.clock.nowMs();
        if (rc.notReadySince < 0) rc.notReadySince = now;
        return now - rc.notReadySince >= kStreamReadyWaitMs ? kStreamTimedOut : kStreamNotReady;
    }
    rc.notReadySince = -1;
    setDriveStatus(d, "Ready");
    const DiscDescription desc = describeDisc(env_.engine, r.ctx, d, {});
    // A disc that cannot be described is unreadable, and the caller rejects it.
    if (desc.result != 1) return kStreamUnreadable;
    rc.medium = desc.facts.medium;
    // Any described disc that is not blank is taken as a master.
    if (desc.facts.discKind == kBlank) {
        setDriveStatus(d, "Ready/ブランク");
        return kStreamBlank;
    }
    setDriveStatus(d, "マスタ");
    return kStreamMaster;
}

void StreamJob::tick() {
    // The timer is stopped first, so only the step that runs sets the next tick.
    env_.timer(slot_).stop();
    Run& r = *r_;
    Steps s{env_, slot_, r};
    if (!running()) return;
    // A pause holds only between steps: a running read, write or robot move keeps being polled
    // until it ends.
    if (r.paused && r.step != Run::Step::Reading && r.step != Run::Step::Writing && r.step != Run::Step::Moving) {
        s.status("一時停止");
        s.arm(kPausedMs);
        return;
    }
    switch (r.step) {
        case Run::Step::Moving: pollMoves(); break;
        case Run::Step::NextRound: startRound(); break;
        case Run::Step::Checking: checkRound(); break;
        case Run::Step::Reading: pollRead(); break;
        case Run::Step::Writing: pollWrite(); break;
        default: break;
    }
}

void StreamJob::pollMoves() {
    Run& r = *r_;
    Steps s{env_, slot_, r};
    // Moves are made strictly one at a time: the front move is posted, then polled every
    // kMovePollMs until the robot answers.
    while (!r.moves.empty()) {
        const Run::Move m = r.moves.front();
        Run::Recorder& rc = r.recorders[m.recorder];
        DriveRecord& d = s.drive(m.recorder);
        if (!r.movePosted) {
            // A refusal to take the move stops the job.
            if (env_.robot->postMoveDisc(d.engineDrive, m.code, int32_t(s.rec().robotSet), RobotMoveMode::InJob) != 1) {
                // A refusal stops the job.
                r.moves.clear();
                r.stopRequested = true;
                beginEnd();
                return;
            }
            r.movePosted = true;
            setDriveStatus(d, m.code == QOROBO_LOAD_STREAM ? "ロード中" : "アンロード中");
        }
        const int32_t answer = env_.robot->checkMoveDisc(d.engineDrive);
        if (answer == QOROBO_MOVE_RUNNING) {
            s.arm(kMovePollMs);
            return;
        }
        // Cleared before the next move so that move gets posted.
        r.movePosted = false;
        r.moves.erase(r.moves.begin());
        setDriveStatus(d, "");
        // A failed move drops the moves still queued and ends the job.
        if (answer == QOROBO_MOVE_FAILED) {
            r.moves.clear();
            r.stopRequested = true;
            beginEnd();
            return;
        }
        // A load that finds the bin empty leaves the drive empty; any other finished load leaves a
        // disc to check. Unload and reject moves always leave the drive empty.
        if (m.code == QOROBO_LOAD_STREAM) rc.disc = answer == QOROBO_MOVE_BIN_EMPTY ? Run::Disc::None : Run::Disc::Unchecked;
        else rc.disc = Run::Disc::None;
    }
    r.step = r.afterMoves;
    // The end of the job is reached through finish directly, not through another tick.
    if (r.step == Run::Step::Finished) {
        finish();
        return;
    }
    s.arm(1);
}

void StreamJob::startRound() {
    Run& r = *r_;
    Steps s{env_, slot_, r};
    // The end conditions are checked here, so endRound and beginEnd both reach the end by way of
    // this step.
    if (r.stopRequested || r.masterDriveNone) {
        beginEnd();
        return;
    }
    s.run().runStatus = kPreparingRound;
    s.status(formatMessage("%1枚目の作成を開始します", {num(r.round)}));
    // The loads follow the order of checking, from the master drive round, so that the discs
    // are checked in the bin's order.
    const size_t n = r.recorders.size();
    // Loads are queued starting at the master drive and wrapping round; for example, with 3
    // recorders and masterDrive 1 the order is 1, 2, 0. Drives that still hold a disc are checked
    // again.
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (r.masterDrive + k) % n;
        if (r.recorders[i].disc == Run::Disc::None) s.post(i, QOROBO_LOAD_STREAM);
        else r.recorders[i].disc = Run::Disc::Unchecked;
    }
    // Checking starts at the master drive with fresh counts.
    r.checkPos = r.masterDrive;
    r.checked = 0;
    r.waiting = 0;
    env_.progress(slot_).reset("待機中です...", Rgb{0, 0, 0});
    s.moveThen(Run::Step::Checking);
}

void StreamJob::checkRound() {
    Run& r = *r_;
    Steps s{env_, slot_, r};
    if (r.stopRequested) {
        beginEnd();
        return;
    }
    s.run().runStatus = kPreparingRound;
    const size_t n = r.recorders.size();
    // checked and checkPos live in Run, so a return for polling or moves resumes at the same
    // recorder on the next Checking tick.
    for (; r.checked < n; ++r.checked, r.checkPos = (r.checkPos + 1) % n) {
        Run::Recorder& rc = r.recorders[r.checkPos];
        // Already judged this round.
        if (rc.disc == Run::Disc::Blank || rc.disc == Run::Disc::Failed) continue;
        // An empty drive is one the robot could not fill from the bin.
        const int32_t c = rc.disc == Run::Disc::None ? kStreamNoDisc : checkDisc(int32_t(r.checkPos), true);
        if (c == kStreamNotReady) {
            s.arm(kReadyPollMs);
            return;
        }
        // With blanks waiting, the master's predecessor image is written to them first. Checking
        // next round starts at this master, which is then read because no blanks precede it.
        if (c == kStreamMaster) {
            if (r.waiting > 0) {
                // The blanks before it are its predecessor's copies; it is read next round.
                r.masterDrive = r.checkPos;
                startWrite();
                return;
            }
            startRead(r.checkPos);
            return;
        }
        // A blank before any master has been read stops the job with an error.
        if (c == kStreamBlank) {
            if (!r.imageRead) {
                env_.prompter.tell(kMsgStreamMustStartWithMaster, MessageIcon::Error);
                s.log(212, "入力ビンがマスタディスクで起動しませんでした");
                r.errorText = std::string(kMsgStreamMustStartWithMaster);
                r.error = true;
                beginEnd();
                return;
            }
            rc.disc = Run::Disc::Blank;
            ++r.waiting;
            continue;
        }
        // After the reject and reload, checking resumes at this same drive because the counters
        // were not advanced.
        if (c == kStreamUnreadable || c == kStreamTimedOut) {
            // Out with it, and the next disc of the bin in its place.
            s.post(r.checkPos, QOROBO_REJECT);
            s.post(r.checkPos, QOROBO_LOAD_STREAM);
            s.moveThen(Run::Step::Checking);
            return;
        }
        // The bin is empty.
        if (s.rec().streamReloadBin == 1 &&
            env_.prompter.ask(formatMessage(kMsgStreamBinEnd, {num(slot_)}), Buttons::YesNo, MessageIcon::Question,
                              Answer::No) == Answer::Yes) {
            // The bin is reloaded only when the job allows it and the operator answers Yes.
            s.post(r.checkPos, QOROBO_LOAD_STREAM);
            s.moveThen(Run::Step::Checking);
            return;
        }
        // The other recorders are still checked.
        r.binExhausted = true;
    }
    // Blanks waiting are written even when the bin ran out, and then the job ends through the next
    // round.
    if (r.waiting > 0) {
        if (r.binExhausted) r.masterDriveNone = true;
        startWrite();
        return;
    }
    // No blanks and no master means there is nothing left to make.
    beginEnd();
}

void StreamJob::startRead(size_t recorder) {
    Run& r = *r_;
    Steps s{env_, slot_, r};
    DriveRecord& d = s.drive(recorder);
    r.masterDrive = recorder;
    const DiscDescription desc = describeDisc(env_.engine, r.ctx, d, {});
    s.log(112, "マスタ " + desc.text);
    const int64_t free = env_.freeKB(fs::path(r.tempImage).parent_path().string());
    // The image needs free room in KB of twice the used sector count; for example, 300000 sectors
    // need 600000 KB. Unknown room (-1) passes.
    if (free >= 0 && free < int64_t(desc.facts.usedSectors) * 2) {
        s.log(121, kMsgStreamNoTempRoom);
        r.errorText = std::string(kMsgStreamNoTempRoom);
        r.error = true;
        beginEnd();
        return;
    }
    const int32_t flags = env_.settings.readErrorMode == 1 ? kReplaceUnreadable : 0;
    const int32_t result = env_.write.readDiscToImage(r.ctx, d.engineDrive, r.tempImage, int32_t(s.rec().readSpeed), flags);
    // A negative start result fails the job through readFailed.
    if (result < 0) {
        readFailed(result);
        return;
    }
    r.readingRecorder = recorder;
    r.step = Run::Step::Reading;
    s.run().runStatus = kReadingSource;
    setDriveStatus(d, "読み取り中");
    env_.progress(slot_).reset("ディスク情報の読み取り中です...", Rgb{255, 0, 255});
    s.arm(kPassPollMs);
}

void StreamJob::readFailed(int32_t result) {
    Run& r = *r_;
    Steps s{env_, slot_, r};
    if (result == kNoTempRoom) {
        s.log(359, kMsgStreamNoTempRoom);
        r.errorText = std::string(kMsgStreamNoTempRoom);
    } else {
        r.errorText = formatMessage("マスタ%2のグローバルイメージを作成中にエラー%1が発生しました",
                                    {num(result), num(int64_t(r.blanksPerMaster.size()) + 1)});
        s.log(313, r.errorText);
    }
    r.error = true;
    beginEnd();
}

void StreamJob::pollRead() {
    Run& r = *r_;
    Steps s{env_, slot_, r};
    int32_t done = 0, total = 0;
    // The job's stop request is passed to the engine with each status poll.
    const int32_t status = env_.write.getStatus(r.ctx, r.stopRequested, done, total);
    if (status == kRunning) {
        env_.progress(slot_).show(num(done) + " / " + num(total) + ": マスタ", done, total);
        s.arm(kPassPollMs);
        return;
    }
    DriveRecord& d = s.drive(r.readingRecorder);
    int32_t p = 0, t = 0;
    const int32_t driveStatus = env_.write.getDriveStatus(r.ctx, d.engineDrive, p, t);
    // The tray is unlocked whatever the read's outcome.
    env_.engine.lockTray(r.ctx, d.engineDrive, 0);
    if (status == kAborted || r.stopRequested) {
        beginEnd();
        return;
    }
    // A failed read reports the overall status first, then the drive's.
    if (status < 0 || driveStatus < 0) {
        readFailed(status < 0 ? status : driveStatus);
        return;
    }
    r.imageRead = true;
    // A new count of copies starts for this master.
    r.blanksPerMaster.push_back(0);
    env_.progress(slot_).reset("マスタディスクドライブの再ロード中...", Rgb{0, 0, 0});
    // The master goes out to the good place, the next disc of the bin comes in, and the
    // next recorder reads the next master.
    s.post(r.readingRecorder, QOROBO_UNLOAD);
    s.post(r.readingRecorder, QOROBO_LOAD_STREAM);
    // The next master is sought from the next recorder, wrapping round; for example, with 4
    // recorders, after reading in recorder 3 checking starts at 0.
    r.masterDrive = (r.readingRecorder + 1) % r.recorders.size();
    r.checkPos = r.masterDrive;
    r.checked = 0;
    r.waiting = 0;
    // Blanks already marked are checked afresh in the new pass.
    for (auto& rc : r.recorders)
        if (rc.disc == Run::Disc::Blank) rc.disc = Run::Disc::Unchecked;
    s.moveThen(Run::Step::Checking);
}

void StreamJob::startWrite() {
    Run& r = *r_;
    Steps s{env_, slot_, r};
    std::vector<int32_t> drives;
    int32_t medium = 0;
    // Only drives holding an accepted blank take part, and the first one's medium chooses the
    // write method.
    for (size_t i = 0; i < r.recorders.size(); ++i) {
        if (r.recorders[i].disc != Run::Disc::Blank) continue;
        drives.push_back(s.drive(i).engineDrive);
        if (!medium) medium = r.recorders[i].medium;
    }
    // The first pass of a disc set is taken from the action and logged once; later passes come
    // from pollWrite.
    if (r.pass == Pass::None) {
        r.pass = firstPass(s.rec().action);
        s.log(106, formatMessage("%1レコーダ", {num(int64_t(drives.size()))}) + " - 開始 " +
                       formatMessage("%1枚目", {num(r.made + r.failed + 1)}));
    }
    OpFlagInput in;
    in.pass = r.pass;
    // Underrun protection is judged from the number of writing drives and the first recorder's
    // setting.
    in.underrunProtection = useUnderrunProtection(env_.settings.burnProofMode, int32_t(drives.size()),
                                                  s.drive(0).underrunProtection);
    in.writeMethod = writeMethodFor(s.rec(), medium);
    const int32_t flags = opFlags(in);
    const int32_t result = env_.write.writeImage(r.ctx, drives, s.run().runSpeed, flags, env_.settings.bufferUnits, r.tempImage);
    // If the engine refuses to start, every blank of this round is failed and the round ends.
    if (result < 0) {
        r.errorText = formatMessage(kMsgEngineError, {num(result)});
        s.log(319, r.errorText);
        for (auto& rc : r.recorders)
            if (rc.disc == Run::Disc::Blank) rc.disc = Run::Disc::Failed;
        r.pass = Pass::None;
        endRound();
        return;
    }
    const std::string_view text = passText(r.pass);
    for (size_t i = 0; i < r.recorders.size(); ++i)
        if (r.recorders[i].disc == Run::Disc::Blank) setDriveStatus(s.drive(i), text);
    s.run().runStatus = int32_t(r.pass);
    // The colours follow the pass: green for test, cyan for verify, yellow for any other pass.
    env_.progress(slot_).reset(text, r.pass == Pass::Test ? Rgb{0, 255, 0} : r.pass == Pass::Verify ? Rgb{0, 255, 255} : Rgb{255, 255, 128});
    r.step = Run::Step::Writing;
    s.arm(kPassPollMs);
}

void StreamJob::pollWrite() {
    Run& r = *r_;
    Steps s{env_, slot_, r};
    int32_t done = 0, total = 0;
    const int32_t overall = env_.write.getStatus(r.ctx, r.stopRequested, done, total);
    if (overall == kRunning) {
        if (total > 0) env_.progress(slot_).show(num(done) + " / " + num(total) + ": " + std::string(passText(r.pass)), done, total);
        s.arm(kPassPollMs);
        return;
    }
    // Each writing drive is judged in turn by stop or abort, an overall engine error, then its own
    // drive error; otherwise it counts as good.
    PassOutcome outcome{r.pass, r.stopRequested, 0, 0};
    for (size_t i = 0; i < r.recorders.size(); ++i) {
        Run::Recorder& rc = r.recorders[i];
        if (rc.disc != Run::Disc::Blank) continue;
        DriveRecord& d = s.drive(i);
        env_.engine.lockTray(r.ctx, d.engineDrive, 0);
        int32_t p = 0, t = 0;
        const int32_t st = env_.write.getDriveStatus(r.ctx, d.engineDrive, p, t);
        if (r.stopRequested || overall == kAborted) {
            rc.disc = Run::Disc::Failed;
            setDriveStatus(d, "中断");
            s.log(318, "ユーザにより中断されました");
        } else if (overall < 0) {
            rc.disc = Run::Disc::Failed;
            s.log(319, formatMessage("ジョブエラー%2が発生してドライブ%1が停止しました", {d.description, num(overall)}));
        } else if (st < 0) {
            rc.disc = Run::Disc::Failed;
            setDriveStatus(d, "エラー");
            // Two drive codes get their own texts; any other code is logged with the sector where
            // it occurred.
            std::string text = st == -24   ? std::string("バッファアンダーランが発生しました")
                               : st == -18 ? formatMessage("セクタ%1でベリファイエラーが発生しました", {num(p)})
                                           : formatMessage("セクタ%2でエラー%1が発生しました", {num(st), num(p)});
            r.errorText = text;
            s.log(305, std::string(passText(r.pass)) + " " + addressLabel(d) + " " + text);
        } else {
            ++outcome.good;
            continue;
        }
        ++outcome.failed;
    }
    // A further pass runs only when nextPass gives one and at least one disc is still good. Failed
    // discs drop out because startWrite takes only blanks.
    const Pass next = r.stopRequested ? Pass::None : nextPass(s.rec().action, s.rec().verify, r.round, outcome);
    if (next != Pass::None && outcome.good > 0) {
        r.pass = next;
        startWrite();
        return;
    }
    r.pass = Pass::None;
    endRound();
}

void StreamJob::endRound() {
    Run& r = *r_;
    Steps s{env_, slot_, r};
    // Blanks that came through every pass count as made and go out to the good place; failed discs
    // go to the reject place.
    for (size_t i = 0; i < r.recorders.size(); ++i) {
        Run::Recorder& rc = r.recorders[i];
        if (rc.disc == Run::Disc::Blank) {
            ++r.made;
            // The guard covers a write that comes before any master entry.
            if (!r.blanksPerMaster.empty()) ++r.blanksPerMaster.back();
            setDriveStatus(s.drive(i), "OK");
            s.post(i, QOROBO_UNLOAD);
        } else if (rc.disc == Run::Disc::Failed) {
            ++r.failed;
            s.post(i, QOROBO_REJECT);
        }
    }
    s.run().goodDiscs = r.made;
    s.run().failedDiscs = r.failed;
    s.log(r.failed > 0 ? 207 : 107, formatMessage("作成済みディスク:%1", {num(r.made)}));
    s.status(formatMessage("%1枚目の作成を完了します", {num(r.round)}));
    env_.progress(slot_).reset("ドライブのアンロードを待機しています...", Rgb{0, 0, 0});
    // The next-round step sees the stop or the used-up bin and ends the job.
    if (r.stopRequested || r.masterDriveNone) {
        s.moveThen(Run::Step::NextRound);  // which sees the end and ends
        return;
    }
    ++r.round;
    // With roundEndPause set, the job pauses after the moves; the operator's pause toggle lets the
    // next round start.
    if (env_.settings.roundEndPause) {
        r.paused = true;
        s.run().pauseCounter = 1;
    }
    // The same as moveThen, but with a kNextRoundMs delay before the moves start.
    r.afterMoves = Run::Step::NextRound;
    r.step = Run::Step::Moving;
    s.arm(kNextRoundMs);
}

void StreamJob::beginEnd() {
    Run& r = *r_;
    Steps s{env_, slot_, r};
    // The drives are emptied: what is still in them (a master not read yet, blanks not
    // written) goes to the reject place, apart from the discs made.
    for (size_t i = 0; i < r.recorders.size(); ++i) {
        // Any drive still holding a disc is rejected; discs made were already unloaded by
        // endRound.
        if (r.recorders[i].disc != Run::Disc::None) s.post(i, QOROBO_REJECT);
    }
    env_.progress(slot_).reset("ドライブのアンロードを待機しています...", Rgb{0, 0, 0});
    s.moveThen(Run::Step::Finished);
}

void StreamJob::finish() {
    Run& r = *r_;
    Steps s{env_, slot_, r};
    JobRun& run = s.run();
    std::string summary = formatMessage("作成済みディスク:%1", {num(r.made)});
    if (r.failed > 0) summary += " " + formatMessage("失敗ディスク:%1", {num(r.failed)});
    std::string masters = formatMessage("%1マスタ", {num(int64_t(r.blanksPerMaster.size()))});
    // Each master adds one bracketed count of its blanks, the first after a space and the rest
    // joined by "+"; for example, counts {3, 2} give two groups.
    for (size_t i = 0; i < r.blanksPerMaster.size(); ++i)
        masters += std::string(i ? "+" : " ") + "(" + formatMessage("%1ブランクが続きます", {num(r.blanksPerMaster[i])}) + ")";
    if (r.stopRequested) masters += " " + formatMessage("マスタ%1", {num(int64_t(r.blanksPerMaster.size()))}) + " 中断しました";
    // A run counts as failed on a recorded error, or when nothing was made and some discs failed.
    // In the end text a stop outranks failure, which outranks partial errors.
    const bool failedRun = r.error || (r.made == 0 && r.failed > 0);
    const std::string_view end = r.stopRequested ? "中断しました"
                                 : failedRun     ? "エラーのため中断しました"
                                 : r.failed > 0  ? "終了しましたが、いくつかエラーが発生しました"
                                                 : "正常に終了しました";
    s.log(r.failed > 0 || failedRun ? 208 : 108, summary + " " + masters);
    s.log(r.stopRequested ? 201 : failedRun ? 203 : r.failed > 0 ? 202 : 101, end);
    run.runStatus = r.stopRequested ? kStoppedByOperator : failedRun ? kFailed : r.failed > 0 ? kFinishedWithErrors : kFinished;
    run.goodDiscs = r.made;
    run.failedDiscs = r.failed;
    run.pauseCounter = 0;
    run.stopRequested = 0;
    // The robot hears of the end only if it accepted the begin.
    if (r.robotJob) {
        std::vector<int32_t> drives;
        for (auto& rc : r.recorders) drives.push_back(env_.drives[size_t(rc.index)].engineDrive);
        env_.robot->jobBeginsOrEnds(drives, r.stopRequested ? RobotJobEvent::EndsAfterStop : RobotJobEvent::Ends);
        r.robotJob = false;
    }
    for (auto& rc : r.recorders) {
        DriveRecord& d = env_.drives[size_t(rc.index)];
        setDriveStatus(d, "");
        // Each drive is freed for other use and its engine claim released.
        d.usage = 0;
        env_.engine.claimDrive(d.engineDrive, 0);
    }
    std::error_code ec;
    // The image goes here; the destructor removes it too when finish never ran.
    fs::remove(r.tempImage, ec);
    // Only a context this job made is freed.
    if (r.ownContext && r.ctx > 0) env_.engine.freeContext(r.ctx);
    r.ctx = 0;
    r.ownContext = false;
    env_.progress(slot_).clear();
    s.status(std::string(end));
    r.step = Run::Step::Finished;
    // The log is saved only when a saveLog callback is set.
    if (env_.saveLog) env_.saveLog();
}

}  // namespace vardo::app
