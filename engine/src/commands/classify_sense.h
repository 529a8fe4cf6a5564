// Classification of a recording error from the failed command and its sense record.
#pragma once
#include <cstdint>

#include "commands/command.h"

namespace qo {

inline constexpr int32_t kSenseTolerated = -25;
inline constexpr int32_t kSenseMediumUnusable = -26;
inline constexpr int32_t kSenseWriteError = -27;
inline constexpr int32_t kSenseServo = -29;
inline constexpr int32_t kSenseOther = -10;

int32_t classifySense(int32_t driveClass, uint8_t opcode, const SenseRecord& sense);

}  // namespace qo
