// One command through the Linux SG_IO ioctl, as the /dev/sr* and /dev/sg* transports send it.
#pragma once
#include <functional>
#include <span>
#include <vector>

#include "transport/transport.h"

namespace qo {

Completion sgIoExecute(int fd, const Command& command, std::span<uint8_t> data);

// Opens a device node for commands: read/write, else read-only; -1 when neither works.
int openDeviceNode(const std::string& path);

// Every node PREFIX0 .. PREFIX(count-1) that opens and that `identify` places on the bus,
// in adapter order.
using IdentifyNode = std::function<bool(int fd, FoundDevice& device)>;
std::vector<FoundDevice> scanDeviceNodes(const std::string& prefix, int count, const IdentifyNode& identify);

// One command on the node's handle, opened when it has none. A failed or timed-out handle
// is dropped so that the next command reopens the device; with `releaseUnclaimed` an
// unclaimed handle is dropped too, leaving the device free for other programs in between.
Completion executeOnNode(DeviceNode& node, const Command& command, std::span<uint8_t> data, bool releaseUnclaimed);

}  // namespace qo
