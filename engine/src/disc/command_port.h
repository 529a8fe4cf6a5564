// How disc analysis and reading reach a drive: one command at a time, with its data and, on
// failure, the sense record. The engine's port goes through the executor; tests script it.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include <vardo/base/sense_conditions.h>

#include "commands/command.h"

namespace qo {

namespace condition = vardo::condition;

struct Reply {
    int32_t result = 1;
    SenseRecord sense{};
    uint32_t transferred = 0;

    bool ok() const { return result == 1; }
    uint8_t senseKey() const { return sense[2] & 0x0F; }
    bool senseIs(vardo::SenseCondition c) const {
        return result == -10 && senseKey() == c.key && sense[12] == c.asc && sense[13] == c.ascq;
    }
};

class CommandPort {
public:
    virtual ~CommandPort() = default;
    virtual Reply send(const Command& command, std::span<uint8_t> data) = 0;
    // True once the operation that owns this port was asked to stop; long waits test it.
    virtual bool aborted() const { return false; }
    // Pauses between polls; a test port returns at once.
    virtual void pause(uint32_t milliseconds);
};

// What the analysis needs to know about a drive, taken from its drive list entry.
struct DriveTraits {
    int32_t driveClass = 0;
    bool writesCdR = false;
    bool writesCdRw = false;
    bool writesDdcd = false;
    bool readsDvdRom = false;
    bool typeBit12 = false;
    bool readsCdText = false;
    uint8_t readCommand = 0xBE;
    bool vendorSpeedPage = false;  // Flags bit 4: speeds go with a bit of vendor page 0x30
    std::string vendor;  // INQUIRY vendor field, blanks trimmed
};

}  // namespace qo
