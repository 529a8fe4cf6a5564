// VardoCD: the graphical program.
#include <QApplication>
#include <QMdiArea>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drives/drive_commands.h"
#include "drives/drive_pane.h"
#include "log/log_window.h"
#include "qosub.h"
#include "shell/app_font.h"
#include "jobs/job_windows.h"
#include "jobs/job_commands_adapter.h"
#include "labels/label_commands.h"
#include "shell/end_request.h"
#include "shell/main_window.h"
#include "shell/message_prompter.h"
#include "shell/program_windows.h"
#include "shell/shell_commands.h"
#include "shell/version_report.h"
#include "tools/tape_commands.h"
#include "tools/image_tools.h"
#include "tools/tool_windows.h"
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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The program ends through its main window's close, never because a message box or the
    // splash was the last window to go.
    app.setQuitOnLastWindowClosed(false);
    // Every text the program shows is Japanese.
    vardo::gui::useJapaneseFont();
    // The utility library's pauses and long file services keep the windows alive.
    QoSub_SetEventPump([] { QCoreApplication::processEvents(); });

    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string_view> views(args.begin(), args.end());
    const std::string commandLine = vardo::app::joinCommandLine(views);

    vardo::gui::MainWindow window;
    vardo::gui::MessagePrompter prompter;
    vardo::gui::ProgramWindows windows(window);
    const vardo::app::ProgramPaths paths = vardo::app::defaultProgramPaths();
    vardo::app::Program program(vardo::app::productConfiguration(), paths, windows, prompter);
    windows.setProgram(&program);

    // The log window, the drive pane's commands and the menus' routes, on the program's state.
    vardo::gui::LogWindow log(program.log(), paths.logFile, &window);
    vardo::gui::DriveCommands driveCommands(
        vardo::gui::DriveScope{program.drives(), program.settings(), program.jobs(), prompter, &program.robot(),
                               [&program] { return program.engine(); }, [&program] { return program.mainContext(); }},
        window);
    // The tool windows hold drives and engine contexts: a rescan and the end close them first.
    vardo::gui::ToolWindows* tools = nullptr;
    auto toolsClosed = [&tools] { return !tools || tools->closeExplorers(); };
    vardo::gui::ShellScope scope{program.settings(),
                                 program.drives(),
                                 program.jobs(),
                                 prompter,
                                 paths.programFolder,
                                 [&program] { return program.robotConnected(); },
                                 [&program] {
                                     for (const auto& d : program.drives().drives)
                                         if (d.robotFeatures != 0) return true;
                                     return false;
                                 },
                                 [&program, &toolsClosed] {
                                     if (toolsClosed()) program.rescan();
                                 },
                                 [&paths] { return vardo::gui::programVersionReport(paths.programFile, paths.programFolder); }};
    auto* commands = new vardo::gui::ShellCommands(scope, window, driveCommands, &log);
    log.setBusyText([&windows](std::string_view t) { windows.showBusyText(t); });
    windows.attach(&driveCommands, commands, &log);
    vardo::gui::JobWindows jobWindows(*window.findChild<QMdiArea*>("mdiClient"), program, prompter);
    windows.setJobWindows(&jobWindows);
    vardo::gui::JobCommandsAdapter jobCommands(jobWindows, program);
    commands->setJobCommands(&jobCommands);
    bool running = false;
    vardo::gui::EndRequest endRequest([&] {
        prompter.endRequested();
        if (running) window.close();
    });
    std::unique_ptr<QSocketNotifier> secondStarts;
    // Labels: the editor, the print position, the label printer, printing alone and the
    // active job's label file.
    const vardo::gui::LabelCommandHandles labels = vardo::gui::connectLabelCommands(
        window, {program.settings(), prompter,
                 [&program, &jobCommands]() -> vardo::app::JobRecord* {
                     const int slot = jobCommands.active();
                     return slot < 0 ? nullptr : &program.jobs().record(slot);
                 },
                 [] {},
                 [&program]() -> vardo::app::RobotController* {
                     return program.robotConnected() ? &program.robot() : nullptr;
                 },
                 [&program] { return program.drives().drives; }});
    windows.setLabelOpener(labels.openLabel);
    vardo::gui::connectJobLabelPrinting(program, prompter);
    window.setCloseHandlers([&] { return toolsClosed() && program.queryClose() && labels.mayClose(); },
                            [&] {
                                // The socket goes with the program's close: stop watching it first.
                                secondStarts.reset();
                                program.close();
                                QCoreApplication::quit();
                            });

    // Tools, DLT tape: the drive the engine finds and a picked track image written to it.
    vardo::gui::connectTapeCommands(
        window,
        {[&program] { return program.tapeDrive(); },
         [&program](const std::string& image, const vardo::app::TapeObserver& o) { return program.saveImageToTape(image, o); },
         [&window](const QString& caption) { return vardo::gui::pickTrackImage(&window, caption); },
         [&windows](std::string_view text) { windows.showBusyText(text); }},
        prompter);
    // Tools, global image: the file finder, the image description and the post-gap check.
    vardo::gui::connectImageTools(window, prompter);
    // Drive and tool windows: the disc explorer, erasing, the battery, drive tuning, the
    // supported drives, and the data job's image builds.
    tools = new vardo::gui::ToolWindows(
        window, commands->later(),
        {program.drives(), program.settings(), [&program] { return program.qoBindings(); },
         [&window] { return window.drivePane()->selectedDrives(); },
         [&program] { return program.jobs().countRunningJobs() + program.jobs().countQueuedJobs() > 0; },
         [&jobWindows, &program] { return vardo::gui::activeJobOf(jobWindows, program.jobs()); },
         [&window](bool global, const QString& caption) { return vardo::gui::pickBuildTarget(&window, global, caption); },
         [&driveCommands] { driveCommands.showStatuses(); },
         QString::fromUtf8(vardo::app::productConfiguration().title.data(),
                           qsizetype(vardo::app::productConfiguration().title.size()))},
        prompter);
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
