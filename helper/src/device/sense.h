// Fixed-format sense data and the conditions the emulated devices report.
#pragma once
#include <array>
#include <cstdint>

#include <vardo/base/sense_conditions.h>

namespace qohelper {

// fixedSense masks key to four bits and turns filemark, eom and ili into the top three bits of
// byte 2.
struct Sense {
    uint8_t key = 0, asc = 0, ascq = 0;
    bool filemark = false, eom = false, ili = false;
    bool infoValid = false;
    // Signed, so an LBA fits as it is; read paths set it to the failing block.
    int32_t info = 0;
    // Sense-key specific progress (bytes 15-17) of a format running in the background.
    bool progressValid = false;
    // Half done is 32768, which fixedSense sends as 80 00 in bytes 16-17, after 0x80 in byte 15.
    uint16_t progress = 0;  // done, in 65536ths
};

// 18 bytes of fixed-format sense (response code 0x70).
std::array<uint8_t, 18> fixedSense(const Sense& s);

namespace sense {
// The conditions the emulated devices report, by the names the engine reads them by.
constexpr Sense of(vardo::SenseCondition c) { return Sense{c.key, c.asc, c.ascq}; }
// Every field at its default: fixedSense of it gives key, ASC and ASCQ of 0 with info not valid.
inline constexpr Sense kNone{};
// Each constant copies only key, ASC and ASCQ from the vardo condition; flags, info and progress
// stay at their defaults, so a caller that needs info sets it on a copy, as the read path's medium
// error does.
inline constexpr Sense kBecomingReady = of(vardo::condition::kBecomingReady);
inline constexpr Sense kLongWriteInProgress = of(vardo::condition::kLongWriteInProgress);
inline constexpr Sense kNoMediumTrayClosed = of(vardo::condition::kNoMediumTrayClosed);
inline constexpr Sense kNoMediumTrayOpen = of(vardo::condition::kNoMediumTrayOpen);
inline constexpr Sense kIncompatibleMedium = of(vardo::condition::kIncompatibleMedium);
// The base the read path fills with the failing LBA when a raw sector cannot be read.
inline constexpr Sense kUnrecoveredRead = of(vardo::condition::kUnrecoveredRead);
inline constexpr Sense kInvalidOpcode = of(vardo::condition::kInvalidOpcode);
// Reported when a read starts below 0 or runs past the disc's used blocks, or when no track holds
// a block.
inline constexpr Sense kLbaOutOfRange = of(vardo::condition::kLbaOutOfRange);
inline constexpr Sense kInvalidFieldInCdb = of(vardo::condition::kInvalidFieldInCdb);
inline constexpr Sense kInvalidFieldInParameters = of(vardo::condition::kInvalidFieldInParameters);
inline constexpr Sense kParameterListLength = of(vardo::condition::kParameterListLength);
inline constexpr Sense kCannotReadIncompatible = of(vardo::condition::kCannotReadIncompatible);
inline constexpr Sense kSavingNotSupported = of(vardo::condition::kSavingNotSupported);
inline constexpr Sense kRemovalPrevented = of(vardo::condition::kRemovalPrevented);
// Reported when the block size or expected sector type of a read does not fit the track, or READ
// CD-DA meets a non-audio track.
inline constexpr Sense kIllegalModeForTrack = of(vardo::condition::kIllegalModeForTrack);
inline constexpr Sense kMediumChanged = of(vardo::condition::kMediumChanged);
inline constexpr Sense kEndOfData = of(vardo::condition::kEndOfData);
inline constexpr Sense kWriteProtected = of(vardo::condition::kWriteProtected);
inline constexpr Sense kInvalidAddressForWrite = of(vardo::condition::kInvalidAddressForWrite);
inline constexpr Sense kSequenceError = of(vardo::condition::kSequenceError);
inline constexpr Sense kIncompatibleFormat = of(vardo::condition::kIncompatibleFormat);
inline constexpr Sense kCannotFormatMedium = of(vardo::condition::kCannotFormatMedium);
inline constexpr Sense kMediumNotFormatted = of(vardo::condition::kMediumNotFormatted);
inline constexpr Sense kLossOfStreaming = of(vardo::condition::kLossOfStreaming);
inline constexpr Sense kWriteError = of(vardo::condition::kWriteError);
inline constexpr Sense kFormatFailed = of(vardo::condition::kFormatFailed);
inline constexpr Sense kPowerCalibrationFailed = of(vardo::condition::kPowerCalibrationFailed);
}  // namespace sense

}  // namespace qohelper
