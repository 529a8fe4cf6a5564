// The pump the long-running services call between blocks so that windows stay responsive.
#pragma once

namespace qosub {

void pumpEvents();
void sleepMilliseconds(int milliseconds);

}  // namespace qosub
