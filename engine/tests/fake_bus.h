// An in-process transport with scripted devices, for the engine's tests: devices answer
// INQUIRY, the capabilities page and GET CONFIGURATION from their description; a test can
// take over any command, or make it hang until released.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transport/transport.h"

namespace qo::test {

struct FakeDevice {
    uint8_t adapter = 0;
    uint8_t target = 0;
    bool atapi = true;
    std::string vendor, product, revision = "1.00";
    uint8_t peripheralType = 5;
    bool answersInquiry = true;
    // The capabilities page from its first byte (0x2A); none: MODE SENSE fails.
    std::optional<std::vector<uint8_t>> capabilitiesPage;
    bool fourByteModeHeader = false;
    std::vector<uint16_t> profiles;
};

// A capabilities page: byte 2 bit 3 reads DVD-ROM, byte 6 bits 5-7 the loading mechanism,
// byte 7 bit 5 R-W in lead-in.
std::vector<uint8_t> capabilitiesPage(bool readsDvd, uint8_t loading, bool rwInLeadIn);

class FakeBus : public Transport {
public:
    explicit FakeBus(std::vector<FakeDevice> devices, uint32_t graceMs = 0, size_t maxEntries = 100);
    ~FakeBus() override;

    int32_t id() const override { return 86; }
    uint32_t graceMs() const override { return grace_; }
    size_t maxEntries() const override { return max_; }
    bool listDevices(std::vector<FoundDevice>& out) override;
    Completion execute(DeviceNode& node, uint32_t address, const Command& command, std::span<uint8_t> data) override;
    int32_t claim(DeviceNode&, uint32_t, bool) override { return 1; }

    // Commands with this operation code go to `script` instead of the device description.
    void script(uint8_t opcode, std::function<Completion(const Command&, std::span<uint8_t>)> f);
    // Commands with this operation code block until release() (or the bus is destroyed).
    void hang(uint8_t opcode);
    void release();
    // How many commands are inside execute() right now.
    int running() const;
    bool failList = false;

private:
    Completion answer(const FakeDevice& d, const Command& c, std::span<uint8_t> data);
    std::vector<FakeDevice> devices_;
    uint32_t grace_;
    size_t max_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool releasedFlag_ = false;
    int running_ = 0;
    std::optional<uint8_t> hangOpcode_;
    std::vector<std::pair<uint8_t, std::function<Completion(const Command&, std::span<uint8_t>)>>> scripts_;
};

// Check condition with a sense key, ASC and ASCQ.
Completion checkCondition(uint8_t key, uint8_t asc, uint8_t ascq);

}  // namespace qo::test
