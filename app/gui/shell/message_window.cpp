/*
 * Builds the program's modal message window from a decoded style word: an icon, word-wrapped text
 * and one button per style entry, each ending the dialog with that entry's result. A file-wide
 * counter is raised in the constructor and lowered in the destructor. showMessage and
 * showDiscPrompt read it, and if a window is already open they fall back to a QMessageBox. The
 * disc prompt adds a timer that blinks the text and polls a callback, which can end the window
 * with a result.
 */
#include "shell/message_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/tool_icons.h"
#include "vardo/app/product_config.h"

namespace vardo::gui {

namespace {

// Count of live MessageWindow objects; only anyOpen reads it.
int openWindows = 0;
constexpr int kTwipsPerPixel = 15;
constexpr int kBlinkMs = 500;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Maps the style's icon code to a 32 by 32 pixmap; any other code gives a null pixmap.
QPixmap iconPixmap(uint32_t icon, const QStyle* style) {
    switch (icon) {
    case app::kIconError: return style->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32);
    case app::kIconQuestion: return style->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32);
    case app::kIconWarning: return style->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32);
    case app::kIconInformation: return style->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32);
    case app::kIconDisc: return discPicture(32);
    default: return {};
    }
}

// The system's box, for a message asked while the program's own is open.
int systemMessage(QWidget* owner, const QString& text, uint32_t style) {
    const app::MessageStyle s = app::decodeMessageStyle(style);
    QMessageBox box(owner);
    box.setObjectName("msgSystemBox");
    box.setWindowTitle(qs(app::productConfiguration().title));
    box.setText(text);
    // Pairs each added button with its result, so the clicked button can be mapped back to a
    // number after exec.
    std::vector<std::pair<QAbstractButton*, int>> map;
    for (const auto& b : s.buttons) {
        QPushButton* button = box.addButton(qs(b.caption), QMessageBox::AcceptRole);
        map.emplace_back(button, b.result);
    }
    // s.focus indexes the decoded buttons, and the button at that index becomes the default.
    box.setDefaultButton(static_cast<QPushButton*>(map[s.focus].first));
    box.exec();
    for (const auto& [button, result] : map)
        if (box.clickedButton() == button) return result;
    // When no button was clicked, as when the box is closed from its title bar, the style's close
    // result is returned.
    return s.closeResult;
}

}  // namespace

MessageWindow::MessageWindow(QWidget* owner, const QString& text, uint32_t style)
    : QDialog(owner), style_(app::decodeMessageStyle(style)), text_(new QLabel(text)) {
    ++openWindows;
    setObjectName("frmMyMsgBox");
    setWindowTitle(qs(app::productConfiguration().title));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    text_->setObjectName("lblText");
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::NoTextInteraction);
    // 405 / 15 gives a minimum text height of 27 pixels.
    text_->setMinimumHeight(405 / kTwipsPerPixel);
    text_->setAutoFillBackground(true);

    auto* row = new QHBoxLayout;
    if (style_.icon) {
        auto* icon = new QLabel;
        icon->setObjectName("imgIcon");
        icon->setPixmap(iconPixmap(style_.icon, this->style()));
        icon->setAlignment(Qt::AlignTop);
        row->addWidget(icon);
    } else {
        // Without an icon, a gap of 12 pixels (180 / 15) takes the icon's place at the text's
        // left.
        row->addSpacing(180 / kTwipsPerPixel);
    }
    row->addWidget(text_, 1);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    int widest = 0;
    for (size_t i = 0; i < style_.buttons.size(); ++i) {
        auto* b = new QPushButton(qs(style_.buttons[i].caption));
        b->setObjectName(QString("cmdButton%1").arg(i + 1));
        b->setAutoDefault(true);
        const int result = style_.buttons[i].result;
        // Each button ends exec with its own result, so exec returns that number to showMessage or
        // showDiscPrompt.
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        buttonRow->addWidget(b);
        buttons_.push_back(b);
        widest = std::max(widest, b->sizeHint().width());
    }
    buttonRow->addStretch(1);
    // The text is at least three buttons wide, so that short messages keep a calm shape.
    text_->setMinimumWidth(3 * std::max(widest, 75));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttonRow);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // buttons_ is indexed by style_.focus, so the style must name a button that exists.
    QPushButton* first = buttons_[style_.focus];
    first->setDefault(true);
    first->setFocus();
    // Tab order starts at the first-focus button and wraps around.
    for (size_t k = 0; k + 1 < buttons_.size(); ++k)
        setTabOrder(buttons_[(style_.focus + k) % buttons_.size()], buttons_[(style_.focus + k + 1) % buttons_.size()]);
}

