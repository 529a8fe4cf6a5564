// The message window's style word, decoded: the buttons and their results, the icon, the
// button that has the focus first, the result of a window closed without a button, and the
// accelerator letters. The conventions are those of the classic message box.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vardo/app/prompter.h"

namespace vardo::app {

// Results.
inline constexpr int kResultOk = 1, kResultCancel = 2, kResultAbort = 3, kResultRetry = 4, kResultIgnore = 5,
                     kResultYes = 6, kResultNo = 7;
// Button sets (low four bits).
inline constexpr uint32_t kStyleOk = 0, kStyleOkCancel = 1, kStyleAbortRetryIgnore = 2, kStyleYesNoCancel = 3,
                          kStyleYesNo = 4, kStyleRetryCancel = 5, kStyleCancel = 6;
// Icons (bits 0xF0) and the button that has the focus first.
inline constexpr uint32_t kIconError = 16, kIconQuestion = 32, kIconWarning = 48, kIconInformation = 64,
                          kIconDisc = 128;
inline constexpr uint32_t kDefaultSecond = 0x100, kDefaultThird = 0x200;

inline constexpr std::string_view kDiscPromptCaption = "待機中です...";
inline constexpr int kDiscPromptPingMs = 3000;

struct MessageButton {
    std::string caption;  // with its "&" accelerator
    int result = 0;
};

struct MessageStyle {
    std::vector<MessageButton> buttons;
    uint32_t icon = 0;   // 0 none: the text moves to the left edge
    size_t focus = 0;    // index of the button that has the focus first
    int closeResult = kResultOk;
};

MessageStyle decodeMessageStyle(uint32_t style);
// The visible button whose caption has `key` after "&" (case-insensitive).
std::optional<size_t> acceleratedButton(const MessageStyle& style, char32_t key);

// The style word of a question of the logic, and the answer of a result.
uint32_t messageStyleOf(Buttons buttons, MessageIcon icon, Answer defaultAnswer);
Answer answerOf(int result, Answer defaultAnswer);

}  // namespace vardo::app
