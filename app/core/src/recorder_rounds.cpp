/*
 * Prepares and ends each recording round for the active recorders, loading discs by robot or by
 * hand and judging each disc against the job. prepare is called repeatedly. It returns
 * kRoundCallAgain, with runStatus kPreparingRobot, until every recorder holds a usable disc, a
 * stop is requested or a robot move fails. Each drive's roundState moves from waiting to ready,
 * then to usable or refused, and refused drives go through reload. finish rejects, unloads or
 * prints discs, and returns 5000 while the printer still holds one.
 */
#include "vardo/app/recorder_rounds.h"

#include <cstdio>

#include "vardo/app/drive_manager.h"
#include "vardo/app/job_model.h"
#include "vardo/app/prompter.h"
#include "vardo/app/robot.h"
#include "vardo/base/format_message.h"

namespace vardo::app {

namespace {

constexpr int32_t kReady = 17;
constexpr int32_t kBlank = 187;
constexpr int32_t kDataJob = 4;
constexpr int32_t kVerifyOnly = 5;
constexpr int32_t kMaxRejects = 3;
constexpr int32_t kTrayTries = 20;
constexpr int32_t kEject = 1;
constexpr int32_t kLoadImmediate = static_cast<int32_t>(0x80000002u);
constexpr int32_t kTestRememberOn = 23;
constexpr int32_t kMovePollMs = 250;

// Disc kinds accepted for appending; one kind counts only while it still has free sectors.
bool appendable(const DiscFacts& f) {
    switch (f.discKind) {
        case 187: case 216: case 217: case 162: case 248: return true;
        case 213: return f.freeSectors > 0;
        default: return false;
    }
}

}  // namespace

bool isDdcdMedium(int32_t medium) { return medium >= 88 && medium <= 90; }
bool isDvdMedium(int32_t medium) {
    return (medium >= 7 && medium <= 9) || medium == 29 || medium == 30 || medium == 77 || medium == 79;
}

int32_t writeMethodFor(const JobRecord& job, int32_t medium) {
    if (isDvdMedium(medium)) return job.dvdWriteMethod;
    if (isDdcdMedium(medium)) return job.ddcdWriteMethod;
    return job.cdWriteMethod;
}

// Checks in order: a failed description refuses the disc; verify-only jobs want a written disc and
// skip the OSJ test; then the maker code and the write method are checked. A data job using method
// 1 or 2 takes an appendable disc. Once referenceUsed is set (not negative), that disc's used
// sectors must also match it. Every other job needs a blank disc.
DiscVerdict judgeDisc(const JobRecord& job, const DiscFacts& f, int32_t describeResult, int64_t referenceUsed,
                      const std::string& osjList) {
    if (describeResult != 1) return {false, "無効なディスク"};
    const bool blank = f.discKind == kBlank;
    if (job.action == kVerifyOnly) return blank ? DiscVerdict{false, "Ready/ブランク"} : DiscVerdict{true, "Ready/書き込み"};
    if (!osjAllowed(osjList, f.leadInStart)) return {false, "無効なOSJ"};
    const int32_t method = writeMethodFor(job, f.medium);
    if (job.kind == kDataJob && (method == 1 || method == 2)) {
        if (!appendable(f)) return {false, "追記不可"};
        if (referenceUsed >= 0 && f.usedSectors != referenceUsed) return {false, "差異あり/追記可能"};
        return {true, blank ? "Ready/ブランク" : "Ready/追記可能"};
    }
    return blank ? DiscVerdict{true, "Ready/ブランク"} : DiscVerdict{false, "非ブランク"};
}

// Prints the low three bytes of the lead-in as two-digit decimals, high byte first: 0x010203 gives
// "010203". A byte above 99 prints three digits.
std::string discMakerCode(int32_t leadIn) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", (leadIn >> 16) & 0xFF, (leadIn >> 8) & 0xFF, leadIn & 0xFF);
    return text;
}

