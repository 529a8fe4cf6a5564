// Waiting for a drive that took a long command with the immediate bit: the probe is sent
// until the drive answers, between pauses, and an abort ends the wait. Meanwhile the drive's
// own progress indication, when it gives one, is handed on.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include "disc/command_port.h"

namespace qo {

inline constexpr int32_t kWaitAborted = 81;

// Progress of a long operation on one drive: blocks done out of a total.
using ProgressSink = std::function<void(int32_t done, int32_t total)>;

struct WaitPlan {
    uint32_t firstPauseMs = 0;  // before the first probe
    uint32_t intervalMs = 2000;
    int32_t maxProbes = 1;
};

// The progress indication of fixed sense data (sense-key specific bytes 16-17 with SKSV
// set), 0..65535 of the whole. Only NO SENSE and NOT READY carry one: under other keys the
// same bytes point at a field in error.
std::optional<uint16_t> progressIndication(const SenseRecord& sense);

// 1 once the probe succeeds; kWaitAborted when the operation is aborted first; the last
// probe's result when the drive never answered within the plan. A busy probe whose sense
// carries a progress indication reports it as a percentage (below 100: the drive is done
// only when it answers).
int32_t waitUntilAnswered(CommandPort& port, const WaitPlan& plan, const std::function<Reply()>& probe,
                          const ProgressSink& progress = {});

// A drive that is ready again may go on formatting in the background and tell its progress
// to REQUEST SENSE. Follows it while it does: 1 once the drive stops reporting progress or
// the plan runs out (the disc can be used meanwhile), kWaitAborted on abort.
int32_t followBackgroundProgress(CommandPort& port, const WaitPlan& plan, const ProgressSink& progress);

}  // namespace qo
