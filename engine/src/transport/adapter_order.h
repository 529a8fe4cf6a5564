// Drive-list order for transports that find devices one by one: by adapter, each adapter's
// entry first, then its devices by target and LUN.
#pragma once
#include <string>
#include <vector>

#include "transport/transport.h"

namespace qo {

// `devices` holds devices only; the adapter entries are made here. Devices that compare
// equal keep the order in which they were found.
std::vector<FoundDevice> orderByAdapter(std::vector<FoundDevice> devices);

// ATAPI or SCSI for a Linux SCSI host, from the name of its driver in sysfs; SCSI when the
// host is not described there.
int32_t busTypeOfHost(int host, const std::string& sysfsRoot = "/sys");

}  // namespace qo
