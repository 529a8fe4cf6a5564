/*
 * Polls a drive until it holds a disc of the wanted sort. Each ping tests the drive and returns
 * true only for a matching disc. It ejects the disc when the drive has stayed not ready past a
 * limit or when the disc found does not match. Not-ready time is counted in ping intervals, not
 * read from a clock, so ping is expected every kDiscPingMs.
 */
#include "vardo/app/disc_wait.h"

#include "vardo/app/drive_engine.h"
#include "vardo/app/drive_manager.h"

namespace vardo::app {

namespace {
constexpr int32_t kReady = 17;
constexpr int32_t kBlank = 187;
// Longer than this not ready, the tray is opened for the operator.
constexpr int32_t kNotReadyLimitMs = 10000;
}  // namespace

bool discIsWanted(int32_t kind, DiscWanted wanted) {
    switch (wanted) {
        case DiscWanted::Blank: return kind == kBlank;
        // Any described disc that is not blank counts as written; kind 0 is what ping records when
        // the disc could not be described.
        case DiscWanted::Written: return kind != kBlank && kind != 0;
        case DiscWanted::BlankOrAppendable:
            return kind == kBlank || kind == 213 || kind == 216 || kind == 217 || kind == 162 || kind == 248;
    }
    // Reached only for a DiscWanted value outside the enum.
    return false;
}

DiscWait::DiscWait(DriveEngine& engine, int32_t ctx, const DriveRecord& drive, DiscWanted wanted)
    : engine_(engine), ctx_(ctx), drive_(drive), wanted_(wanted) {}

bool DiscWait::ping() {
    // The first answer after a disc change reports the change itself.
    engine_.testDrive(ctx_, drive_.engineDrive);
    if (engine_.testDrive(ctx_, drive_.engineDrive) != kReady) {
        // Each not-ready ping adds one ping interval. After more than kNotReadyLimitMs of them in
        // a row, the tray opens and counting starts again.
        notReadyMs_ += kDiscPingMs;
        if (notReadyMs_ > kNotReadyLimitMs) {
            ejectDrive(engine_, ctx_, drive_);
            notReadyMs_ = 0;
        }
        return false;
    }
    notReadyMs_ = 0;
    const DiscDescription d = describeDisc(engine_, ctx_, drive_, {});
    // An undescribed disc is recorded as kind 0, which none of the three wanted sorts accepts.
    lastKind_ = d.result == 1 ? d.facts.discKind : 0;
    if (d.result == 1 && discIsWanted(lastKind_, wanted_)) return true;
    // A readable disc of the wrong sort, or one that could not be described, goes out and the wait
    // continues.
    ejectDrive(engine_, ctx_, drive_);
    return false;
}

}  // namespace vardo::app
