#include "vardo/app/copy_job.h"

namespace vardo::app {

int readSpeedIndex(uint32_t stored) {
    for (size_t i = 1; i < kReadSpeedChoices.size(); ++i)
        if (kReadSpeedChoices[i].stored == stored) return int(i);
    return 0;
}

}  // namespace vardo::app
