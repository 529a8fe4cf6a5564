// The recorders' work at the edges of a round: readying every active recorder with a usable
// disc (through the robot or the operator), putting the discs away afterwards, and
// reloading the trays after a test pass.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "vardo/app/run_support.h"

namespace vardo::app {

class DriveEngine;
class Prompter;
class RobotController;
struct DriveRecord;
struct JobRecord;
struct JobRun;

// Round states of a recorder (`roundState`).
inline constexpr int32_t kRoundWaiting = 0;       // + 1000 a second while not ready
inline constexpr int32_t kRoundReady = -1;        // to be analysed
inline constexpr int32_t kRoundUsable = -2;
inline constexpr int32_t kRoundRefused = 60000;   // and above: reload

struct RoundOptions {
    int32_t closeTraysAfterSeconds = 0;  // 0: the operator closes them
    std::string osjList;                 // CR LF lines of allowed disc maker codes; empty: any
    int32_t roundEndTrays = 1;           // 0 none, 1 every recorder, 2 those with a good disc
    bool robotHasPrinter = false;
    bool fromStarter = false;            // one drive is both source and recorder in the starter
    bool streamJob = false;
};

struct RoundServices {
    DriveEngine& engine;
    RecorderEngine& extra;
    RobotController* robot;  // null without a robot
    RunClock& clock;
    Prompter& prompter;
    Beeper& beeper;
    // The runner's disc prompt: 1 the wanted disc is in, 2 cancelled.
    std::function<int32_t(int32_t drive, const std::string& prompt, int32_t wanted)> askForDisc;
};

// Results of prepare(): 0 all ready, 1000 call again in a second, -1 stopped, -2 robot failed.
inline constexpr int32_t kRoundCallAgain = 1000;
inline constexpr int32_t kRoundStopped = -1;
inline constexpr int32_t kRoundRobotFailed = -2;

class RecorderRounds {
public:
    RecorderRounds(JobRecord& job, JobRun& run, std::span<DriveRecord> drives, RoundServices services,
                   RoundOptions options, int32_t engineContext);

    int32_t prepare();
    // 0 done, -1 a robot move failed or was refused, else milliseconds to wait before calling again.
    int32_t finish();
    void reloadAfterTest();

    bool holdsPrinter() const { return printerHeld_; }
    // The discs the last finish() sent to the printer or its accumulator, counted once.
    int32_t takeDiscsSentToPrinter() { return std::exchange(sentForPrinting_, 0); }

private:
    DriveRecord& recorder(int32_t i);
    bool robotManaged(const DriveRecord& d) const;
    bool stopped() const;
    bool waitForMove(DriveRecord& d, bool clearStatus);
    bool testReady(const DriveRecord& d);
    void analyse(DriveRecord& d, bool first);
    int32_t firstCall();
    int32_t reload(DriveRecord& d);
    void openTray(const DriveRecord& d);

    JobRecord& job_;
    JobRun& run_;
    std::span<DriveRecord> drives_;
    RoundServices s_;
    RoundOptions options_;
    int32_t ctx_;
    int64_t referenceUsed_ = -1;  // used sectors of the first recorder's disc on the first disc
    bool printerHeld_ = false;
    bool sentToPrinter_ = false;
    int32_t sentForPrinting_ = 0;
};

struct DiscFacts;

// What a round makes of the disc found in a recorder.
struct DiscVerdict {
    bool usable = false;
    std::string_view status;
};
// `describeResult` is the disc description's result (1: analysed); `referenceUsed` the used
// sectors of the first recorder's disc (-1 not known yet).
DiscVerdict judgeDisc(const JobRecord& job, const DiscFacts& facts, int32_t describeResult, int64_t referenceUsed,
                      const std::string& osjList);

// "MMSSFF" of a lead-in start (minutes << 16 | seconds << 8 | frames).
std::string discMakerCode(int32_t leadInStart);
// Media codes of the DVD family and of DDCD, and the job's write method for a medium.
bool isDvdMedium(int32_t medium);
bool isDdcdMedium(int32_t medium);
int32_t writeMethodFor(const JobRecord& job, int32_t medium);
bool osjAllowed(const std::string& osjList, int32_t leadInStart);

}  // namespace vardo::app
