// An emulated device on the bus: address, identity, command log, injected faults and the
// timing model, with the command handling left to the optical and tape kinds.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "qohelper_protocol.h"
#include "sense.h"

namespace qohelper {

struct DeviceIdentity {
    std::string vendor = "VARDO";
    std::string product = "EMULATED DRIVE";
    std::string revision = "1.00";
};

struct DeviceConfig {
    uint8_t adapter = 0;
    uint8_t target = 0;
    bool atapi = true;
    DeviceIdentity identity;
    bool readsDvd = false;
    bool writesCd = false;
    bool writesDvd = false;
    int speed = 0;              // maximum read speed as a multiple of 1x; 0 = kind's default
    double timeScale = 0;       // 0 = unthrottled, 1 = real time
    int spinUpCommands = 1;     // commands answered "becoming ready" after a disc goes in
    bool tocBcd = false;        // full TOC in BCD, as some older drives answer
    bool checksumSectors = false;  // the disc keeps a checksum of its sectors, not the sectors (benchmarks)
    int battery = -1;           // charge of a portable drive's battery in percent; -1: none
};

// One command as the device sees it.
struct CommandIo {
    std::span<const uint8_t> cdb;
    std::span<const uint8_t> dataOut;
    uint32_t allocation = 0;    // room for data from the device
    std::vector<uint8_t> dataIn;
    uint64_t host = 0;          // the process that sent the command (0: unnamed)
};

enum class Outcome { Good, CheckCondition, Hang, Gone };

struct CommandResult {
    Outcome outcome = Outcome::Good;
    Sense sense;
};

struct LogEntry {
    std::vector<uint8_t> cdb;
    Outcome outcome = Outcome::Good;
    Sense sense;
};

// Faults set by tests and operators; each applies until cleared or used up.
struct Faults {
    std::set<int32_t> mediumErrors;  // reads covering these addresses fail 3/11/00
    int notReadyCommands = 0;        // the next N commands answer 2/04/01
    int hangOpcode = -1;             // the next command with this opcode never completes
    bool gone = false;               // the unit no longer answers at all
    bool opcFailure = false;         // power calibration fails (3/73/03) until cleared
    bool underrun = false;           // the next WRITE finds the drive's buffer run dry
};

class Device {
public:
    explicit Device(DeviceConfig config) : config_(std::move(config)) {}
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    CommandResult execute(CommandIo& io);

    const DeviceConfig& config() const { return config_; }
    virtual uint8_t peripheralType() const = 0;
    // Operator actions; false with a reason when refused.
    virtual bool load(const std::string& discPath, std::string* error) = 0;
    virtual bool eject(std::string* error) = 0;
    // Writes what the medium holds back to its file (on stop).
    virtual bool flush(std::string* error) = 0;
    // The host that sent commands went away without a word (killed, or its bus reset): the
    // device forgets what only that host's presence kept.
    virtual void hostGone(uint64_t /*host*/) {}

    // "medium-error=LBA", "not-ready=N", "hang=OPCODE", "gone", "opc-failure", "underrun", "clear".
    bool injectFault(std::string_view fault, std::string* error);
    std::vector<LogEntry> log() const;
    // The command table's name of an operation code ("" when the device has none).
    virtual std::string_view commandName(uint8_t opcode) const = 0;
    bool isGone() const;

protected:
    virtual CommandResult dispatch(CommandIo& io) = 0;
    // Reads that touch a faulty address fail there (checked by the read handlers).
    std::optional<int32_t> mediumErrorIn(int32_t lba, int32_t count) const;
    // Sleeps as long as moving `sectors` at `sectorsPerSecond` takes, scaled.
    void pace(int64_t sectors, double sectorsPerSecond) const;
    Faults& faults() { return faults_; }

    mutable std::mutex mutex_;  // one command at a time per device
    DeviceConfig config_;
    uint64_t host_ = 0;         // who sent the command being handled

private:
    Faults faults_;
    std::deque<LogEntry> log_;
};

// Parses and writes the 36+ bytes of standard INQUIRY data.
std::vector<uint8_t> standardInquiry(const DeviceConfig& c, uint8_t peripheralType);

}  // namespace qohelper
