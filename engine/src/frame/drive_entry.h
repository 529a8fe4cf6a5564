// The engine's record of one host adapter or device, and the drive list that holds them.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/transport.h"

namespace qo {

// Capability flags of a device, in record order.
enum Capability : size_t {
    kCapReadCd,
    kCapWriteCdR,
    kCapWriteCdRw,
    kCapUnused,
    kCapWriteDdcdR,
    kCapWriteDdcdRw,
    kCapReadDvdRom,
    kCapWriteDvdR,
    kCapWriteDvdRw,
    kCapTypeBit11,
    kCapTypeBit12,
    kCapWriteDvdRam,
    kCapabilityCount
};

inline constexpr size_t kSpeedListSlots = 64;
// Zero-terminated; the last slot is always 0 so a copy up to the terminator stays inside.
using SpeedList = std::array<int32_t, kSpeedListSlots>;

inline constexpr size_t kInquiryLength = 36;
inline constexpr size_t kDriveNameSize = 65;

struct DriveEntry {
    std::shared_ptr<DeviceNode> node;  // the transport's per-device state (never null)
    std::array<uint8_t, kInquiryLength> inquiry{};
    std::string name;  // at most 64 bytes
    int32_t driveClass = 0;
    std::array<int32_t, kCapabilityCount> capabilities{};
    int32_t testRemember = 0;
    int32_t cdTextWrite = 0;
    int32_t cdTextRead = 0;
    int32_t maxReadSpeedCD = 0;
    SpeedList writeSpeedsCD{};
    SpeedList rewriteSpeedsCD{};
    int32_t maxReadSpeedDVD = 0;
    SpeedList writeSpeedsDVD{};
    SpeedList rewriteSpeedsDVD{};
    int32_t isAdapter = 0;
    uint32_t address = 0;
    int32_t busType = 0;
    int32_t deviceType = 0;
    int32_t feedType = 0;
    uint8_t readCommand = 0;
    uint32_t bugs = 0;
    uint32_t flags = 0;

    bool has(Capability c) const { return capabilities[c] != 0; }
};

// Built once per scan and never changed afterwards: readers hold it by shared_ptr, so a
// rescan publishes a new list while workers finish on the old one.
using DriveList = std::vector<DriveEntry>;

// Display name from the INQUIRY strings: vendor and product with runs of blanks collapsed,
// one blank after each, then the revision with blanks shown as "_".
std::string driveNameFromInquiry(std::span<const uint8_t> inquiry);

// Drive kind codes.
int32_t driveKind(const DriveEntry& e);
int32_t driveKindEx(const DriveEntry& e, int32_t* capabilityBits);

}  // namespace qo
