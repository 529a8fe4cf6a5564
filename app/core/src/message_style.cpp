/*
 * Translates between a packed message-box style word and what a box shows: its buttons, icon,
 * focused button and close result. decodeMessageStyle reads the low four bits for the button set
 * and close result, the next four for the icon, and the default bits for focus. messageStyleOf
 * builds such a word from the Buttons, MessageIcon and Answer enums. answerOf maps a pressed
 * button's result back to an Answer. acceleratedButton finds the button whose '&'-marked letter
 * matches a key.
 */
#include "vardo/app/message_style.h"

namespace vardo::app {

namespace {

// The captions with "(&X)" carry the accelerator letters acceleratedButton matches. OK and the
// plain cancel caption have no '&', so no key selects them.
const MessageButton kOk{"OK", kResultOk}, kCancel{"キャンセル", kResultCancel}, kAbort{"中断(&A)", kResultAbort},
    kRetry{"再試行(&R)", kResultRetry}, kIgnore{"無視(&I)", kResultIgnore}, kYes{"はい(&Y)", kResultYes},
    kNo{"いいえ(&N)", kResultNo};

// Folds only ASCII a to z, so the accelerator match ignores case for those letters alone.
char32_t folded(char32_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

}  // namespace

MessageStyle decodeMessageStyle(uint32_t style) {
    MessageStyle s;
    switch (style & 0xF) {
    case kStyleOkCancel: s.buttons = {kOk, kCancel}; break;
    case kStyleAbortRetryIgnore: s.buttons = {kAbort, kRetry, kIgnore}; break;
    case kStyleYesNoCancel: s.buttons = {kYes, kNo, kCancel}; break;
    case kStyleYesNo: s.buttons = {kYes, kNo}; break;
    case kStyleRetryCancel: s.buttons = {kRetry, kCancel}; break;
    case kStyleCancel: s.buttons = {kCancel}; break;
    default: s.buttons = {kOk}; break;
    }
    // closeResult is Abort, No or OK for those three sets and Cancel for every other low-nibble
    // value, including unknown ones.
    switch (style & 0xF) {
    case kStyleAbortRetryIgnore: s.closeResult = kResultAbort; break;
    case kStyleYesNo: s.closeResult = kResultNo; break;
    case kStyleOk: s.closeResult = kResultOk; break;
    default: s.closeResult = kResultCancel; break;
    }
    // Icon bits that match none of the five known icons become 0 rather than passing through.
    const uint32_t icon = style & 0xF0;
    s.icon = (icon == kIconError || icon == kIconQuestion || icon == kIconWarning || icon == kIconInformation ||
              icon == kIconDisc)
                 ? icon
                 : 0;
    // A default past the last button keeps the first, as the classic box does.
    const size_t wanted = (style & kDefaultThird) ? 2 : (style & kDefaultSecond) ? 1 : 0;
    // For example, kDefaultThird with Yes/No gives wanted 2, past its two buttons, so focus stays
    // 0.
    s.focus = wanted < s.buttons.size() ? wanted : 0;
    return s;
}

std::optional<size_t> acceleratedButton(const MessageStyle& style, char32_t key) {
    for (size_t i = 0; i < style.buttons.size(); ++i) {
        const std::string& c = style.buttons[i].caption;
        const size_t amp = c.find('&');
        // Only the single byte after the first '&' is compared, both sides folded. A key of 'r'
        // matches "再試行(&R)".
        if (amp != std::string::npos && amp + 1 < c.size() && folded(char32_t(uint8_t(c[amp + 1]))) == folded(key))
            return i;
    }
    return std::nullopt;
}

uint32_t messageStyleOf(Buttons buttons, MessageIcon icon, Answer defaultAnswer) {
    uint32_t style = kStyleOk;
    switch (buttons) {
    case Buttons::Ok: style = kStyleOk; break;
    case Buttons::OkCancel: style = kStyleOkCancel; break;
    case Buttons::YesNo: style = kStyleYesNo; break;
    case Buttons::YesNoCancel: style = kStyleYesNoCancel; break;
    case Buttons::RetryCancel: style = kStyleRetryCancel; break;
    }
    switch (icon) {
    case MessageIcon::Error: style |= kIconError; break;
    case MessageIcon::Question: style |= kIconQuestion; break;
    case MessageIcon::Warning: style |= kIconWarning; break;
    case MessageIcon::Information: style |= kIconInformation; break;
    }
    // The second button is the default for Cancel in OK/Cancel and Retry/Cancel, and for No in
    // Yes/No and Yes/No/Cancel. Any other answer leaves the first button as the default.
    const bool second = (buttons == Buttons::OkCancel && defaultAnswer == Answer::Cancel) ||
                        ((buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel) && defaultAnswer == Answer::No) ||
                        (buttons == Buttons::RetryCancel && defaultAnswer == Answer::Cancel);
    if (second) style |= kDefaultSecond;
    // Cancel in Yes/No/Cancel is the third button, so decodeMessageStyle gives it focus 2.
    if (buttons == Buttons::YesNoCancel && defaultAnswer == Answer::Cancel) style |= kDefaultThird;
    return style;
}

// Results with no case here, such as Abort or Ignore, return the caller's defaultAnswer.
Answer answerOf(int result, Answer defaultAnswer) {
    switch (result) {
    case kResultOk: return Answer::Ok;
    case kResultCancel: return Answer::Cancel;
    case kResultRetry: return Answer::Retry;
    case kResultYes: return Answer::Yes;
    case kResultNo: return Answer::No;
    default: return defaultAnswer;
    }
}

}  // namespace vardo::app
