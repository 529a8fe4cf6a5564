// Small drive operations the program triggers directly: readiness, tray, medium lock, the
// speed of a rewritable disc and the battery of a portable drive.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "disc/command_port.h"
#include "disc/disc_description.h"

namespace qo {

// 17 ready, 71 becoming ready, 70 not ready, 82 medium changed, -10 anything else.
int32_t testDrive(CommandPort& port);
// flags 0x1 eject, 0x2 load, 0x10 start, 0x20 stop; bit 31 asks not to wait (refused by
// class 2101, which is then waited for). -3 when no movement is named.
int32_t moveTray(CommandPort& port, int32_t driveClass, int32_t flags);
int32_t lockTray(CommandPort& port, bool lock);
// The current write speed of an erasable disc in multiples of 176 KB/s (1 for DVD-RW), -20
// when the disc is not erasable or a command fails.
int32_t readSpeedOfRewritable(CommandPort& port, const DiscDescription& disc);

// SET CD SPEED with the same read and write speed (multiples of 1x; kMaximumSpeed or 0 for the
// maximum). Drives with the vendor speed page take 0x40000000 as the maximum with the page's
// bit cleared, and any other speed with it set. Not sent on class 2300.
inline constexpr int32_t kVendorMaximumSpeed = 0x40000000;
// `unknownCommand`, when given, tells whether the drive has no SET CD SPEED at all.
int32_t setDriveSpeed(CommandPort& port, const DriveTraits& drive, int32_t speed, bool* unknownCommand = nullptr);

// The battery page of a portable drive: 16-bit big-endian values whose top bit marks them
// valid. Outputs in order: vendor value, percent remaining, seconds remaining, seconds to full,
// power source, source mask, charging, seconds of charging; -1 where not valid.
std::array<int32_t, 8> parseBatteryPage(std::span<const uint8_t> page, bool vendorDrive);
int32_t batteryStatus(CommandPort& port, bool vendorDrive, std::array<int32_t, 8>& out);

}  // namespace qo
