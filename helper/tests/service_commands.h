// Commands sent to the in-process drive service as a host adapter would send them, and what
// came back: status, sense and data.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qohelper.h"

namespace qohelper::test {

struct Reply {
    uint32_t status = 0;
    uint8_t key = 0, asc = 0, ascq = 0;
    int32_t info = 0;
    std::array<uint8_t, 18> senseBytes{};
    std::vector<uint8_t> data;
    bool hung = false;
    // "K/AS/AQ" of a failed command, "" of a good one.
    std::string sense() const;
};

// Data goes to the device when `out` holds any, else `alloc` bytes come from it; `host`
// names the sending process.
Reply send(Service& s, uint8_t adapter, uint8_t target, std::vector<uint8_t> cdb, uint32_t alloc = 0,
           std::vector<uint8_t> out = {}, uint64_t host = 0);

// An operator's action on a device (load, eject, fault, ...); false when refused.
bool control(Service& s, uint8_t adapter, uint8_t target, ControlAction action, const std::string& argument = {});

}  // namespace qohelper::test