// Runs however the window ended (button, reject, key or ping), so the count of open windows drops
// each time one is destroyed.
MessageWindow::~MessageWindow() { --openWindows; }

bool MessageWindow::anyOpen() { return openWindows > 0; }

// Escape and the title bar's close both come here and return the style's close result instead of
// QDialog's 0.
void MessageWindow::reject() { done(style_.closeResult); }

void MessageWindow::keyPressEvent(QKeyEvent* event) {
    const QString t = event->text();
    // Only a single character typed without Ctrl or Alt is matched against the buttons'
    // accelerators; other combinations go on to QDialog.
    if (t.size() == 1 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // A button found by acceleratedButton is clicked only while visible, so the key ends the
        // window through the same path as a mouse click.
        if (auto i = app::acceleratedButton(style_, char32_t(t.at(0).unicode())); i && buttons_[*i]->isVisible()) {
            buttons_[*i]->click();
            return;
        }
    }
    // Other keys keep QDialog's handling, such as Enter for the default button and Escape for
    // reject.
    QDialog::keyPressEvent(event);
}

void MessageWindow::startPing(std::function<std::optional<int>()> ping) {
    onPing_ = std::move(ping);
    setWindowTitle(qs(app::kDiscPromptCaption));
    // The timer is a child of the window, so it is destroyed with it.
    ping_ = new QTimer(this);
    ping_->setObjectName("tmrPing");
    ping_->setInterval(app::kDiscPromptPingMs);
    connect(ping_, &QTimer::timeout, this, [this] {
        blink();
        if (!onPing_) return;
        // A callback that returns no value keeps the prompt open until the next tick.
        if (auto result = onPing_()) done(*result);
    });
    ping_->start();
}

void MessageWindow::blink() {
    QPalette highlighted = text_->palette();
    // The label's background and text take the highlight colours. After kBlinkMs (500 ms), the
    // single shot tied to the label gives it back a default palette.
    highlighted.setColor(QPalette::Window, highlighted.color(QPalette::Highlight));
    highlighted.setColor(QPalette::WindowText, highlighted.color(QPalette::HighlightedText));
    text_->setPalette(highlighted);
    QTimer::singleShot(kBlinkMs, text_, [label = text_] { label->setPalette(QPalette()); });
}

namespace {

// A minimised owner window is shown normally first, so the modal message appears over a visible
// window.
QWidget* restoredOwner(QWidget* owner) {
    if (owner && owner->window()->isMinimized()) owner->window()->showNormal();
    return owner;
}

}  // namespace

int showMessage(QWidget* owner, std::string_view text, uint32_t style) {
    owner = restoredOwner(owner);
    // While a message window is already open, the message goes to QMessageBox instead of a second
    // MessageWindow.
    if (MessageWindow::anyOpen()) return systemMessage(owner, qs(text), style);
    MessageWindow w(owner, qs(text), style);
    return w.exec();
}

int showDiscPrompt(QWidget* owner, std::string_view text, std::function<std::optional<int>()> ping) {
    owner = restoredOwner(owner);
    const uint32_t style = app::kStyleCancel | app::kIconDisc;
    // The fallback box uses the OK/Cancel style and gets no ping, so the callback never runs
    // there.
    if (MessageWindow::anyOpen()) return systemMessage(owner, qs(text), app::kStyleOkCancel);
    MessageWindow w(owner, qs(text), style);
    w.startPing(std::move(ping));
    return w.exec();
}

}  // namespace vardo::gui