// A zero lead-in always passes. Lines are trimmed of trailing CR and spaces, and blank lines are
// skipped. The code passes if any line equals it, and a list with no non-blank line allows every
// disc: "010203\r\n" allows 0x010203 but not 0x010204.
bool osjAllowed(const std::string& list, int32_t leadIn) {
    if (leadIn == 0) return true;
    const std::string code = discMakerCode(leadIn);
    bool any = false;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) {
            any = true;
            if (line == code) return true;
        }
        start = end + 1;
    }
    return !any;
}

RecorderRounds::RecorderRounds(JobRecord& job, JobRun& run, std::span<DriveRecord> drives, RoundServices services,
                               RoundOptions options, int32_t engineContext)
    : job_(job), run_(run), drives_(drives), s_(std::move(services)), options_(std::move(options)), ctx_(engineContext) {}

// i indexes the active-recorder list, whose entry indexes drives_; both must be in range.
DriveRecord& RecorderRounds::recorder(int32_t i) { return drives_[static_cast<size_t>(run_.activeRecorders[size_t(i)])]; }

// A drive counts as robot-managed only when a robot service is also present.
bool RecorderRounds::robotManaged(const DriveRecord& d) const { return s_.robot && d.robotManaged(); }

bool RecorderRounds::stopped() const { return run_.stopRequested != 0; }

// Polls every kMovePollMs while the move runs; any final result other than failed counts as
// success.
bool RecorderRounds::waitForMove(DriveRecord& d, bool clearStatus) {
    int32_t r;
    while ((r = s_.robot->checkMoveDisc(d.engineDrive)) == QOROBO_MOVE_RUNNING) s_.clock.pause(kMovePollMs);
    if (clearStatus) setDriveStatus(d, "");
    return r != QOROBO_MOVE_FAILED;
}

bool RecorderRounds::testReady(const DriveRecord& d) {
    // The first answer after a disc change reports the change itself.
    s_.engine.testDrive(ctx_, d.engineDrive);
    return s_.engine.testDrive(ctx_, d.engineDrive) == kReady;
}

void RecorderRounds::openTray(const DriveRecord& d) {
    ejectDrive(s_.engine, ctx_, d);
    if (d.driveClass == kClassSpecialTray) s_.clock.pause(2000);
}

// Robot drives already holding a disc are sent to reject. On the first disc, if closing is
// configured, manual trays are opened. All robot moves are then awaited, the close wait passes,
// manual trays are loaded and robot drives get a load move. Every recorder ends waiting with a
// zero reject count.
int32_t RecorderRounds::firstCall() {
    const int32_t n = run_.activeRecorderCount;
    bool anyRobot = false, anyManual = false;
    for (int32_t i = 0; i < n; ++i) {
        auto& d = recorder(i);
        if (robotManaged(d)) {
            anyRobot = true;
            // A disc left in a robot's drive is of unknown history: it goes to the reject bin.
            if (testReady(d)) {
                setDriveStatus(d, "無視/拒否");
                if (s_.robot->postMoveDisc(d.engineDrive, QOROBO_REJECT, int32_t(job_.robotSet), RobotMoveMode::InJob) != 1)
                    return kRoundRobotFailed;
            }
        } else {
            anyManual = true;
        }
    }
    const bool closeTrays = anyManual && run_.discNumber == 1 && options_.closeTraysAfterSeconds > 0;
    if (closeTrays)
        for (int32_t i = 0; i < n; ++i)
            if (!robotManaged(recorder(i))) openTray(recorder(i));
    if (anyRobot)
        for (int32_t i = 0; i < n; ++i)
            if (robotManaged(recorder(i)) && !waitForMove(recorder(i), false)) return kRoundRobotFailed;
    if (closeTrays) {
        // Waits in whole seconds, so 5 gives five one-second pauses, cut short by a stop; the
        // trays are loaded even after a stop.
        for (int32_t t = 0; t < options_.closeTraysAfterSeconds && !stopped(); ++t) s_.clock.pause(1000);
        for (int32_t i = 0; i < n; ++i)
            if (!robotManaged(recorder(i))) loadDrive(s_.engine, ctx_, recorder(i));
    }
    const int32_t loadCode = options_.streamJob ? QOROBO_LOAD_STREAM : QOROBO_LOAD;
    for (int32_t i = 0; i < n; ++i) {
        auto& d = recorder(i);
        if (robotManaged(d)) {
            setDriveStatus(d, "ロード中");
            if (s_.robot->postMoveDisc(d.engineDrive, loadCode, int32_t(job_.robotSet), RobotMoveMode::InJob) != 1)
                return kRoundRobotFailed;
        }
        d.roundState = kRoundWaiting;
        d.rejectCount = 0;
    }
    return 0;
}

