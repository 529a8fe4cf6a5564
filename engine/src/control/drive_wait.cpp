#include "control/drive_wait.h"

namespace qo {

int32_t waitUntilAnswered(CommandPort& port, const WaitPlan& plan, const std::function<Reply()>& probe) {
    if (port.aborted()) return kWaitAborted;
    if (plan.firstPauseMs) port.pause(plan.firstPauseMs);
    int32_t last = -10;
    for (int32_t i = 0; i < plan.maxProbes; ++i) {
        if (port.aborted()) return kWaitAborted;
        if (i > 0) port.pause(plan.intervalMs);
        const Reply r = probe();
        if (r.ok()) return 1;
        last = r.result;
    }
    return last;
}

}  // namespace qo
