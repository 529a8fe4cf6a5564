// Scripted engine, robot, clock and progress bar for the rounds, speeds and runner tests.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "vardo/app/drive_engine.h"
#include "vardo/app/robot.h"
#include "vardo/app/run_support.h"

namespace vardo::app::runtest {

// Time passes only when the logic pauses, or when a read takes its scripted time.
struct FakeClock : RunClock {
    // Starts at zero and moves forward only through pause and FakeEngine::readSectors.
    int64_t now = 0;
    // Every requested pause in order, so tests can check the waits the logic chose.
    std::vector<int32_t> pauses;
    std::function<void()> onPause;  // e.g. the operator pressing Stop meanwhile
    int64_t nowMs() override { return now; }
    // Time is advanced before onPause runs, so a callback that reads the clock sees the pause as
    // already over.
    void pause(int32_t ms) override {
        pauses.push_back(ms);
        now += ms;
        if (onPause) onPause();
    }
};

// reset and show both append to texts, but only reset appends a colour, so texts and colours do
// not line up index by index.
struct FakeProgress : ProgressSink {
    std::vector<std::string> texts;
    std::vector<Rgb> colours;
    void reset(std::string_view text, Rgb colour) override {
        texts.emplace_back(text);
        colours.push_back(colour);
    }
    void show(std::string_view text, int64_t, int64_t) override { texts.emplace_back(text); }
    // Recorded as a marker so a clear shows its place among the texts.
    void clear() override { texts.emplace_back("<clear>"); }
};

struct FakeBeeper : Beeper {
    int beeps = 0;
    void beep(int32_t, int32_t) override { ++beeps; }
};

// One emulated drive as the engine sees it.
struct FakeDrive {
    // The front is popped only while more than one answer remains, so the last answer keeps
    // repeating; testDefault is returned only when the deque is empty from the start.
    std::deque<int32_t> testAnswers;  // Qo_TestDrive answers in turn; the last one repeats
    int32_t testDefault = 17;
    DiscFacts disc;
    int32_t discResult = 1;
    std::vector<TrackFacts> tracks;
    // Read through getSpeeds with operator[], so a list the test never filled answers an empty
    // vector with success.
    std::map<DriveEngine::SpeedList, std::vector<int32_t>> speeds;
    // Flags of every moveTray call for this drive, in call order.
    std::vector<int32_t> trayMoves;
    int32_t readSpeed = 0;
    int32_t testRemember = 24;
    // The default -1 never falls inside a read's range for non-negative addresses, so no read
    // fails unless a test sets it.
    int32_t failReadAt = -1;  // lba
    // Added to the clock once per readSectors call, whatever the block count.
    int64_t msPerBlock = 0;
    int32_t claim = 0;
    // claimDrive counts +1 for a nonzero claim and -1 for zero, so 0 means claims and releases
    // balanced; claim holds the last value passed.
    int32_t claims = 0;  // claims taken and not given back
};

struct FakeEngine : DriveEngine, RecorderEngine {
    // Looked up with operator[], so any drive number the logic touches gets a default FakeDrive,
    // which also raises what scanDrives reports.
    std::map<int32_t, FakeDrive> drives;
    FakeClock* clock = nullptr;
    // Rises with newContext and falls with freeContext, so a nonzero value after a run means
    // contexts left open; newContext hands back the new count as the handle.
    int32_t contexts = 0;
    int32_t openTracks = 0;
    std::vector<std::pair<int32_t, int32_t>> reads;  // lba, count

    bool available() const override { return true; }
    int32_t init(int32_t) override { return 1; }
    int32_t end() override { return 1; }
    int32_t scanDrives() override { return int32_t(drives.size()); }
    int32_t newContext() override { return ++contexts; }
    int32_t freeContext(int32_t) override {
        --contexts;
        return 1;
    }
    int32_t getDrive(int32_t) override { return 1; }
    // Reports capabilities 0x6, the test recorders' default, and writes it only when the pointer
    // is non-null.
    int32_t getDriveKindEx(int32_t, int32_t* c) override {
        if (c) *c = 0x6;
        return 1;
    }
    int32_t getDriveAddress(int32_t) override { return 0; }
    int32_t getDriveBus(int32_t) override { return 25; }
    int32_t getDriveClass(int32_t) override { return 1000; }
    int32_t getDriveName(int32_t, std::string& name) override {
        name = "VARDO   CDRW            1.00";
        return 1;
    }
    int32_t getCDTextSupport(int32_t) override { return 1; }
    int32_t getSpeeds(int32_t drive, SpeedList list, std::vector<int32_t>& speeds) override {
        speeds = drives[drive].speeds[list];
        return 1;
    }
    int32_t getUnderrunProtection(int32_t) override { return 0; }
    int32_t hasBattery(int32_t) override { return -28; }
    int32_t testDrive(int32_t, int32_t drive) override {
        auto& d = drives[drive];
        if (d.testAnswers.empty()) return d.testDefault;
        int32_t r = d.testAnswers.front();
        if (d.testAnswers.size() > 1) d.testAnswers.pop_front();
        return r;
    }
    int32_t lockTray(int32_t, int32_t, int32_t) override { return 1; }
    int32_t moveTray(int32_t, int32_t drive, int32_t flags) override {
        drives[drive].trayMoves.push_back(flags);
        return 1;
    }
    // Remembers the drive because getTrackInfo gets no drive number and reads this drive's tracks;
    // call this first.
    int32_t getDiscInfo(int32_t, int32_t drive, int32_t, DiscFacts& facts) override {
        current_ = drive;
        facts = drives[drive].disc;
        return drives[drive].discResult;
    }
    int32_t getTrackInfo(int32_t, int32_t track, TrackFacts& facts) override {
        auto& t = drives[current_].tracks;
        // Track indexes start at zero; any index outside the list answers -13.
        if (track < 0 || size_t(track) >= t.size()) return -13;
        facts = t[size_t(track)];
        return 1;
    }
    int32_t claimDrive(int32_t drive, int32_t claim) override {
        drives[drive].claim = claim;
        drives[drive].claims += claim != 0 ? 1 : -1;
        return 1;
    }

