// The data track of a VideoCD before its tracks are known ("Vcd.dta"): an XA volume
// "CD-RTOS CD-BRIDGE" in 2336-byte sectors with the MPEG directory of 32 file slots, INFO.VCD
// and ENTRIES.VCD. The preparation patches the places below into it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qosub::vcd {

inline constexpr int32_t kMaxTracks = 32;
inline constexpr size_t kSystemIdOffset = 37392;       // primary volume descriptor, sector 16
inline constexpr size_t kVolumeIdOffset = 37424;
inline constexpr size_t kVolumeSpaceOffset = 37464;
inline constexpr size_t kDateOffsets[] = {38197, 38214, 38231};  // creation, modification, expiration
inline constexpr size_t kEffectiveDateOffset = 38248;
inline constexpr size_t kMpegRecordOffset = 49160;     // slot k at + 60 (k - 1)
inline constexpr size_t kMpegRecordSize = 60;
inline constexpr size_t kPalFlagsOffset = 150 * 2336 + 8 + 30;  // INFO.VCD, one bit per track
inline constexpr size_t kEntryCountOffset = 352754;    // ENTRIES.VCD, sector 151
inline constexpr size_t kEntryOffset = 352756;         // entry k at + 4 (k - 1)
inline constexpr size_t kMinimumTemplate = kEntryOffset + 4 * kMaxTracks;

// The template's bytes, a whole number of 2336-byte sectors.
std::vector<uint8_t> buildTemplate();

// False when `bytes` is too short or lacks the volume, the MPEG directory or ENTRIES.VCD
// where the patches go.
bool templateUsable(std::span<const uint8_t> bytes);

}  // namespace qosub::vcd
