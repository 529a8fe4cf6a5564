// Waiting for a drive that took a long command with the immediate bit: the probe is sent
// until the drive answers, between pauses, and an abort ends the wait.
#pragma once
#include <cstdint>
#include <functional>

#include "disc/command_port.h"

namespace qo {

inline constexpr int32_t kWaitAborted = 81;

struct WaitPlan {
    uint32_t firstPauseMs = 0;  // before the first probe
    uint32_t intervalMs = 2000;
    int32_t maxProbes = 1;
};

// 1 once the probe succeeds; kWaitAborted when the operation is aborted first; the last
// probe's result when the drive never answered within the plan.
int32_t waitUntilAnswered(CommandPort& port, const WaitPlan& plan, const std::function<Reply()>& probe);

}  // namespace qo
