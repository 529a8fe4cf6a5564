/*
 * Wires two DLT tape menu actions of a window to a TapeCommandsPort. The port is moved into a
 * shared_ptr that each slot copies, so its functions live as long as the connections; the window
 * and the prompter are captured by reference and must outlive them. The detect command only
 * reports the drive's text. The image command checks for a drive and asks for a file. It then runs
 * the port's write with an observer that feeds the busy text, pumps events and asks whether to
 * retry, and at the end clears the busy text and reports the result.
 */
#include "tools/tape_commands.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>

#include "shell/menu_builder.h"

namespace vardo::gui {

using app::MessageIcon;

void connectTapeCommands(QWidget& window, TapeCommandsPort port, app::Prompter& prompter) {
    auto shared = std::make_shared<TapeCommandsPort>(std::move(port));
    // An action that findAction cannot find in the window is skipped and left as it was; every
    // action found is enabled.
    auto on = [&window](const char* name, auto slot) {
        if (QAction* a = findAction(&window, name)) {
            a->setEnabled(true);
            QObject::connect(a, &QAction::triggered, &window, slot);
        }
    };
    on("mnuDltDetect", [shared, &prompter] {
        const auto drive = shared->drive();
        prompter.tell(drive ? drive->text : app::kMsgNoTapeDrive, MessageIcon::Information);
    });
    on("mnuDltTrackImage", [shared, &prompter, &window] {
        if (!shared->drive()) {
            prompter.tell(app::kMsgNoTapeDrive, MessageIcon::Information);
            return;
        }
        // The picker gets the menu item's caption as its title, and an empty path means the user
        // cancelled, so nothing is written.
        const QString path = shared->pickImage(commandCaption(&window, "mnuDltTrackImage"));
        if (path.isEmpty()) return;
        app::TapeObserver observer;
        observer.status = [shared](const std::string& text) { shared->busyText(text); };
        // Events are processed while the write runs, so the window keeps repainting.
        observer.pump = [] { QCoreApplication::processEvents(); };
        // This returns true only for Retry; Cancel, or any other answer, ends the retries. Retry
        // is the default button.
        observer.retry = [&prompter](const std::string& text) {
            return prompter.ask(text, app::Buttons::RetryCancel, MessageIcon::Warning, app::Answer::Retry) ==
                   app::Answer::Retry;
        };
        const app::TapeResult r = shared->write(path.toStdString(), observer);
        // The busy text is cleared before the result message, so it does not stay on screen behind
        // the message.
        shared->busyText("");
        prompter.tell(r.message, r.ok ? MessageIcon::Information : MessageIcon::Error);
    });
}

QString pickTrackImage(QWidget* parent, const QString& caption) {
    return QFileDialog::getOpenFileName(parent, caption, {},
                                        "ISOイメージ (*.iso);;UDFイメージ (*.udi);;すべてのファイル (*.*)");
}

}  // namespace vardo::gui
