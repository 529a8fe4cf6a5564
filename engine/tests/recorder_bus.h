// A drive service of emulated recorders for the recording tests: one device per entry, each
// holding a fresh blank disc, the engine brought up on it, and the service's tools (command
// log, faults, disc export) at hand.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qo::test {

struct BusDevice {
    std::string vendor;
    std::string product;
    std::string medium = "cdr";  // as `QoHelper disc new` takes it
    bool checksumOnly = false;   // the disc keeps a checksum of what it is sent (benchmarks)
};

class RecorderBus {
public:
    RecorderBus() = default;
    RecorderBus(const RecorderBus&) = delete;
    RecorderBus& operator=(const RecorderBus&) = delete;
    ~RecorderBus();

    // Starts the service and the engine on it; an explanation when that fails.
    std::string start(const std::vector<BusDevice>& devices, uint32_t graceMs = 2000);

    // Runs `QoHelper ARGS` against this service; its exit code, and its output in `out`.
    // Device commands (log, fault, load) need `socket()` in their arguments.
    int helper(const std::string& args, std::string* out = nullptr) const;
    // Device `i`'s command log as the service prints it, one command a line.
    std::string log(size_t i) const;
    // The data session of device `i`'s disc as an ISO image (empty when the export fails).
    std::string exportIso(size_t i) const;
    std::filesystem::path disc(size_t i) const { return dir_ / ("disc" + std::to_string(i) + ".qodisc"); }
    // Waits for the context's operation to leave status 80; its final status.
    int32_t waitForEnd(int32_t ctx) const;

    const std::filesystem::path& dir() const { return dir_; }
    const std::string& socket() const { return socket_; }
    pid_t servicePid() const { return pid_; }
    std::vector<int32_t> recorders;  // engine drive indexes, in device order

private:
    std::filesystem::path dir_;
    std::string socket_;
    pid_t pid_ = -1;
};

std::string slurp(const std::filesystem::path& p);
int shell(const std::string& command);

}  // namespace qo::test
