/*
 * Lists /dev/sr* nodes by the id SCSI_IOCTL_GET_IDLUN returns and runs each command on a handle
 * released afterwards unless the node is claimed. Claims are counted per node: a claim opens a
 * claim handle if none exists and lends it to commands, and the last release closes both handles.
 */
#include "transport/sr_transport.h"

#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <sys/ioctl.h>

#include "transport/sg_io.h"

namespace qo {

SrTransport::SrTransport(std::string devicePrefix, int maxDevices)
    : prefix_(std::move(devicePrefix)), maxDevices_(maxDevices) {}

bool SrTransport::listDevices(std::vector<FoundDevice>& out) {
    out = scanDeviceNodes(prefix_, maxDevices_, [](int fd, FoundDevice& d) {
        struct {
            int devId;
            int hostUniqueId;
        } idlun{};
        if (::ioctl(fd, SCSI_IOCTL_GET_IDLUN, &idlun) < 0) return false;
        // devId holds the adapter in its top byte, the LUN in the second-lowest and the target in
        // the lowest; e.g. 0x01000203 gives adapter 1, LUN 2, target 3.
        d.adapter = static_cast<uint8_t>(idlun.devId >> 24);
        d.target = static_cast<uint8_t>(idlun.devId);
        d.lun = static_cast<uint8_t>(idlun.devId >> 8);
        return true;
    });
    return true;
}

Completion SrTransport::execute(DeviceNode& node, uint32_t, const Command& command, std::span<uint8_t> data) {
    return executeOnNode(node, command, data, true);
}

int32_t SrTransport::claim(DeviceNode& node, uint32_t, bool claim) {
    std::lock_guard lock(node.mutex);
    if (claim) {
        // Linux sends media-change events to udev whatever we do, so the claim only keeps the
        // device open; the count is raised once that worked.
        if (!node.claimHandle) {
            int fd = openDeviceNode(node.path);
            if (fd < 0) return -30;
            node.claimHandle = std::make_shared<FileHandle>(fd);
        }
        // Commands reuse the claim handle, which executeOnNode keeps open while the count is above
        // zero.
        if (!node.deviceHandle) node.deviceHandle = node.claimHandle;
        ++node.claimCount;
        return 1;
    }
    // A release without a claim, or one leaving other claims standing, returns -3; only the last
    // release closes the handles.
    if (node.claimCount == 0) return -3;
    --node.claimCount;
    if (node.claimCount > 0) return -3;
    bool wasOpen = node.deviceHandle != nullptr;
    node.deviceHandle.reset();
    node.claimHandle.reset();
    // 1 only if the command handle was still open; a failed command may already have dropped it.
    return wasOpen ? 1 : -3;
}

std::shared_ptr<Transport> openSrTransport() { return std::make_shared<SrTransport>(); }

}  // namespace qo
