// The reply of a command that ended in CHECK CONDITION with the given sense, for scripted ports
// (the bus-level form of the same is qo::test::checkCondition of fake_bus.h).
#pragma once
#include "disc/command_port.h"

namespace qo::test {

inline Reply failedWith(uint8_t key, uint8_t asc, uint8_t ascq) {
    Reply r;
    r.result = -10;
    r.sense[2] = key;
    r.sense[12] = asc;
    r.sense[13] = ascq;
    return r;
}

}  // namespace qo::test
