// Transport 86: SG_IO on the CD-ROM block devices /dev/sr*. A device is opened for one
// command at a time unless it is claimed, so that other programs can use it in between.
#pragma once
#include "transport/transport.h"

namespace qo {

class SrTransport final : public Transport {
public:
    explicit SrTransport(std::string devicePrefix = "/dev/sr", int maxDevices = 32);
    int32_t id() const override { return kTransportSr; }
    uint32_t graceMs() const override { return 2000; }
    size_t maxEntries() const override { return kMaxDriveListEntries; }
    bool listDevices(std::vector<FoundDevice>& out) override;
    Completion execute(DeviceNode& node, uint32_t address, const Command& command, std::span<uint8_t> data) override;
    int32_t claim(DeviceNode& node, uint32_t address, bool claim) override;

private:
    std::string prefix_;
    int maxDevices_;
};

}  // namespace qo
