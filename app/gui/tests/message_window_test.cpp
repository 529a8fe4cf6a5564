// The message window's styles and results, driven as an operator would: buttons clicked,
// the window closed, accelerator letters typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "gui_app.h"
#include "shell/message_window.h"

namespace vardo::gui {
namespace {

using test::app;

// Runs `act` on the message window once it is up, then gives ShowMessage's result.
int withWindow(uint32_t style, std::function<void(MessageWindow&)> act, const char* text = "テスト") {
    app();
    // The zero-delay timer fires only after showMessage has entered its modal loop, so the active
    // modal widget is the message window. An ASSERT inside the lambda returns from the lambda
    // only, not from the test.
    QTimer::singleShot(0, [act] {
        auto* w = qobject_cast<MessageWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        act(*w);
    });
    // showMessage blocks in its own loop until the window closes, and then gives the result that
    // the action's click or key produced.
    return showMessage(nullptr, text, style);
}

// Buttons are found by the object names cmdButton1, cmdButton2 and so on, numbered from 1.
QPushButton* buttonOf(MessageWindow& w, int n) { return w.findChild<QPushButton*>(QString("cmdButton%1").arg(n)); }

TEST(MessageWindow, EachButtonGivesItsResult) {
    struct Case {
        uint32_t style;
        std::vector<int> results;
    } cases[] = {{0, {1}}, {1, {1, 2}}, {2, {3, 4, 5}}, {3, {6, 7, 2}}, {4, {6, 7}}, {5, {4, 2}}, {6, {2}}};
    for (const auto& c : cases)
        for (size_t i = 0; i < c.results.size(); ++i) {
            // A fresh window is opened for every button of every style, so each click is checked
            // in isolation.
            const int result = withWindow(c.style, [i, n = c.results.size()](MessageWindow& w) {
                EXPECT_EQ(w.buttons().size(), n);
                // Looking for button n+1 checks that the style shows no button beyond its count.
                EXPECT_EQ(buttonOf(w, int(n) + 1), nullptr);
                buttonOf(w, int(i) + 1)->click();
            });
            EXPECT_EQ(result, c.results[i]) << "style " << c.style << " button " << i + 1;
        }
}

TEST(MessageWindow, ClosedWithoutAButtonGivesTheStylesFixedResult) {
    struct Case {
        uint32_t style;
        int result;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 2}, {4, 7}, {5, 2}, {6, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(withWindow(c.style, [](MessageWindow& w) { w.close(); }), c.result) << "close, style " << c.style;
        EXPECT_EQ(withWindow(c.style, [](MessageWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }), c.result)
            << "Escape, style " << c.style;
    }
}

TEST(MessageWindow, AcceleratorLettersPressTheirButton) {
    struct Case {
        uint32_t style;
        char key;
        int result;
    } cases[] = {{2, 'r', 4}, {2, 'I', 5}, {2, 'a', 3}, {3, 'n', 7}, {4, 'Y', 6}, {5, 'r', 4}};
    for (const auto& c : cases) {
        const int result = withWindow(c.style, [key = c.key](MessageWindow& w) {
            // The key goes to the focused widget when there is one, as a typed key would.
            QTest::keyClick(w.focusWidget() ? w.focusWidget() : &w, key);
        });
        EXPECT_EQ(result, c.result) << "style " << c.style << " key " << c.key;
    }
    // A letter without a button does nothing; the window stays until closed.
    EXPECT_EQ(withWindow(4, [](MessageWindow& w) {
                  QTest::keyClick(&w, 'x');
                  EXPECT_TRUE(w.isVisible());
                  w.close();
              }),
              7);
}

TEST(MessageWindow, DefaultButtonIconAndCaption) {
    // 0x200 on Yes/No/Cancel: Enter presses the third button.
    EXPECT_EQ(withWindow(3 | 0x200, [](MessageWindow& w) { QTest::keyClick(&w, Qt::Key_Return); }), 2);
    // With 0x100 on style 4, Return gives 7, which is that style's second-button result.
    EXPECT_EQ(withWindow(4 | 0x100, [](MessageWindow& w) { QTest::keyClick(&w, Qt::Key_Return); }), 7);
    // With style 16 the icon label exists, the title is fixed and the text label wraps.
    withWindow(16, [](MessageWindow& w) {
        EXPECT_EQ(w.windowTitle(), "Quelto VardoCD Plus");
        EXPECT_NE(w.findChild<QLabel*>("imgIcon"), nullptr);
        EXPECT_TRUE(w.findChild<QLabel*>("lblText")->wordWrap());
        w.close();
    });
    // Without an icon the text starts at the left edge.
    withWindow(0, [](MessageWindow& w) {
        EXPECT_EQ(w.findChild<QLabel*>("imgIcon"), nullptr);
        // Three buttons wide at least, even for one button.
        EXPECT_GE(w.findChild<QLabel*>("lblText")->width(), 3 * w.buttons()[0]->width());
        w.close();
    });
}

TEST(MessageWindow, ASecondMessageWhileOneIsOpenUsesTheSystemBox) {
    int inner = 0;
    // The outer window is style 4 and is closed with close(), so its result is 7. Inside its
    // action a second showMessage opens while the first is still up.
    const int outer = withWindow(4, [&inner](MessageWindow& w) {
        // This timer is queued from inside the outer action and fires in the inner modal loop,
        // where the active modal widget is the system box.
        QTimer::singleShot(0, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr) << "the system's box stands in";
            EXPECT_EQ(box->objectName(), "msgSystemBox");
            EXPECT_EQ(box->buttons().size(), 3);
            for (QAbstractButton* b : box->buttons())
                if (b->text() == "いいえ(&N)") b->click();
        });
        inner = showMessage(&w, "二つ目", 3);
        w.close();
    });
    EXPECT_EQ(outer, 7);
    EXPECT_EQ(inner, 7);
    // Once both windows have closed, anyOpen reports false again, so the open-window bookkeeping
    // is cleared on close.
    EXPECT_FALSE(MessageWindow::anyOpen());
}

TEST(MessageWindow, TheDiscPromptPingsUntilItsDiscComes) {
    app();
    int pings = 0;
    // The callback runs on each ping. Returning a value ends the prompt with that value; nullopt
    // keeps the prompt waiting.
    const int result = showDiscPrompt(nullptr, "ディスクを挿入してください", [&pings]() -> std::optional<int> {
        auto* w = qobject_cast<MessageWindow*>(QApplication::activeModalWidget());
        EXPECT_NE(w, nullptr);
        if (w) {
            EXPECT_EQ(w->windowTitle(), "待機中です...");
            EXPECT_EQ(w->buttons().size(), 1u);
            if (pings == 0) {
                // Only the first ping is checked for the 3000 ms interval, because every call
                // after it shortens the timer.
                EXPECT_EQ(w->findChild<QTimer*>("tmrPing")->interval(), 3000);
            }
            // Time runs on in the test: the next ping comes at once.
            w->findChild<QTimer*>("tmrPing")->setInterval(1);
        }
        // The third call returns 1, so the prompt ends after exactly three pings with result 1.
        return ++pings == 3 ? std::optional<int>(1) : std::nullopt;
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(pings, 3);
}

}  // namespace
}  // namespace vardo::gui
