// Transport 3: SG_IO on the generic SCSI devices /dev/sg*, addressed by host, target and LUN
// as SG_GET_SCSI_ID reports them. Every device type on the bus is listed, LUN 0 only.
#pragma once
#include "transport/transport.h"

namespace qo {

class SgTransport final : public Transport {
public:
    explicit SgTransport(std::string devicePrefix = "/dev/sg", int maxDevices = 64);
    int32_t id() const override { return kTransportSg; }
    uint32_t graceMs() const override { return 0; }
    size_t maxEntries() const override { return kMaxDriveListEntries; }
    uint32_t inquiryTimeoutMs() const override { return 3000; }
    bool listDevices(std::vector<FoundDevice>& out) override;
    Completion execute(DeviceNode& node, uint32_t address, const Command& command, std::span<uint8_t> data) override;
    // No claims on this transport (-3), as with the layer it stands in for.
    int32_t claim(DeviceNode&, uint32_t, bool) override { return -3; }

private:
    std::string prefix_;
    int maxDevices_;
};

}  // namespace qo
