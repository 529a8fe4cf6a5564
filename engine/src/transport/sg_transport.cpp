#include "transport/sg_transport.h"

#include <scsi/sg.h>
#include <sys/ioctl.h>

#include "transport/adapter_order.h"
#include "transport/sg_io.h"

namespace qo {

SgTransport::SgTransport(std::string devicePrefix, int maxDevices)
    : prefix_(std::move(devicePrefix)), maxDevices_(maxDevices) {}

bool SgTransport::listDevices(std::vector<FoundDevice>& out) {
    std::vector<FoundDevice> devices;
    for (int n = 0; n < maxDevices_; ++n) {
        std::string path = prefix_ + std::to_string(n);
        FileHandle fd(openDeviceNode(path));
        if (fd.fd() < 0) continue;
        sg_scsi_id id{};
        if (::ioctl(fd.fd(), SG_GET_SCSI_ID, &id) < 0 || id.lun != 0) continue;
        FoundDevice d;
        d.adapter = static_cast<uint8_t>(id.host_no);
        d.target = static_cast<uint8_t>(id.scsi_id);
        d.lun = 0;
        d.busType = busTypeOfHost(id.host_no);
        d.path = path;
        devices.push_back(std::move(d));
    }
    out = orderByAdapter(std::move(devices));
    return true;
}

Completion SgTransport::execute(DeviceNode& node, uint32_t, const Command& command, std::span<uint8_t> data) {
    std::shared_ptr<FileHandle> handle;
    {
        std::lock_guard lock(node.mutex);
        if (!node.deviceHandle) {
            int fd = openDeviceNode(node.path);
            if (fd < 0) return Completion{Completion::Status::CannotOpen};
            node.deviceHandle = std::make_shared<FileHandle>(fd);
        }
        handle = node.deviceHandle;
    }
    Completion c = sgIoExecute(handle->fd(), command, data);
    if (c.status == Completion::Status::Failed) {
        std::lock_guard lock(node.mutex);
        if (node.deviceHandle == handle) node.deviceHandle.reset();
    }
    return c;
}

std::shared_ptr<Transport> openSgTransport() { return std::make_shared<SgTransport>(); }

}  // namespace qo