// Only the first recorder on the first disc, when described, sets the target capacity and the
// used-sector reference that judgeDisc applies to the other recorders and to later discs.
void RecorderRounds::analyse(DriveRecord& d, bool first) {
    setDriveStatus(d, "(アナライズ中)");
    const DiscDescription desc = describeDisc(s_.engine, ctx_, d, {});
    const DiscFacts& f = desc.facts;
    if (desc.result == 1 && first && run_.discNumber == 1) {
        run_.targetCapacity = f.freeSectors;
        referenceUsed_ = f.usedSectors;
    }
    const DiscVerdict v = judgeDisc(job_, f, desc.result, referenceUsed_, options_.osjList);
    d.roundState = v.usable ? kRoundUsable : kRoundRefused;
    setDriveStatus(d, v.status);
    if (v.status == "無効なOSJ") s_.clock.pause(1000);
    if (v.usable) {
        // Only a blank disc records the maker code, while every usable disc overwrites the target
        // medium.
        if (f.discKind == kBlank) run_.mediaMakerCode = f.leadInStart;
        run_.targetMedium = f.medium;
    }
}

// Counts a refusal and sets the drive back to waiting. A robot drive is rejected and reloaded, but
// the third refusal fails the round. From a starter, when the job's reader is the first active
// recorder, the user is asked to swap in a blank; otherwise the tray opens with a beep.
int32_t RecorderRounds::reload(DriveRecord& d) {
    d.roundState = kRoundWaiting;
    ++d.rejectCount;
    if (robotManaged(d)) {
        if (d.rejectCount >= kMaxRejects) return kRoundRobotFailed;
        setDriveStatus(d, "拒否中");
        if (s_.robot->postMoveDisc(d.engineDrive, QOROBO_REJECT, int32_t(job_.robotSet), RobotMoveMode::InJob) != 1 ||
            !waitForMove(d, false))
            return kRoundRobotFailed;
        setDriveStatus(d, "ロード中");
        const int32_t loadCode = options_.streamJob ? QOROBO_LOAD_STREAM : QOROBO_LOAD;
        if (s_.robot->postMoveDisc(d.engineDrive, loadCode, int32_t(job_.robotSet), RobotMoveMode::InJob) != 1)
            return kRoundRobotFailed;
        return 0;
    }
    if (options_.fromStarter && job_.reader == run_.activeRecorders[0]) {
        openTray(d);
        const std::string prompt = formatMessage(
            "ドライブ: %1 内のソースディスクをブランクディスクと取り替えてください。", {letterLabel(d)});
        if (!s_.askForDisc || s_.askForDisc(d.engineDrive, prompt, 1) != 1) return kRoundStopped;
        return 0;
    }
    s_.beeper.beep(100, 500);
    setDriveStatus(d, "トレイオープン");
    openTray(d);
    setDriveStatus(d, "Not ready");
    return 0;
}

