// Picks each recorder's command family from its class and medium: the standard MMC path
// (with the class traits table), the 2100 vendor family, class 2300, the DVD recorders, and
// class 1700's joint flush. One maker per operation, so that recorders that act together
// share their meeting point.
#pragma once
#include <memory>

#include "record/classes/joint_flush.h"

namespace qo::record {

class RecorderMaker {
public:
    explicit RecorderMaker(int32_t speed) : speed_(speed) {}
    // `formattedNow`: the operation formatted the drive's disc just before (class 3500).
    std::unique_ptr<Recorder> make(CommandPort& port, int32_t drive, const RecorderTraits& traits,
                                   bool formattedNow = false);

private:
    int32_t speed_;
    std::shared_ptr<JointFlush> joint_ = std::make_shared<JointFlush>();
};

// The drive's current profile (GET CONFIGURATION); 0 when it cannot say.
int currentProfile(CommandPort& port);

}  // namespace qo::record
