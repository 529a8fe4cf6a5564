/*
 * waitUntilAnswered repeats a caller's probe between pauses until it succeeds, the port reports an
 * abort, or the plan's probes run out. followBackgroundProgress polls REQUEST SENSE while the
 * drive keeps reporting progress. Both read progress through progressIndication, which accepts
 * only fixed sense with SKSV under NO SENSE or NOT READY, and scale it to a percentage of 100.
 */
#include "control/drive_wait.h"

#include <array>

#include "commands/builders.h"

namespace qo {
namespace {

constexpr uint8_t kSenseNoSense = 0x0, kSenseNotReady = 0x2;
constexpr uint8_t kSksv = 0x80;
// Fixed sense data long enough to hold bytes 15-17: additional length of at least 10.
constexpr uint8_t kFixedCurrent = 0x70, kFixedDeferred = 0x71, kAdditionalThroughSks = 10;

// Dividing by 65536 keeps the result below 100: 65535 gives 99, 32768 gives 50.
int32_t percentOf(uint16_t indication) { return int32_t(uint32_t(indication) * 100 / 65536); }

Command requestSense(uint8_t allocation) {
    Command c = makeCommand(Op::RequestSense);
    c.direction = Direction::FromDevice;
    c.cdb[4] = allocation;
    return c;
}

}  // namespace

std::optional<uint16_t> progressIndication(const SenseRecord& sense) {
    // The valid bit is masked off, so 0xF0 matches the current format 0x70.
    const uint8_t format = sense[0] & 0x7F;
    if (format != kFixedCurrent && format != kFixedDeferred) return std::nullopt;
    // An additional length under 10 means bytes 15-17 were not filled.
    if (sense[7] < kAdditionalThroughSks || !(sense[15] & kSksv)) return std::nullopt;
    const uint8_t key = sense[2] & 0x0F;
    if (key != kSenseNoSense && key != kSenseNotReady) return std::nullopt;
    return static_cast<uint16_t>(sense[16] << 8 | sense[17]);
}

int32_t waitUntilAnswered(CommandPort& port, const WaitPlan& plan, const std::function<Reply()>& probe,
                          const ProgressSink& progress) {
    if (port.aborted()) return kWaitAborted;
    if (plan.firstPauseMs) port.pause(plan.firstPauseMs);
    // Returned as it stands when maxProbes is 0 or less.
    int32_t last = -10;
    for (int32_t i = 0; i < plan.maxProbes; ++i) {
        if (port.aborted()) return kWaitAborted;
        if (i > 0) port.pause(plan.intervalMs);
        const Reply r = probe();
        if (r.ok()) return 1;
        last = r.result;
        if (progress)
            if (auto p = progressIndication(r.sense)) progress(percentOf(*p), 100);
    }
    return last;
}

int32_t followBackgroundProgress(CommandPort& port, const WaitPlan& plan, const ProgressSink& progress) {
    for (int32_t i = 0; i < plan.maxProbes; ++i) {
        if (port.aborted()) return kWaitAborted;
        if (i > 0) port.pause(plan.intervalMs);
        SenseRecord sense{};
        const Reply r = port.send(requestSense(static_cast<uint8_t>(sense.size())), sense);
        // A failed REQUEST SENSE and missing progress both end with 1: the background work counts
        // as over.
        if (!r.ok()) return 1;
        const auto p = progressIndication(sense);
        if (!p) return 1;
        if (progress) progress(percentOf(*p), 100);
    }
    return 1;
}

}  // namespace qo
