// The three ways to a device (helper service, SG_IO on /dev/sr*, SG_IO on /dev/sg*) behind
// one interface, so that the executor and the enumeration do not care which one is open.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/command.h"

namespace qo {

// Transport numbers as Qo_Init reports them.
inline constexpr int32_t kTransportHelper = 2;
inline constexpr int32_t kTransportSg = 3;
inline constexpr int32_t kTransportSr = 86;

inline constexpr int32_t kBusAtapi = 25;
inline constexpr int32_t kBusScsi = 26;

// An open file descriptor; closed when the last holder lets go, so that a command still in
// flight keeps its descriptor even after the drive's handle was dropped.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// What a transport keeps per device across commands. Shared by every copy of the drive list
// that names the device, so a rescan never pulls it from under a running command.
struct DeviceNode {
    std::string path;  // device node for the SG_IO transports; empty for the helper
    std::mutex mutex;
    int32_t claimCount = 0;
    std::shared_ptr<FileHandle> deviceHandle;  // kept open between commands while claimed
    std::shared_ptr<FileHandle> claimHandle;
};

// One adapter or device as a transport finds it.
struct FoundDevice {
    bool isAdapter = false;
    int32_t busType = kBusScsi;
    uint8_t adapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    std::string path;
};

struct Completion {
    enum class Status { Good, CheckCondition, TimedOut, Failed, CannotOpen };
    Status status = Status::Failed;
    bool hasSense = false;
    SenseRecord sense{};
    uint32_t transferred = 0;  // bytes the device moved
};

// The most entries (adapters and devices) a drive list holds, on any transport.
inline constexpr size_t kMaxDriveListEntries = 100;

class Transport {
public:
    virtual ~Transport() = default;
    virtual int32_t id() const = 0;
    // Added to a command's own time-out while the executor waits for its completion.
    virtual uint32_t graceMs() const = 0;
    // At most this many entries (adapters and devices) go into the drive list.
    virtual size_t maxEntries() const = 0;
    virtual uint32_t inquiryTimeoutMs() const { return 40000; }
    // True when execute() itself returns by the command's time-out plus the grace time; the
    // executor then calls it directly instead of waiting on a thread of its own.
    virtual bool boundsItsWait() const { return false; }
    // Adapters and devices in list order; false when the transport cannot list (-8).
    virtual bool listDevices(std::vector<FoundDevice>& out) = 0;
    // Runs one command synchronously. `data` is the executor's own buffer of the command's
    // full length. May block past the time-out: the executor stops waiting on its own.
    virtual Completion execute(DeviceNode& node, uint32_t address, const Command& command,
                               std::span<uint8_t> data) = 0;
    // The transport's part of a claim or release: 1, or -3, -8, -30, -31.
    virtual int32_t claim(DeviceNode& node, uint32_t address, bool claim) = 0;
};

// Address fields, packed as adapter << 24 | target << 16 | LUN << 8 | letter.
inline uint8_t addressAdapter(uint32_t a) { return static_cast<uint8_t>(a >> 24); }
inline uint8_t addressTarget(uint32_t a) { return static_cast<uint8_t>(a >> 16); }
inline uint8_t addressLun(uint32_t a) { return static_cast<uint8_t>(a >> 8); }
inline uint32_t packAddress(uint8_t adapter, uint8_t target, uint8_t lun, char letter = ' ') {
    return uint32_t(adapter) << 24 | uint32_t(target) << 16 | uint32_t(lun) << 8 | uint8_t(letter);
}

// The helper service's completion status put into a sense record that has no sense key.
void markServiceStatus(uint32_t completionStatus, SenseRecord& sense);

// The transports Qo_Init can open. Null when the transport is not available.
std::shared_ptr<Transport> openHelperTransport(const std::string& socketPath, uint32_t graceMs);
std::shared_ptr<Transport> openSrTransport();
std::shared_ptr<Transport> openSgTransport();

}  // namespace qo
