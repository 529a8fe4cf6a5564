// One command through the Linux SG_IO ioctl, as the /dev/sr* and /dev/sg* transports send it.
#pragma once
#include <span>

#include "transport/transport.h"

namespace qo {

Completion sgIoExecute(int fd, const Command& command, std::span<uint8_t> data);

// Opens a device node for commands: read/write, else read-only; -1 when neither works.
int openDeviceNode(const std::string& path);

}  // namespace qo
