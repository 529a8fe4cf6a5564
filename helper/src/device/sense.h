// Fixed-format sense data and the conditions the emulated devices report.
#pragma once
#include <array>
#include <cstdint>

namespace qohelper {

struct Sense {
    uint8_t key = 0, asc = 0, ascq = 0;
    bool filemark = false, eom = false, ili = false;
    bool infoValid = false;
    int32_t info = 0;
    // Sense-key specific progress (bytes 15-17) of a format running in the background.
    bool progressValid = false;
    uint16_t progress = 0;  // done, in 65536ths
};

// 18 bytes of fixed-format sense (response code 0x70).
std::array<uint8_t, 18> fixedSense(const Sense& s);

namespace sense {
inline constexpr Sense kNone{};
inline constexpr Sense kBecomingReady{0x2, 0x04, 0x01};
inline constexpr Sense kLongWriteInProgress{0x2, 0x04, 0x07};
inline constexpr Sense kNoMediumTrayClosed{0x2, 0x3A, 0x01};
inline constexpr Sense kNoMediumTrayOpen{0x2, 0x3A, 0x02};
inline constexpr Sense kIncompatibleMedium{0x2, 0x30, 0x00};
inline constexpr Sense kUnrecoveredRead{0x3, 0x11, 0x00};
inline constexpr Sense kInvalidOpcode{0x5, 0x20, 0x00};
inline constexpr Sense kLbaOutOfRange{0x5, 0x21, 0x00};
inline constexpr Sense kInvalidFieldInCdb{0x5, 0x24, 0x00};
inline constexpr Sense kInvalidFieldInParameters{0x5, 0x26, 0x00};
inline constexpr Sense kParameterListLength{0x5, 0x1A, 0x00};
inline constexpr Sense kCannotReadIncompatible{0x5, 0x30, 0x02};
inline constexpr Sense kSavingNotSupported{0x5, 0x39, 0x00};
inline constexpr Sense kRemovalPrevented{0x5, 0x53, 0x02};
inline constexpr Sense kIllegalModeForTrack{0x5, 0x64, 0x00};
inline constexpr Sense kMediumChanged{0x6, 0x28, 0x00};
inline constexpr Sense kEndOfData{0x8, 0x00, 0x05};
inline constexpr Sense kWriteProtected{0x7, 0x27, 0x00};
// recording
inline constexpr Sense kInvalidAddressForWrite{0x5, 0x21, 0x02};
inline constexpr Sense kSequenceError{0x5, 0x2C, 0x00};
inline constexpr Sense kIncompatibleFormat{0x5, 0x30, 0x05};
inline constexpr Sense kCannotFormatMedium{0x5, 0x30, 0x06};
inline constexpr Sense kMediumNotFormatted{0x2, 0x30, 0x10};
inline constexpr Sense kLossOfStreaming{0x3, 0x0C, 0x09};
inline constexpr Sense kWriteError{0x3, 0x0C, 0x00};
inline constexpr Sense kFormatFailed{0x3, 0x31, 0x01};
inline constexpr Sense kPowerCalibrationFailed{0x3, 0x73, 0x03};
}  // namespace sense

}  // namespace qohelper
