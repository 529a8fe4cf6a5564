// frmMyMsgBox: the program's message window (ShowMessage), with the buttons, icon, first
// focus and results of its style word, and the job runner's disc prompt built on it.
#pragma once
#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "vardo/app/message_style.h"

class QLabel;
class QPushButton;
class QTimer;

namespace vardo::gui {

class MessageWindow : public QDialog {
    Q_OBJECT
public:
    MessageWindow(QWidget* owner, const QString& text, uint32_t style);
    ~MessageWindow() override;
    // The disc prompt: caption "待機中です...", every 3000 ms the text blinks and `ping`
    // runs; a result from it closes the window with that result.
    void startPing(std::function<std::optional<int>()> ping);
    const std::vector<QPushButton*>& buttons() const { return buttons_; }
    // True while a message window is open anywhere in the program.
    static bool anyOpen();

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void blink();
    app::MessageStyle style_;
    QLabel* text_;
    std::vector<QPushButton*> buttons_;
    QTimer* ping_ = nullptr;
    std::function<std::optional<int>()> onPing_;
};

// ShowMessage: the result of the button chosen (1 OK ... 7 No). While a message window is
// open already, the system's message box stands in for it.
int showMessage(QWidget* owner, std::string_view text, uint32_t style);
// AskForDisc's window: the icon of a disc and a lone "キャンセル" (result 2); `ping` as above.
int showDiscPrompt(QWidget* owner, std::string_view text, std::function<std::optional<int>()> ping);

}  // namespace vardo::gui
