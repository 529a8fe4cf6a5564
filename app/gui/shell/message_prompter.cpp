#include "shell/message_prompter.h"

#include <QApplication>
#include <QMessageBox>

#include "vardo/app/product_config.h"

namespace vardo::gui {

namespace {

using app::Answer;
using app::Buttons;
using app::MessageIcon;

QMessageBox::Icon boxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Information: break;
    }
    return QMessageBox::Information;
}

struct ButtonAnswer {
    QMessageBox::StandardButton button;
    Answer answer;
};

std::vector<ButtonAnswer> buttonsOf(Buttons b) {
    switch (b) {
    case Buttons::Ok: return {{QMessageBox::Ok, Answer::Ok}};
    case Buttons::OkCancel: return {{QMessageBox::Ok, Answer::Ok}, {QMessageBox::Cancel, Answer::Cancel}};
    case Buttons::YesNo: return {{QMessageBox::Yes, Answer::Yes}, {QMessageBox::No, Answer::No}};
    case Buttons::YesNoCancel:
        return {{QMessageBox::Yes, Answer::Yes}, {QMessageBox::No, Answer::No}, {QMessageBox::Cancel, Answer::Cancel}};
    case Buttons::RetryCancel: return {{QMessageBox::Retry, Answer::Retry}, {QMessageBox::Cancel, Answer::Cancel}};
    }
    return {{QMessageBox::Ok, Answer::Ok}};
}

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

void MessagePrompter::endRequested() {
    ending_ = true;
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
}

void MessagePrompter::tell(std::string_view text, MessageIcon icon) { ask(text, Buttons::Ok, icon, Answer::Ok); }

Answer MessagePrompter::ask(std::string_view text, Buttons buttons, MessageIcon icon, Answer defaultAnswer) {
    if (ending_) return defaultAnswer;
    QMessageBox box(boxIcon(icon), qs(app::productConfiguration().title), qs(text), QMessageBox::NoButton, owner_);
    box.setObjectName("msgBox");
    const auto choices = buttonsOf(buttons);
    for (const auto& c : choices) {
        box.addButton(c.button);
        if (c.answer == defaultAnswer) box.setDefaultButton(c.button);
    }
    const int pressed = box.exec();
    // A box closed without a button (or by the end of the program) takes the default.
    for (const auto& c : choices)
        if (pressed == c.button) return c.answer;
    return defaultAnswer;
}

}  // namespace vardo::gui
