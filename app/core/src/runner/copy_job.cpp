/*
 * Holds helpers for copy jobs: the read-speed choice index, the shared-ATAPI-bus test, and the
 * temporary image's size.
 */
#include "vardo/app/copy_job.h"

#include "vardo/app/drive_manager.h"

namespace vardo::app {

int readSpeedIndex(uint32_t stored) {
    for (size_t i = 1; i < kReadSpeedChoices.size(); ++i)
        if (kReadSpeedChoices[i].stored == stored) return int(i);
    return 0;
}

bool sharesAtapiBus(const DriveRecord& reader, const DriveRecord& firstRecorder) {
    return reader.bus == kBusAtapi && reader.hostAdapter == firstRecorder.hostAdapter;
}

// For 1000 sectors: (2,352,000 + 1023) / 1024 = 2297 KB rounded up, plus 32000 gives 34297.
int64_t copyImageNeedKB(int64_t sectors) {
    constexpr int64_t kRawSector = 2352, kReserveKB = 32000;
    return (sectors * kRawSector + 1023) / 1024 + kReserveKB;
}

}  // namespace vardo::app
