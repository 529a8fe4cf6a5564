// Saving, changing and restoring one mode page around a piece of work: MODE SENSE(10) for the
// current values, MODE SELECT(10) (falling back to the 6-byte forms) to write them.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "disc/command_port.h"

namespace qo {

class ModePage {
public:
    ModePage(CommandPort& port, uint8_t page) : port_(port), page_(page) {}
    // Reads the page; false when the drive has none or answers nonsense.
    bool read();
    // The result of the last MODE SENSE: a failed command's own, -13 for a nonsense answer.
    int32_t readResult() const { return readResult_; }
    // The page's bytes (page code first), valid after read().
    std::span<uint8_t> bytes();
    // Writes the current bytes back; the command result.
    int32_t write();

private:
    CommandPort& port_;
    uint8_t page_;
    std::vector<uint8_t> buffer_;
    size_t offset_ = 0;
    size_t length_ = 0;
    bool tenByte_ = true;
    int32_t readResult_ = 1;
};

// Changes a page for the lifetime of the guard and puts the saved bytes back afterwards,
// on every way out.
class ModePageGuard {
public:
    ModePageGuard(CommandPort& port, uint8_t page, const std::function<void(std::span<uint8_t>)>& change);
    ~ModePageGuard();
    ModePageGuard(const ModePageGuard&) = delete;
    ModePageGuard& operator=(const ModePageGuard&) = delete;
    bool active() const { return active_; }

private:
    ModePage page_;
    std::vector<uint8_t> saved_;
    bool active_ = false;
};

}  // namespace qo
