/*
 * Checks decodeMessageStyle, which turns a message-box style word into buttons with captions and
 * results, a close result, an icon and a first focus. It also checks the helpers around it.
 * acceleratedButton finds a button from the (&X) key in its caption. messageStyleOf builds a style
 * from the logic's buttons, icon and default answer, and answerOf maps a button's result back to
 * an answer.
 */
#include <gtest/gtest.h>

#include "vardo/app/message_style.h"

namespace vardo::app {
namespace {

// Collects the result of each button, in button order.
std::vector<int> results(const MessageStyle& s) {
    std::vector<int> out;
    for (const auto& b : s.buttons) out.push_back(b.result);
    return out;
}

TEST(MessageStyle, ButtonsResultsAndCloseResultPerStyle) {
    struct Case {
        uint32_t style;
        std::vector<std::string> captions;
        std::vector<int> results;
        int closeResult;
    } cases[] = {
        {0, {"OK"}, {1}, 1},
        {1, {"OK", "キャンセル"}, {1, 2}, 2},
        {2, {"中断(&A)", "再試行(&R)", "無視(&I)"}, {3, 4, 5}, 3},
        {3, {"はい(&Y)", "いいえ(&N)", "キャンセル"}, {6, 7, 2}, 2},
        {4, {"はい(&Y)", "いいえ(&N)"}, {6, 7}, 7},
        {5, {"再試行(&R)", "キャンセル"}, {4, 2}, 2},
        {6, {"キャンセル"}, {2}, 2},
    };
    for (const auto& c : cases) {
        // The icon and default bits never change the buttons.
        for (uint32_t extra : {0u, 16u, 64u | 0x100u}) {
            // The low bits choose the button set. Style 3 gives yes, no and cancel with results 6,
            // 7 and 2, and closing counts as cancel. Style 4 has no cancel, so closing answers no
            // (7).
            const MessageStyle s = decodeMessageStyle(c.style | extra);
            std::vector<std::string> captions;
            for (const auto& b : s.buttons) captions.push_back(b.caption);
            EXPECT_EQ(captions, c.captions) << c.style;
            EXPECT_EQ(results(s), c.results) << c.style;
            EXPECT_EQ(s.closeResult, c.closeResult) << c.style;
        }
    }
}

TEST(MessageStyle, IconAndFirstFocus) {
    struct Case {
        uint32_t style;
        uint32_t icon;
        size_t focus;
    } cases[] = {
        {0, 0, 0},           {16, 16, 0},          {32 | 4 | 0x100, 32, 1}, {48 | 3 | 0x200, 48, 2},
        {64, 64, 0},         {128 | 6, 128, 0},    {0x70, 0, 0},
        // A default past the last button leaves the first one.
        {0x100, 0, 0},       {4 | 0x200, 0, 0},
    };
    for (const auto& c : cases) {
        // Known icon bits pass through, and 0x70 is no known icon, so it gives 0. 0x100 and 0x200
        // focus the second and third button.
        const MessageStyle s = decodeMessageStyle(c.style);
        EXPECT_EQ(s.icon, c.icon) << std::hex << c.style;
        EXPECT_EQ(s.focus, c.focus) << std::hex << c.style;
    }
}

TEST(MessageStyle, AcceleratorsFindTheirButtonCaseInsensitively) {
    const MessageStyle ari = decodeMessageStyle(kStyleAbortRetryIgnore);
    // A key matches the letter after & in either case and gives that button's index; an absent
    // letter gives nothing.
    EXPECT_EQ(acceleratedButton(ari, U'r'), 1u);
    EXPECT_EQ(acceleratedButton(ari, U'I'), 2u);
    EXPECT_EQ(acceleratedButton(ari, U'x'), std::nullopt);
    // "OK" and "キャンセル" carry no accelerator.
    const MessageStyle okCancel = decodeMessageStyle(kStyleOkCancel);
    EXPECT_EQ(acceleratedButton(okCancel, U'o'), std::nullopt);
    EXPECT_EQ(acceleratedButton(okCancel, U'k'), std::nullopt);
    EXPECT_EQ(acceleratedButton(decodeMessageStyle(kStyleYesNo), U'n'), 1u);
}

TEST(MessageStyle, QuestionsOfTheLogicKeepTheirDefaultAndAnswers) {
    struct Case {
        Buttons buttons;
        Answer defaultAnswer;
    } cases[] = {{Buttons::Ok, Answer::Ok},           {Buttons::OkCancel, Answer::Cancel},
                 {Buttons::YesNo, Answer::No},        {Buttons::YesNo, Answer::Yes},
                 {Buttons::YesNoCancel, Answer::Cancel}, {Buttons::RetryCancel, Answer::Cancel},
                 {Buttons::RetryCancel, Answer::Retry}};
    for (const auto& c : cases) {
        // The default answer becomes the focused button, so decoding the style and mapping that
        // button's result returns the default answer.
        const MessageStyle s = decodeMessageStyle(messageStyleOf(c.buttons, MessageIcon::Question, c.defaultAnswer));
        EXPECT_EQ(s.icon, kIconQuestion);
        EXPECT_EQ(answerOf(s.buttons[s.focus].result, Answer::Ok), c.defaultAnswer) << int(c.buttons);
    }
    // An abort result gives back the fallback answer that is passed in.
    EXPECT_EQ(answerOf(kResultAbort, Answer::Cancel), Answer::Cancel);
}

}  // namespace
}  // namespace vardo::app