// Each pass polls robot moves, tests drives still waiting and analyses the ready ones. The next
// pass skips firstCall because runStatus is then kPreparingRobot.
int32_t RecorderRounds::prepare() {
    if (run_.runStatus != kPreparingRobot) {
        if (int32_t r = firstCall(); r != 0) return r;
    }
    const int32_t n = run_.activeRecorderCount;
    for (int32_t i = 0; i < n; ++i) {
        auto& d = recorder(i);
        bool moving = false;
        if (robotManaged(d)) {
            const int32_t move = s_.robot->checkMoveDisc(d.engineDrive);
            if (move == QOROBO_MOVE_FAILED) return kRoundRobotFailed;
            moving = move == QOROBO_MOVE_RUNNING;
        }
        // A robot drive still moving stays waiting for the next pass. A manual drive, or a stopped
        // robot drive without a ready disc, gets 1000 added to its state.
        if (d.roundState >= kRoundWaiting && d.roundState < kRoundRefused) {
            if (!moving && testReady(d)) {
                d.roundState = kRoundReady;
                setDriveStatus(d, "Ready");
            } else if (!robotManaged(d)) {
                d.roundState += 1000;
                setDriveStatus(d, "Not ready");
            } else if (!moving) {
                d.roundState += 1000;
            }
        }
        // The first recorder's disc is the reference for the others on the first disc.
        const bool waitForReference = run_.discNumber == 1 && i > 0 && referenceUsed_ < 0 &&
                                      recorder(0).roundState != kRoundUsable;
        if (d.roundState == kRoundReady && !waitForReference) analyse(d, i == 0);
    }
    // Every drive at kRoundRefused or above is reloaded, and a failed reload ends the pass with
    // its code.
    for (int32_t i = 0; i < n; ++i) {
        auto& d = recorder(i);
        if (d.roundState < kRoundRefused) continue;
        if (int32_t r = reload(d); r != 0) return r;
    }
    bool allReady = true;
    for (int32_t i = 0; i < n; ++i) allReady = allReady && recorder(i).roundState == kRoundUsable;
    // A stop is honoured only while some drive is still not usable.
    if (allReady) return 0;
    if (stopped()) return kRoundStopped;
    run_.runStatus = kPreparingRobot;
    return kRoundCallAgain;
}

