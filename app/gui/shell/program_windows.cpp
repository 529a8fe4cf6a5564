#include "shell/program_windows.h"

#include <QApplication>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include "shell/main_window.h"
#include "qosub.h"
#include "shell/splash_window.h"
#include "vardo/app/job_model.h"
#include "vardo/app/settings.h"

namespace vardo::gui {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Window positions are stored in twips, as the settings file has always kept them.
constexpr int kTwipsPerPixel = 15;

}  // namespace

ProgramWindows::ProgramWindows(MainWindow& main) : main_(main) {}
ProgramWindows::~ProgramWindows() = default;

void ProgramWindows::showSplash(std::string_view text) {
    if (!splash_) {
        splash_ = std::make_unique<SplashWindow>();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            splash_->move(screen->availableGeometry().center() - splash_->rect().center());
        splash_->show();
    }
    splash_->setRunningText(qs(text));
    QCoreApplication::processEvents();
}

void ProgramWindows::closeSplash() { splash_.reset(); }

void ProgramWindows::pause(int ms) { GoEvents(ms); }

void ProgramWindows::registerDocumentType(const app::DocumentType& t) {
    // A desktop without a writable data folder still runs the program; the types stay unregistered.
    (void)ExtensionReg(t.extension.c_str(), t.typeName.c_str(), t.description.c_str(), t.openCommand.c_str(),
                       t.icon.c_str());
}

void ProgramWindows::showRobotControls(bool connected) { main_.showRobotControls(connected); }

void ProgramWindows::fillDrivePane(const app::DriveList& list, bool largeIcons, bool reversed) {
    std::vector<app::DriveRecord> drives = list.drives;
    std::vector<DrivePaneRow> rows;
    for (const auto& item : app::drivePaneOrder(drives, reversed)) {
        const auto& d = drives[size_t(item.drive)];
        if (largeIcons)
            rows.push_back({app::drivePaneText(d, true)});
        else
            rows.push_back({app::drivePaneText(d, false), app::typeColumnText(d), d.description, d.revision,
                            app::capabilityNote(d)});
    }
    main_.showDrives(rows, qs(app::kMsgNoDrivesFound));
}

void ProgramWindows::clearDrivePane() { main_.showDrives({}, QString()); }

void ProgramWindows::showBusyText(std::string_view text) {
    main_.statusBar()->showMessage(qs(text));
    QCoreApplication::processEvents();
}

// Later, from the event loop: the close may be asked for from inside a menu command.
void ProgramWindows::closeMainWindow() { QTimer::singleShot(0, &main_, [this] { main_.close(); }); }

bool ProgramWindows::autoInsertNotification() {
    int32_t autoRun = 0;
    return DriveSettingNT(0, &autoRun) == 1 && autoRun != 0;
}

void ProgramWindows::fillStatusBar(const app::StatusPanels& p) {
    main_.setStatusPanels({qs(p.transport), qs(p.autoInsert), qs(p.autorunShield)});
}

void ProgramWindows::showMainWindow() {
    main_.show();
    main_.raise();
}

void ProgramWindows::showJob(int slot) {
    if (!program_) return;
    main_.showJobWindow(slot, qs(app::jobWindowCaption(program_->jobs().run(slot), slot)));
    showMainWindow();
}

// The workspace loader, the VideoCD job editor and the label editor are windows the program
// does not have yet: their command-line forms open nothing.
void ProgramWindows::act(const app::CommandLineAction&) {}

// No tip of the day is written yet.
void ProgramWindows::showTips() {}

// Until the starter exists, the main window stands in for it: the program must not start
// without a window.
void ProgramWindows::showStarter() { showMainWindow(); }

bool ProgramWindows::busy() { return false; }

void ProgramWindows::beep(int, int) { QApplication::beep(); }

void ProgramWindows::closeJobWindow(int slot) { main_.closeJobWindow(slot); }

void ProgramWindows::storeWindowState(app::Settings& s) {
    s.mainMaximized = main_.isMaximized() ? 1 : 0;
    if (main_.isMinimized() || main_.isMaximized()) return;
    const QRect g = main_.geometry();
    s.mainWindow = {g.x() * kTwipsPerPixel, g.y() * kTwipsPerPixel, g.width() * kTwipsPerPixel,
                    g.height() * kTwipsPerPixel};
}

void ProgramWindows::storePaneLayout(app::Settings& s) { s.drivePaneWidth = main_.drivePaneWidth() * kTwipsPerPixel; }

}  // namespace vardo::gui
