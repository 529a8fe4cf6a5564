#include "transport/adapter_order.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <tuple>

namespace qo {

std::vector<FoundDevice> orderByAdapter(std::vector<FoundDevice> devices) {
    std::stable_sort(devices.begin(), devices.end(), [](const FoundDevice& a, const FoundDevice& b) {
        return std::tie(a.adapter, a.target, a.lun) < std::tie(b.adapter, b.target, b.lun);
    });
    std::vector<FoundDevice> out;
    out.reserve(devices.size() * 2);
    for (size_t i = 0; i < devices.size(); ++i) {
        if (i == 0 || devices[i].adapter != devices[i - 1].adapter) {
            FoundDevice adapter;
            adapter.isAdapter = true;
            adapter.adapter = devices[i].adapter;
            adapter.busType = devices[i].busType;
            out.push_back(adapter);
        }
        out.push_back(std::move(devices[i]));
    }
    return out;
}

int32_t busTypeOfHost(int host, const std::string& sysfsRoot) {
    // Plain open/read rather than a stream: a preloaded shim that shows emulated hosts
    // answers through these calls.
    std::string path = sysfsRoot + "/class/scsi_host/host" + std::to_string(host) + "/proc_name";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kBusScsi;
    char buf[64];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return kBusScsi;
    std::string name(buf, static_cast<size_t>(n));
    // libata and the old IDE layer carry ATAPI devices; every other host driver is SCSI.
    for (std::string_view p : {"ahci", "ata_", "pata_", "sata_", "ide", "libata"})
        if (name.rfind(p, 0) == 0) return kBusAtapi;
    return kBusScsi;
}

}  // namespace qo