// Manual rounds, judged by the first recorder, only open trays: all of them for roundEndTrays 1,
// working ones for 2. Robot drives are rejected if not working and unloaded if not printing.
// Otherwise a drive with robotFeatures of 16 or more prints in one move. If not, the first good
// disc goes to the printer and later ones to the accumulator, unless the accumulator check reads
// 0.
int32_t RecorderRounds::finish() {
    const int32_t n = run_.activeRecorderCount;
    if (n <= 0) return 0;
    if (!robotManaged(recorder(0))) {
        for (int32_t i = 0; i < n; ++i) {
            auto& d = recorder(i);
            if (options_.roundEndTrays == 1 || (options_.roundEndTrays == 2 && d.usage == int32_t(DriveUsage::Working)))
                openTray(d);
        }
        return 0;
    }
    // While a disc is held at the printer, each call only polls. Below 2 releases it and ends the
    // round; otherwise 5000 is returned so finish is called again.
    if (printerHeld_) {
        if (s_.robot->checkPrinting(recorder(0).engineDrive) < 2) {
            printerHeld_ = false;
            for (int32_t i = 0; i < n; ++i) setDriveStatus(recorder(i), "");
            return 0;
        }
        run_.runStatus = sentToPrinter_ ? kRoundEndPrinter : kRoundEndRobot;
        return 5000;
    }
    const int32_t set = int32_t(job_.robotSet);
    const bool printing = job_.printDiscFace != 0 && options_.robotHasPrinter;
    bool firstGood = true;
    for (int32_t i = 0; i < n; ++i) {
        auto& d = recorder(i);
        if (!robotManaged(d)) continue;
        int32_t accepted = 0;
        // A disc taken to the printer or its accumulator gets a label printed for it.
        bool forPrinter = false;
        if (d.usage != int32_t(DriveUsage::Working)) {
            setDriveStatus(d, "拒否中");
            accepted = s_.robot->postMoveDisc(d.engineDrive, QOROBO_REJECT, set, RobotMoveMode::InJob);
        } else if (!printing) {
            setDriveStatus(d, "アンロード中");
            accepted = s_.robot->postMoveDisc(d.engineDrive, QOROBO_UNLOAD, set, RobotMoveMode::InJob);
        } else if (d.robotFeatures >= 16) {
            setDriveStatus(d, "印刷中");
            accepted = s_.robot->postMoveAndPrint(d.engineDrive, set, job_.discFaceFile, ++run_.printCount);
        } else if (s_.robot->checkAccumulator(d.engineDrive) == 0) {
            setDriveStatus(d, "プリンタへ");
            forPrinter = true;
            accepted = s_.robot->postMoveDisc(d.engineDrive, QOROBO_TO_PRINTER, set, RobotMoveMode::InJob);
            printerHeld_ = true;
            sentToPrinter_ = true;
        } else if (firstGood) {
            setDriveStatus(d, "プリンタへ");
            forPrinter = true;
            accepted = s_.robot->postMoveDisc(d.engineDrive, QOROBO_TO_PRINTER, set, RobotMoveMode::InJob);
        } else {
            setDriveStatus(d, "アキュムレータへ");
            forPrinter = true;
            accepted = s_.robot->postMoveDisc(d.engineDrive, QOROBO_TO_ACCUMULATOR, set, RobotMoveMode::InJob);
        }
        // Only a working drive clears firstGood, so rejected discs before it do not take the
        // printer slot.
        if (d.usage == int32_t(DriveUsage::Working)) firstGood = false;
        if (accepted == 1 && forPrinter) ++sentForPrinting_;
        // A refused move clears every robot drive's status and returns -1 without waiting for
        // moves already posted.
        if (accepted != 1) {
            for (int32_t k = 0; k < n; ++k)
                if (robotManaged(recorder(k))) setDriveStatus(recorder(k), "");
            return -1;
        }
        if (options_.streamJob && !waitForMove(d, false)) return -1;
    }
    bool failed = false;
    for (int32_t i = 0; i < n; ++i) {
        auto& d = recorder(i);
        if (!robotManaged(d)) continue;
        // Each drive is awaited even after a failure. The status is cleared only when no disc is
        // held at the printer.
        failed = !waitForMove(d, !printerHeld_) || failed;
    }
    if (failed) return -1;
    if (printerHeld_) {
        for (int32_t i = 0; i < n; ++i)
            if (robotManaged(recorder(i)) && recorder(i).statusText == "プリンタへ") setDriveStatus(recorder(i), "印刷中");
        run_.runStatus = kRoundEndPrinter;
        return 5000;
    }
    return 0;
}

// Acts only when the first recorder reports test-remember on. Every tray is ejected, then loaded,
// with each move tried up to 20 times 250 ms apart. Drives are then polled each second until all
// are ready or a stop comes, and the first disc is described again.
void RecorderRounds::reloadAfterTest() {
    const int32_t n = run_.activeRecorderCount;
    if (n <= 0 || s_.extra.getTestRemember(recorder(0).engineDrive) != kTestRememberOn) return;
    auto moveAll = [&](int32_t flags) {
        for (int32_t i = 0; i < n; ++i)
            for (int32_t t = 0; t < kTrayTries && s_.engine.moveTray(ctx_, recorder(i).engineDrive, flags) != 1; ++t)
                s_.clock.pause(kMovePollMs);
    };
    moveAll(kEject);
    s_.clock.pause(1000);
    moveAll(kLoadImmediate);
    for (int32_t i = 0; i < n && !stopped();) {
        if (s_.engine.testDrive(ctx_, recorder(i).engineDrive) == kReady)
            ++i;
        else
            s_.clock.pause(1000);
    }
    s_.clock.pause(1000);
    describeDisc(s_.engine, ctx_, recorder(0), {});
}

}  // namespace vardo::app
