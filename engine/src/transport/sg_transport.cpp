/*
 * Lists /dev/sg* nodes by the host, target and LUN that SG_GET_SCSI_ID reports and runs commands
 * through the shared SG_IO path.
 */
#include "transport/sg_transport.h"

#include <scsi/sg.h>
#include <sys/ioctl.h>

#include "transport/sg_io.h"

namespace qo {

SgTransport::SgTransport(std::string devicePrefix, int maxDevices)
    : prefix_(std::move(devicePrefix)), maxDevices_(maxDevices) {}

bool SgTransport::listDevices(std::vector<FoundDevice>& out) {
    out = scanDeviceNodes(prefix_, maxDevices_, [](int fd, FoundDevice& d) {
        sg_scsi_id id{};
        // Nodes on a nonzero LUN are skipped, as are nodes whose ioctl fails.
        if (::ioctl(fd, SG_GET_SCSI_ID, &id) < 0 || id.lun != 0) return false;
        d.adapter = static_cast<uint8_t>(id.host_no);
        d.target = static_cast<uint8_t>(id.scsi_id);
        d.lun = 0;
        return true;
    });
    // Always true: a scan that finds nothing gives an empty list.
    return true;
}

Completion SgTransport::execute(DeviceNode& node, uint32_t, const Command& command, std::span<uint8_t> data) {
    // Nothing claims on this transport, so the device stays open between commands.
    return executeOnNode(node, command, data, false);
}

std::shared_ptr<Transport> openSgTransport() { return std::make_shared<SgTransport>(); }

}  // namespace qo
