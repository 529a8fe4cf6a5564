/*
 * Passes the logic's tell and ask calls to showMessage. After endRequested, every call returns its
 * default answer without showing anything.
 */
#include "shell/message_prompter.h"

#include <QApplication>
#include <QDialog>

#include "shell/message_window.h"
#include "vardo/app/message_style.h"

namespace vardo::gui {

void MessagePrompter::endRequested() {
    ending_ = true;
    // Only a dialog that is the active modal widget is rejected. MessageWindow's reject ends it
    // with the style's close result.
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
}

void MessagePrompter::tell(std::string_view text, app::MessageIcon icon) {
    ask(text, app::Buttons::Ok, icon, app::Answer::Ok);
}

app::Answer MessagePrompter::ask(std::string_view text, app::Buttons buttons, app::MessageIcon icon,
                                 app::Answer defaultAnswer) {
    if (ending_) return defaultAnswer;
    const int result = showMessage(owner_, text, app::messageStyleOf(buttons, icon, defaultAnswer));
    // A window closed by the end of the program answers with the default.
    if (ending_) return defaultAnswer;
    return app::answerOf(result, defaultAnswer);
}

}  // namespace vardo::gui
