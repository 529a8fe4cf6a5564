// Speeds of a job: the real write speed of a recorder for a medium, the read-speed test of a
// copy source, the time estimate of a job, and the words for a drive error.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "vardo/app/run_support.h"
#include "vardo/app/settings.h"  // kSpeedMax

namespace vardo::app {

class DriveEngine;
class Prompter;
struct DriveRecord;

// From the drive's list for the medium (ascending, ended by 0) and the medium's own limit
// (0 none). An empty list leaves the wanted speed as it is.
int32_t resolveSpeed(std::span<const int32_t> list, int32_t mediumLimit, int32_t wanted);
int32_t resolveSpeed(DriveEngine& engine, RecorderEngine& extra, int32_t ctx, int32_t engineDrive, int32_t medium,
                     int32_t wanted);

struct EstimateInput {
    bool dvd = false;
    int64_t jobSize = 0;  // sectors
    int32_t speed = 1;
    int32_t sourceTracks = 1;
    int32_t action = 2;
    int32_t copies = 1;
    int32_t recorders = 1;
};
int32_t estimateSeconds(const EstimateInput& in);

// The text of a drive error -10 from the failed command block and sense data.
std::string senseText(std::span<const uint8_t> cdb, std::span<const uint8_t> sense, int32_t senseClass,
                      bool fullReport);
std::string senseText(RecorderEngine& engine, int32_t ctx, int32_t engineDrive, bool fullReport);

// Measured read speed (multiples of 1x) -> the highest write speed that reading can feed.
int32_t readSpeedCeiling(double measured);
// The last entry of an ascending speed list (ended by 0) not above `ceiling`, else 0.
int32_t fastestNotAbove(std::span<const int32_t> list, int32_t ceiling);

struct ReadTestResult {
    int32_t speed = 0;       // the recorder's write speed, 0 none fits, -1 read error, -2 stopped
    double measured = 0.0;   // after the same-bus reduction
};
// Reads the source's first track (the second on a mixed-mode disc) over `sectors`, in an
// engine context of its own; `stopped` is asked between blocks. Read errors are told.
ReadTestResult measureReadSpeed(DriveEngine& engine, RecorderEngine& extra, RunClock& clock, ProgressSink& progress,
                                Prompter& prompter, const DriveRecord& source, const DriveRecord& recorder,
                                int32_t sectors, const std::function<bool()>& stopped);

}  // namespace vardo::app