    int32_t getReadSpeed(int32_t, int32_t drive) override { return drives[drive].readSpeed; }
    int32_t getTestRemember(int32_t drive) override { return drives[drive].testRemember; }
    std::array<uint8_t, 12> lastCdb{};
    std::array<uint8_t, 14> lastSense{};
    int32_t senseClass = -10;
    int32_t getDriveError(int32_t, int32_t, std::array<uint8_t, 12>& cdb, std::array<uint8_t, 14>& sense) override {
        cdb = lastCdb;
        sense = lastSense;
        return 1;
    }
    int32_t classifySense(int32_t, const std::array<uint8_t, 12>&, const std::array<uint8_t, 14>&) override {
        return senseClass;
    }
    int32_t openResult = 1;
    // Only opens that answer non-negative are counted, while closeTrack always decrements, so a
    // close without a counted open shows as a negative count.
    int32_t openTrack(int32_t, int32_t, int32_t, int32_t) override {
        if (openResult >= 0) ++openTracks;
        return openResult;
    }
    int32_t readSectors(int32_t, int32_t drive, int32_t, int32_t lba, int32_t count, void*) override {
        auto& d = drives[drive];
        reads.emplace_back(lba, count);
        if (clock) clock->now += d.msPerBlock;
        // Answers -10 when failReadAt lies in [lba, lba + count): with lba 100 and count 16,
        // failReadAt 100 to 115 fails the read; otherwise the full count is returned.
        return d.failReadAt >= lba && d.failReadAt < lba + count ? -10 : count;
    }
    int32_t closeTrack(int32_t, int32_t, int32_t, int32_t) override {
        --openTracks;
        return 1;
    }

private:
    // Drive of the most recent getDiscInfo call, drive 0 before any.
    int32_t current_ = 0;
};

// A robot whose moves finish after a number of polls, with scripted refusals and failures.
struct FakeRobot : RobotController {
    struct Move {
        int32_t drive, code, set;
    };
    std::vector<Move> moves;
    std::map<int32_t, int32_t> pollsLeft;   // drive -> CheckMoveDisc answers of 2 still to give
    std::map<int32_t, int32_t> result;      // drive -> the answer after that (1 or 4)
    std::map<int32_t, int32_t> refuseCode;  // code -> post answer 0
    int32_t pollsPerMove = 1;
    int32_t accumulator = 0;
    int32_t printingAnswer = 1;
    std::function<void(int32_t drive, int32_t code)> onMoveDone;  // e.g. put a disc in the fake drive
    // The int value of each RobotJobEvent, in call order.
    std::vector<int32_t> jobEvents;

    bool connected() const override { return true; }
    int32_t jobBeginsOrEnds(std::span<const int32_t>, RobotJobEvent what) override {
        jobEvents.push_back(int32_t(what));
        return 1;
    }
    // A refused code returns 0 before anything is recorded. Each accepted post restarts the poll
    // count for that drive. result is set to 1 only when the test scripted none, so a scripted
    // answer lasts across moves.
    int32_t postMoveDisc(int32_t drive, int32_t code, int32_t set, RobotMoveMode) override {
        if (refuseCode.count(code)) return 0;
        moves.push_back({drive, code, set});
        pollsLeft[drive] = pollsPerMove;
        pending_[drive] = code;
        if (!result.count(drive)) result[drive] = 1;
        return 1;
    }
    // With pollsPerMove 1, a post is followed by one check answering 2, then a check answering the
    // result that fires onMoveDone. Erasing the pending entry makes the callback run once per
    // move, and a result of 4 skips it. A drive never posted answers 1.
    int32_t checkMoveDisc(int32_t drive) override {
        if (pollsLeft[drive] > 0) {
            --pollsLeft[drive];
            return 2;
        }
        if (pending_.count(drive)) {
            if (onMoveDone && result[drive] != 4) onMoveDone(drive, pending_[drive]);
            pending_.erase(drive);
        }
        return result.count(drive) ? result[drive] : 1;
    }
    // Goes through postMoveDisc, so refusal by code, polling and the move log apply to print moves
    // as well.
    int32_t postMoveAndPrint(int32_t drive, int32_t set, const std::string&, int32_t) override {
        return postMoveDisc(drive, QOROBO_MOVE_AND_PRINT, set, RobotMoveMode::InJob);
    }
    int32_t checkAccumulator(int32_t) override { return accumulator; }
    int32_t checkPrinting(int32_t) override { return printingAnswer; }
    void options() override {}
    void services(int32_t) override {}
    void movements(int32_t) override {}

private:
    std::map<int32_t, int32_t> pending_;
};

}  // namespace vardo::app::runtest
