// The disc copy job's own choices: the read-speed list of its editor and the start checks
// the runner makes for it before a copy may start.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace vardo::app {

struct ReadSpeedChoice {
    std::string_view text;
    uint32_t stored;
};
// "Max", "Medium", "Min" in list order.
inline constexpr std::array<ReadSpeedChoice, 3> kReadSpeedChoices{{{"Max", 0x80000000u}, {"Medium", 8}, {"Min", 1}}};
// The list index a stored read speed selects: 1 "Min", 8 "Medium", anything else "Max".
int readSpeedIndex(uint32_t stored);

inline constexpr std::string_view kMsgCopyNotice =
    "バックアップ対象のディスクには商標や著作権で保護されている部分があります。複製の許可、または権利があるか確認してください。";

}  // namespace vardo::app
