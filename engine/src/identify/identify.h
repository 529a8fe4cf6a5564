// Identification of one device against the drive support table, and the abilities a drive
// outside the table gets from its capabilities mode page.
#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "commands/command.h"
#include "frame/drive_entry.h"
#include "identify/drive_table.h"

namespace qo {

// Sends one command to the device being identified: the executor's result, and the bytes
// moved in `transferred`.
using CommandRunner = std::function<int32_t(const Command&, std::span<uint8_t>, uint32_t* transferred)>;

// The device answered neither the table nor the capabilities page.
inline constexpr int32_t kIdentifyNoAnswer = 69;

// Fills the entry from the matching row, or from the capabilities page. Needs the entry's
// inquiry and busType set. Returns 1 or kIdentifyNoAnswer.
int32_t identifyDevice(const DriveTable& table, DriveEntry& entry, const CommandRunner& run);

// What enumeration gives a device that identification could not place.
void applyUnidentifiedDefaults(DriveEntry& entry);

// Copies a row's zero-terminated speed list (which may fill all its slots) into an entry's.
template <size_t N>
void copySpeedList(const std::array<int32_t, N>& from, SpeedList& to) {
    static_assert(N < kSpeedListSlots);
    to.fill(0);
    for (size_t i = 0; i < N && from[i] != 0; ++i) to[i] = from[i];
}

}  // namespace qo
