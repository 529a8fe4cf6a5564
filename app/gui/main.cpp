// VardoCD: the graphical program.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "shell/end_request.h"
#include "shell/main_window.h"
#include "shell/menu_builder.h"
#include "shell/message_prompter.h"
#include "shell/program_windows.h"
#include "qosub.h"
#include "vardo/app/single_instance.h"

namespace {

using vardo::app::StartOutcome;

// Shift and Ctrl held at start ask for the diagnostic start.
bool diagnosticKeysHeld() {
    const auto mods = QGuiApplication::queryKeyboardModifiers();
    return (mods & Qt::ShiftModifier) && (mods & Qt::ControlModifier);
}

// A second start's command line, taken whenever one connects to the running program.
std::unique_ptr<QSocketNotifier> listenForSecondStarts(vardo::app::Program& program, vardo::gui::MainWindow& window) {
    vardo::app::InstanceServer* server = program.instanceServer();
    if (!server) return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(server->fd(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&program, &window, server] {
        std::string error;
        while (auto line = server->acceptOne(&error)) {
            window.showNormal();
            window.raise();
            window.activateWindow();
            program.openHandedCommandLine(*line);
        }
    });
    return notifier;
}

// Tools, DLT tape: the drive found by the engine, and a track image picked by the operator
// written to it (the data job's image needs the image builder first).
void connectTapeCommands(vardo::gui::MainWindow& window, vardo::app::Program& program,
                         vardo::gui::ProgramWindows& windows, vardo::gui::MessagePrompter& prompter) {
    using vardo::app::MessageIcon;
    auto on = [&window](const char* name, auto slot) {
        if (QAction* a = vardo::gui::findAction(&window, name)) {
            a->setEnabled(true);
            QObject::connect(a, &QAction::triggered, &window, slot);
        }
    };
    on("mnuDltDetect", [&program, &prompter] {
        const auto drive = program.tapeDrive();
        prompter.tell(drive ? drive->text : vardo::app::kMsgNoTapeDrive, MessageIcon::Information);
    });
    on("mnuDltTrackImage", [&window, &program, &windows, &prompter] {
        if (!program.tapeDrive()) {
            prompter.tell(vardo::app::kMsgNoTapeDrive, MessageIcon::Information);
            return;
        }
        QAction* item = vardo::gui::findAction(&window, "mnuDltTrackImage");
        const QString caption = item ? item->text().remove(QRegularExpression("\\(&.\\)|\\.\\.\\.$")) : QString();
        const QString path = QFileDialog::getOpenFileName(
            &window, caption, {}, "ISOイメージ (*.iso);;UDFイメージ (*.udi);;すべてのファイル (*.*)");
        if (path.isEmpty()) return;
        vardo::app::TapeObserver observer;
        observer.status = [&windows](const std::string& text) { windows.showBusyText(text); };
        observer.pump = [] { QCoreApplication::processEvents(); };
        observer.retry = [&prompter](const std::string& text) {
            return prompter.ask(text, vardo::app::Buttons::RetryCancel, MessageIcon::Warning,
                                vardo::app::Answer::Retry) == vardo::app::Answer::Retry;
        };
        const vardo::app::TapeResult r = program.saveImageToTape(path.toStdString(), observer);
        windows.showBusyText("");
        prompter.tell(r.message, r.ok ? MessageIcon::Information : MessageIcon::Error);
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The program ends through its main window's close, never because a message box or the
    // splash was the last window to go.
    app.setQuitOnLastWindowClosed(false);
    // The utility library's pauses and long file services keep the windows alive.
    QoSub_SetEventPump([] { QCoreApplication::processEvents(); });

    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string_view> views(args.begin(), args.end());
    const std::string commandLine = vardo::app::joinCommandLine(views);

    vardo::gui::MainWindow window;
    vardo::gui::MessagePrompter prompter;
    vardo::gui::ProgramWindows windows(window);
    vardo::app::Program program(vardo::app::productConfiguration(), vardo::app::defaultProgramPaths(), windows,
                                prompter);
    windows.setProgram(&program);
    bool running = false;
    vardo::gui::EndRequest endRequest([&] {
        prompter.endRequested();
        if (running) window.close();
    });
    std::unique_ptr<QSocketNotifier> secondStarts;
    window.setCloseHandlers([&] { return program.queryClose(); },
                            [&] {
                                // The socket goes with the program's close: stop watching it first.
                                secondStarts.reset();
                                program.close();
                                QCoreApplication::quit();
                            });

    window.setRescanHandler([&] { program.rescan(); });
    connectTapeCommands(window, program, windows, prompter);
    vardo::app::StartOptions options;
    options.diagnosticStart = diagnosticKeysHeld();
    if (options.diagnosticStart) window.setWindowTitle(window.windowTitle() + " (Debug)");
    const StartOutcome outcome = program.start(commandLine, options);
    if (outcome == StartOutcome::HandedToFirstInstance || outcome == StartOutcome::EndedAtOnce) return 0;
    if (outcome != StartOutcome::Running) return 1;
    running = true;
    prompter.setOwner(&window);
    secondStarts = listenForSecondStarts(program, window);
    // An end asked for while the program was still starting is carried out now.
    if (endRequest.requested()) QTimer::singleShot(0, &window, [&window] { window.close(); });
    return app.exec();
}
