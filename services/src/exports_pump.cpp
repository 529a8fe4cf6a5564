// GoEvents, MySleep and the installable pump behind them.
#include <atomic>
#include <chrono>
#include <thread>

#include "event_pump.h"
#include "qosub.h"

namespace qosub {
namespace {

// The pump is atomic, so installing and pumping may happen on different threads. A null pump makes
// pumpEvents do nothing.
std::atomic<QoSubEventPump>& installedPump() {
    static std::atomic<QoSubEventPump> pump{nullptr};
    return pump;
}

}  // namespace

void pumpEvents() {
    if (auto pump = installedPump().load()) pump();
}

void sleepMilliseconds(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace qosub

// exchange returns the previous pump, so a caller can put it back.
QoSubEventPump QoSub_SetEventPump(QoSubEventPump pump) { return qosub::installedPump().exchange(pump); }

int32_t GoEvents(int32_t milliseconds) {
    qosub::pumpEvents();
    // Events are pumped once at once, then after each 100 ms sleep, so the time rounds up: 250 ms
    // gives three sleeps, 300 ms in all.
    for (int32_t left = milliseconds; left > 0; left -= 100) {
        qosub::sleepMilliseconds(100);
        qosub::pumpEvents();
    }
    return 1;
}

int32_t MySleep(int32_t milliseconds) {
    qosub::sleepMilliseconds(milliseconds);
    return 1;
}
