// GetQoDrives reads whatever file it is pointed at.
#include <cstddef>
#include <cstdint>
#include <span>

#include "drive_table_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)qosub::scanDriveTable(std::span<const uint8_t>(data, size));
    return 0;
}
