// Qo_ScanDrives: the transport's adapters and devices become a drive list, each device
// asked for its INQUIRY data and identified against the drive support table.
#pragma once
#include <memory>

#include "frame/drive_entry.h"
#include "identify/drive_table.h"
#include "transport/transport.h"

namespace qo {

// The drive count, or -8 when the transport cannot list its devices.
int32_t enumerateDrives(const std::shared_ptr<Transport>& transport, const DriveTable& table,
                        std::shared_ptr<const DriveList>& out);

}  // namespace qo
