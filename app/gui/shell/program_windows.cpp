/*
 * Implements the program's window interface over the Qt windows: each override forwards to
 * MainWindow, the splash, the job windows, the drive commands or the log window. The pointers
 * given by setProgram, attach and setJobWindows start null. Each method checks the pointers it
 * uses, so calls made before they are set fall back or do nothing. Many methods end with
 * ShellCommands::refresh, so menu states follow the change.
 */
#include "shell/program_windows.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include "drives/drive_commands.h"
#include "drives/drive_pane.h"
#include "log/log_window.h"
#include "jobs/job_windows.h"
#include "shell/main_window.h"
#include "qosub.h"
#include "shell/help_windows.h"
#include "shell/shell_commands.h"
#include "shell/splash_window.h"
#include "shell/status_panels.h"
#include "vardo/app/job_model.h"
#include "vardo/app/settings.h"

namespace vardo::gui {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

ProgramWindows::ProgramWindows(MainWindow& main) : main_(main) {}
ProgramWindows::~ProgramWindows() = default;

void ProgramWindows::attach(DriveCommands* drives, ShellCommands* commands, LogWindow* log) {
    drives_ = drives;
    commands_ = commands;
    log_ = log;
}

void ProgramWindows::showSplash(std::string_view text) {
    // The splash is created and centred on the primary screen only on the first call; later calls
    // change only its text.
    if (!splash_) {
        splash_ = std::make_unique<SplashWindow>();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            splash_->move(screen->availableGeometry().center() - splash_->rect().center());
        splash_->show();
    }
    splash_->setRunningText(qs(text));
    // Pending events run at once, so the new text paints while startup work keeps the event loop
    // busy.
    QCoreApplication::processEvents();
}

void ProgramWindows::closeSplash() { splash_.reset(); }

void ProgramWindows::pause(int ms) { GoEvents(ms); }

void ProgramWindows::registerDocumentType(const app::DocumentType& t) {
    // A desktop without a writable data folder still runs the program; the types stay unregistered.
    (void)ExtensionReg(t.extension.c_str(), t.typeName.c_str(), t.description.c_str(), t.openCommand.c_str(),
                       t.icon.c_str());
}

void ProgramWindows::showRobotControls(bool connected) {
    std::string name;
    // The first robot-managed drive that has a name gives the toolbar its name; otherwise the name
    // stays empty.
    if (program_ && connected)
        for (const auto& d : program_->drives().drives)
            if (d.robotManaged() && !d.robotName.empty()) {
                name = d.robotName;
                break;
            }
    main_.showRobotControls(connected, qs(name));
    if (commands_) commands_->refresh();
}

void ProgramWindows::fillDrivePane(const app::DriveList&, bool, bool) {
    // The pane is filled by DriveCommands from its own data, and refresh then updates the menu
    // states.
    if (drives_) drives_->fill();
    if (commands_) commands_->refresh();
}

void ProgramWindows::clearDrivePane() {
    main_.drivePane()->clear();
    main_.showDriveListOrText(false, QString());
}

void ProgramWindows::showBusyText(std::string_view text) {
    main_.statusPanels()->showBusyText(qs(text));
    // Pending events run at once, so the text shows before the busy work goes on.
    QCoreApplication::processEvents();
}

// Later, from the event loop: the close may be asked for from inside a menu command.
void ProgramWindows::closeMainWindow() { QTimer::singleShot(0, &main_, [this] { main_.close(); }); }

bool ProgramWindows::autoInsertNotification() {
    int32_t autoRun = 0;
    // True only when DriveSettingNT returns 1 and sets a nonzero value; any other return counts as
    // off.
    return DriveSettingNT(0, &autoRun) == 1 && autoRun != 0;
}

void ProgramWindows::fillStatusBar(const app::StatusPanels& p) {
    main_.statusPanels()->setTransport(qs(p.transport));
    main_.statusPanels()->setAutoInsert(qs(p.autoInsert));
    // This system has no autoplay command to redirect: the panel stays sunken.
    main_.statusPanels()->setAutorunShield(qs(p.autorunShield), false);
}

void ProgramWindows::showMainWindow() {
    // The stored place is applied only while the window is hidden, so a window already shown keeps
    // where it is.
    if (program_ && !main_.isVisible()) main_.restorePlace(program_->settings());
    main_.show();
    main_.raise();
    if (log_ && program_) {
        log_->setGridLines(program_->settings().gridLines != app::kOff);
        // The "placed" property makes the log take its stored place once; later calls leave it
        // where it was moved.
        if (!log_->property("placed").toBool()) {
            log_->placeFrom(program_->settings().logWindow);
            log_->setProperty("placed", true);
        }
    }
    if (commands_) commands_->refresh();
}

void ProgramWindows::showJob(int slot) {
    // With job windows set, they show the slot. Otherwise the main window's own job window is
    // used, which needs the program for its caption.
    if (jobs_) {
        jobs_->show(slot);
        showMainWindow();
        if (commands_) commands_->refresh();
        return;
    }
    if (!program_) return;
    main_.showJobWindow(slot, qs(app::jobWindowCaption(program_->jobs().run(slot), slot)));
    showMainWindow();
}

// A label file opens in the label editor; the workspace loader and the VideoCD job editor
// are windows the program does not have yet: their command-line forms open nothing.
void ProgramWindows::act(const app::CommandLineAction& action) {
    if (action.kind == app::CommandLineAction::OpenLabel && openLabel_) openLabel_(action.path);
}

void ProgramWindows::showTips() {
    if (commands_) commands_->showTip(false);
}

// Until the starter exists, the main window stands in for it: the program must not start
// without a window.
void ProgramWindows::showStarter() { showMainWindow(); }

bool ProgramWindows::busy() { return main_.busy(); }

// Frequency and duration are ignored; QApplication::beep plays the platform's beep.
void ProgramWindows::beep(int, int) { QApplication::beep(); }

void ProgramWindows::closeJobWindow(int slot) {
    // Same split as showJob: the job windows remove the slot if they exist, otherwise the main
    // window closes its own.
    if (jobs_)
        jobs_->remove(slot);
    else
        main_.closeJobWindow(slot);
    if (commands_) commands_->refresh();
}

void ProgramWindows::storeWindowState(app::Settings& s) {
    main_.storePlace(s);
    // The log's place is saved only after it was placed from the settings, so a log never placed
    // leaves the stored place as it was.
    if (log_ && log_->property("placed").toBool()) s.logWindow = log_->place();
}

void ProgramWindows::storePaneLayout(app::Settings& s) { main_.storePlace(s); }

void ProgramWindows::showDriveStatus(int drive) {
    // Drive indexes outside 0..count-1, and calls before the program is set, are ignored.
    if (!program_ || drive < 0 || drive >= program_->drives().count()) return;
    main_.drivePane()->showStatus(program_->drives().drives[size_t(drive)], drive);
}

}  // namespace vardo::gui
