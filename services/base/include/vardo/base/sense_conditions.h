// Device conditions by name: sense key, additional sense code and qualifier. One list for the
// engine, which reads them from drives, and for the emulated drives, which report them.
#pragma once
#include <cstdint>

namespace vardo {

struct SenseCondition {
    uint8_t key = 0, asc = 0, ascq = 0;
    // key << 16 | ASC << 8 | ASCQ, the form the engine's tables compare.
    constexpr uint32_t code() const { return uint32_t(key) << 16 | uint32_t(asc) << 8 | ascq; }
};

namespace condition {
inline constexpr SenseCondition kBecomingReady{0x2, 0x04, 0x01};
inline constexpr SenseCondition kLongWriteInProgress{0x2, 0x04, 0x07};
inline constexpr SenseCondition kIncompatibleMedium{0x2, 0x30, 0x00};
inline constexpr SenseCondition kMediumUnknownFormat{0x2, 0x30, 0x01};
inline constexpr SenseCondition kMediumIncompatibleFormat{0x2, 0x30, 0x02};
inline constexpr SenseCondition kMediumNotFormatted{0x2, 0x30, 0x10};
inline constexpr SenseCondition kNoMediumTrayClosed{0x2, 0x3A, 0x01};
inline constexpr SenseCondition kNoMediumTrayOpen{0x2, 0x3A, 0x02};
inline constexpr SenseCondition kNoReferencePosition{0x2, 0x06, 0x00};
inline constexpr SenseCondition kCannotRecoverToc{0x2, 0x57, 0x00};
inline constexpr SenseCondition kWriteError{0x3, 0x0C, 0x00};
inline constexpr SenseCondition kWriteErrorRecoveryNeeded{0x3, 0x0C, 0x07};
inline constexpr SenseCondition kWriteErrorRecoveryFailed{0x3, 0x0C, 0x08};
inline constexpr SenseCondition kLossOfStreaming{0x3, 0x0C, 0x09};
inline constexpr SenseCondition kPaddingBlocksAdded{0x3, 0x0C, 0x0A};
inline constexpr SenseCondition kUnrecoveredRead{0x3, 0x11, 0x00};
inline constexpr SenseCondition kFormatFailed{0x3, 0x31, 0x01};
inline constexpr SenseCondition kPowerCalibrationFailed{0x3, 0x73, 0x03};  // calibration area error
inline constexpr SenseCondition kTrackFollowingError{0x4, 0x09, 0x00};
inline constexpr SenseCondition kTrackingServoFailure{0x4, 0x09, 0x01};
inline constexpr SenseCondition kFocusServoFailure{0x4, 0x09, 0x02};
inline constexpr SenseCondition kSpindleServoFailure{0x4, 0x09, 0x03};
inline constexpr SenseCondition kHeadSelectFault{0x4, 0x09, 0x04};
inline constexpr SenseCondition kParameterListLength{0x5, 0x1A, 0x00};
inline constexpr SenseCondition kInvalidOpcode{0x5, 0x20, 0x00};
inline constexpr SenseCondition kLbaOutOfRange{0x5, 0x21, 0x00};
inline constexpr SenseCondition kInvalidAddressForWrite{0x5, 0x21, 0x02};
inline constexpr SenseCondition kInvalidFieldInCdb{0x5, 0x24, 0x00};
inline constexpr SenseCondition kInvalidFieldInParameters{0x5, 0x26, 0x00};
inline constexpr SenseCondition kSequenceError{0x5, 0x2C, 0x00};
inline constexpr SenseCondition kCannotReadIncompatible{0x5, 0x30, 0x02};
inline constexpr SenseCondition kIncompatibleFormat{0x5, 0x30, 0x05};
inline constexpr SenseCondition kCannotFormatMedium{0x5, 0x30, 0x06};
inline constexpr SenseCondition kSavingNotSupported{0x5, 0x39, 0x00};
inline constexpr SenseCondition kRemovalPrevented{0x5, 0x53, 0x02};
inline constexpr SenseCondition kEndOfUserArea{0x5, 0x63, 0x00};
inline constexpr SenseCondition kApplicationTagCheckFailed{0x5, 0x10, 0x02};
inline constexpr SenseCondition kIllegalModeForTrack{0x5, 0x64, 0x00};
inline constexpr SenseCondition kMediumChanged{0x6, 0x28, 0x00};
inline constexpr SenseCondition kWriteProtected{0x7, 0x27, 0x00};
inline constexpr SenseCondition kEndOfData{0x8, 0x00, 0x05};
// One vendor's answers (drive class 2300): no table of contents yet, and tracks of the open
// session that are not in one yet.
inline constexpr SenseCondition kVendorNoTocYet{0x8, 0x8F, 0x00};
inline constexpr SenseCondition kVendorTracksNotInToc{0x8, 0x94, 0x00};
}  // namespace condition

}  // namespace vardo
