// The requests the shim answers on one of our descriptors.
#pragma once
#include <cstdint>
#include <span>

#include "shim_table.h"

namespace qohelper::shim {

// -1 with errno set when the request is not ours to answer.
int handleIoctl(OpenDevice& d, unsigned long request, void* arg);

struct CommandOutcome {
    bool transported = false;     // the service answered
    bool timedOut = false;
    uint32_t completion = 0;
    std::array<uint8_t, kSenseSize> sense{};
    uint32_t transferred = 0;
};
CommandOutcome runCommand(OpenDevice& d, std::span<const uint8_t> cdb, Direction dir, std::span<uint8_t> data,
                          uint32_t timeoutMs);

// Block reads of /dev/srN: 2048-byte sectors through READ(10).
long readBlocks(OpenDevice& d, void* buf, size_t count, uint64_t offset);
long writeBlocks(OpenDevice& d, const void* buf, size_t count, uint64_t offset);

}  // namespace qohelper::shim
