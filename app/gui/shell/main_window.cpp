/*
 * Builds the frame around a horizontal splitter. Its left side holds the drive pane, or a
 * no-drives text, above the job list; its right side is the MDI area. Menus come from mainMenus
 * and are built before the toolbars and status panels. Commands are looked up by object name
 * throughout, which is how state, robot visibility and logo mode switch menu items on and off. A
 * frameless logo sub-window stands apart from job windows and is left out of the Window list and
 * job counts. Stored places are in twips and become pixels at 15 per pixel.
 */
#include "shell/main_window.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>

#include "drives/drive_pane.h"
#include "shell/logo_window.h"
#include "shell/main_menu.h"
#include "shell/main_toolbar.h"
#include "shell/mdi_arrange.h"
#include "shell/menu_builder.h"
#include "shell/status_panels.h"
#include "vardo/app/product_config.h"

namespace vardo::gui {

namespace {

// Passes the length explicitly, so the view need not be null-terminated.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Stored sizes are twips; for example, 3600 twips give 240 pixels.
constexpr int kTwipsPerPixel = 15;
// The smallest size the frame can be dragged to.
constexpr QSize kMinimumSize(590, 445);

// A command's action, or the action of the submenu of that name.
QAction* commandOf(const QWidget* root, const QString& name) {
    // Falls back to a submenu's menuAction, so a state or visibility change can also switch a
    // whole submenu.
    if (QAction* a = findAction(root, name)) return a;
    if (auto* menu = root->findChild<QMenu*>(name)) return menu->menuAction();
    return nullptr;
}

}  // namespace

// The child widgets start without parents and are reparented when placed in the stack, the
// splitters and the central widget.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      mdi_(new QMdiArea),
      drivePaneStack_(new QStackedWidget),
      drives_(new DrivePane),
      noDrives_(new QLabel),
      jobs_(new QTreeWidget),
      splitV_(new QSplitter(Qt::Horizontal)),
      splitJobs_(new QSplitter(Qt::Vertical)) {
    const auto& product = app::productConfiguration();
    setObjectName("frmMain");
    setWindowTitle(qs(product.title));
    setMinimumSize(kMinimumSize);
    mdi_->setObjectName("mdiClient");
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The viewport receives background double-clicks and resizes; eventFilter turns these into
    // mdiDoubleClicked and re-centring the logo.
    mdi_->viewport()->installEventFilter(this);

    noDrives_->setObjectName("lblNoDrives");
    noDrives_->setWordWrap(true);
    noDrives_->setAlignment(Qt::AlignCenter);
    drivePaneStack_->setObjectName("picDrivePane");
    drivePaneStack_->addWidget(drives_);
    // Stack page 0 is the drive list and page 1 the no-drives text; showDriveListOrText switches
    // between them.
    drivePaneStack_->addWidget(noDrives_);

    jobs_->setObjectName("lvwJobs");
    jobs_->setColumnCount(2);
    jobs_->setHeaderLabels({"ジョブ", "ステータス"});
    jobs_->setRootIsDecorated(false);
    // A right-click emits customContextMenuRequested instead of opening a default menu.
    jobs_->setContextMenuPolicy(Qt::CustomContextMenu);

    splitJobs_->setObjectName("imgSplitJobs");
    splitJobs_->addWidget(drivePaneStack_);
    splitJobs_->addWidget(jobs_);
    // When the left column grows or shrinks, the drive pane takes three parts of the change and
    // the job list one.
    splitJobs_->setStretchFactor(0, 3);
    splitJobs_->setStretchFactor(1, 1);
    splitJobs_->setChildrenCollapsible(false);
    splitV_->setObjectName("imgSplitV");
    splitV_->addWidget(splitJobs_);
    splitV_->addWidget(mdi_);
    splitV_->setStretchFactor(1, 1);
    splitV_->setChildrenCollapsible(false);
    setCentralWidget(splitV_);

    // The menu bar must exist before buildToolbars, whose buttons look their commands up by name.
    buildMenuBar(menuBar(), mainMenus(std::string(product.shortTitle), parseInternetSites(std::string(product.internetSites))));
    buildToolbars(this);
    panels_ = new StatusPanels(statusBar());
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { updateWindowMenu(); });
    // The numbered window list is rebuilt both when a sub-window is activated and just before the
    // Window menu opens.
    if (auto* menu = findChild<QMenu*>("mnuWindow")) connect(menu, &QMenu::aboutToShow, this, [this] { updateWindowMenu(); });
    // The left column starts at 3600 / 15 = 240 pixels; the MDI area, with stretch factor 1, takes
    // any spare width.
    splitV_->setSizes({3600 / kTwipsPerPixel, 600});
    // Starts with robot controls hidden and logo mode on, without a picture, so the Window menu
    // and arrangement commands are off.
    showRobotControls(false);
    showLogo(false);
}

MainWindow::~MainWindow() {
    // The MDI area outlives this part of the window while children go: its signals must not
    // reach a window being taken apart.
    disconnect(mdi_, nullptr, this, nullptr);
}

void MainWindow::setCloseHandlers(std::function<bool()> query, std::function<void()> closed) {
    queryClose_ = std::move(query);
    closed_ = std::move(closed);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // With no query handler set, closing is always allowed.
    if (queryClose_ && !queryClose_()) {
        event->ignore();
        return;
    }
    event->accept();
    if (closed_) closed_();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    centreLogo();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mdi_->viewport() && event->type() == QEvent::MouseButtonDblClick) emit mdiDoubleClicked();
    if (watched == mdi_->viewport() && event->type() == QEvent::Resize) centreLogo();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showDriveListOrText(bool anyDrive, const QString& emptyText) {
    // The text is set even when drives exist, so it is ready if the list later empties.
    noDrives_->setText(emptyText);
    drivePaneStack_->setCurrentWidget(anyDrive ? static_cast<QWidget*>(drives_) : noDrives_);
    for (const char* name : {"mnuLargeIcons", "mnuDetails", "mnuDriveOrder", "mnuDriveTuning"})
        if (QAction* a = findAction(this, name)) a->setEnabled(anyDrive);
    // Makes the first drive current when drives exist but none is selected.
    if (anyDrive && drives_->topLevelItemCount() > 0 && drives_->selectedItems().isEmpty())
        drives_->setCurrentItem(drives_->topLevelItem(0));
}

// Looks each name up as a command, then as a submenu, then as any other action of that name; names
// that match nothing are skipped. Checked state is applied only to checkable actions.
void MainWindow::applyCommandStates(const app::CommandStates& states) {
    for (const auto& [name, s] : states) {
        QAction* a = commandOf(this, QString::fromStdString(name));
        if (!a) {
            // A toolbar button of its own (not mirroring a menu command).
            a = findChild<QAction*>(QString::fromStdString(name));
            if (!a) continue;
        }
        if (a->isVisible() != s.visible) a->setVisible(s.visible);
        if (a->isEnabled() != s.enabled) a->setEnabled(s.enabled);
        if (a->isCheckable() && a->isChecked() != s.checked) a->setChecked(s.checked);
    }
}

void MainWindow::showRobotControls(bool connected, const QString& robotName) {
    robotShown_ = connected;
    // Hides or shows the individual robot commands, including the robot toolbar's View entry.
    for (const char* name : {"mnuRoboLoad", "mnuRoboUnload", "mnuRoboReject", "mnuViewRobotToolbar"})
        if (QAction* a = findAction(this, name)) a->setVisible(connected);
    if (auto* robot = findChild<QMenu*>("mnuRobot")) robot->menuAction()->setVisible(connected);
    if (auto* bar = findChild<QToolBar*>("tbRobo")) {
        // Pads the robot's name with two spaces on each side.
        if (auto* label = bar->findChild<QLabel*>("lblRobo")) label->setText("  " + robotName + "  ");
        bar->setVisible(connected);
    }
    if (QAction* a = findAction(this, "mnuRoboOptions")) a->setEnabled(connected);
    // Stream and server jobs need the robot.
    for (const char* name : {"mnuNewStreamJob", "mnuNewServerJob"})
        if (QAction* a = findAction(this, name)) a->setEnabled(connected && a->isEnabled());
}

void MainWindow::showLogo(bool picture) {
    // Only one logo sub-window ever exists; a false `picture`, or a logo already shown, only
    // switches the Window menu off.
    if (picture && !logoWindow_) {
        logo_ = new LogoWindow;
        logoWindow_ = mdi_->addSubWindow(logo_, Qt::FramelessWindowHint);
        logoWindow_->setObjectName("frmLogo");
        // Closing the logo sub-window does not delete it, so logoWindow_ stays valid until
        // hideLogo removes it.
        logoWindow_->setAttribute(Qt::WA_DeleteOnClose, false);
        logoWindow_->show();
        centreLogo();
    }
    if (auto* menu = findChild<QMenu*>("mnuWindow")) menu->setEnabled(false);
    for (const char* name : {"mnuCascade", "mnuTileHorz", "mnuTileVert"})
        if (QAction* a = findAction(this, name)) a->setEnabled(false);
}

void MainWindow::hideLogo() {
    // Both pointers are cleared, so logoShown turns false and a later showLogo can create a new
    // logo.
    if (logoWindow_) {
        mdi_->removeSubWindow(logoWindow_);
        logoWindow_->deleteLater();
        logoWindow_ = nullptr;
        logo_ = nullptr;
    }
    if (auto* menu = findChild<QMenu*>("mnuWindow")) menu->setEnabled(true);
    for (const char* name : {"mnuCascade", "mnuTileHorz", "mnuTileVert"})
        if (QAction* a = findAction(this, name)) a->setEnabled(true);
}

bool MainWindow::logoShown() const { return logoWindow_ != nullptr; }

void MainWindow::centreLogo() {
    if (!logoWindow_) return;
    logoWindow_->adjustSize();
    const QRect area = mdi_->viewport()->rect();
    // Centres the logo in the viewport; for example, an 800×600 viewport and a 300×200 logo give
    // (250, 200). A logo larger than the viewport is pinned at 0.
    logoWindow_->move(std::max(0, (area.width() - logoWindow_->width()) / 2),
                      std::max(0, (area.height() - logoWindow_->height()) / 2));
}

void MainWindow::setJobListVisible(bool visible) { jobs_->setVisible(visible); }

void MainWindow::showJobWindow(int slot, const QString& caption) {
    // Each job slot has one window, named by number, e.g. slot 3 gives "frmJob3". An existing
    // window only gets the new caption and is activated.
    const QString name = QString("frmJob%1").arg(slot);
    for (QMdiSubWindow* w : mdi_->subWindowList())
        if (w->objectName() == name) {
            w->setWindowTitle(caption);
            mdi_->setActiveSubWindow(w);
            return;
        }
    // The job window is an empty placeholder widget.
    auto* window = mdi_->addSubWindow(new QWidget);
    window->setObjectName(name);
    window->setWindowTitle(caption);
    window->show();
    updateWindowMenu();
}

void MainWindow::closeJobWindow(int slot) {
    const QString name = QString("frmJob%1").arg(slot);
    // Closes every window with that name; the menu is rebuilt even when none matched.
    for (QMdiSubWindow* w : mdi_->subWindowList())
        if (w->objectName() == name) {
            mdi_->removeSubWindow(w);
            w->deleteLater();
        }
    updateWindowMenu();
}

int MainWindow::jobWindowCount() const {
    const auto windows = mdi_->subWindowList();
    // Counts every sub-window except the logo, minimised and hidden ones included.
    return int(std::count_if(windows.begin(), windows.end(), [](QMdiSubWindow* w) { return w->objectName() != "frmLogo"; }));
}

void MainWindow::updateWindowMenu() {
    auto* menu = findChild<QMenu*>("mnuWindow");
    if (!menu) return;
    for (QAction* a : menu->actions())
        if (a->objectName().startsWith("mnuWindowList")) {
            menu->removeAction(a);
            // Deleted later rather than at once, since this runs from aboutToShow while the menu
            // is handling its own signals.
            a->deleteLater();
        }
    QAction* closeAll = findAction(this, "mnuCloseAll");
    int n = 0;
    for (QMdiSubWindow* w : mdi_->subWindowList()) {
        if (w == logoWindow_) continue;
        ++n;
        // Entries are numbered in sub-window order without the logo, e.g. "&1 A" and "&2 B" for
        // two job windows; only the active window's entry is checked.
        auto* a = new QAction(QString("&%1 %2").arg(n).arg(w->windowTitle()), menu);
        a->setObjectName(QString("mnuWindowList%1").arg(n));
        a->setCheckable(true);
        a->setChecked(w == mdi_->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, w] {
            // A minimised window is restored first, so choosing it from the list brings it back
            // into view.
            if (w->isMinimized()) w->showNormal();
            mdi_->setActiveSubWindow(w);
        });
        // Entries go just before mnuCloseAll; Qt appends them to the menu's end if that action is
        // not found.
        menu->insertAction(closeAll, a);
    }
}

void MainWindow::restorePlace(const app::Settings& s) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen, a 1024×768 work area is assumed.
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const app::WindowRect& r = s.mainWindow;
    const QRect stored(r.left / kTwipsPerPixel, r.top / kTwipsPerPixel, r.width / kTwipsPerPixel, r.height / kTwipsPerPixel);
    // Falls back to 1000×700, clipped to the work area and centred, when the left edge holds the
    // kOffScreenLeft marker, the stored width is under 590 pixels, or the rectangle is off screen.
    // For example, a width of 8000 twips gives 533 pixels and takes the fallback.
    if (r.left == app::kOffScreenLeft || stored.width() < kMinimumSize.width() || !work.intersects(stored)) {
        resize(std::min(work.width(), 1000), std::min(work.height(), 700));
        move(work.center() - rect().center());
    } else {
        setGeometry(stored);
    }
    // Maximising after the normal geometry is set lets a restore from maximised return to the
    // stored rectangle.
    if (s.mainMaximized) setWindowState(windowState() | Qt::WindowMaximized);
    // The drive column gets at least 120 pixels and the MDI area at least 200; 3600 twips in a
    // 1000-pixel window gives 240 and 760.
    splitV_->setSizes({std::max(120, s.drivePaneWidth / kTwipsPerPixel), std::max(200, width() - s.drivePaneWidth / kTwipsPerPixel)});
    const int jobsHeight = std::max(40, s.jobListHeight / kTwipsPerPixel);
    // The job list gets at least 40 pixels and the drive pane above it at least 80.
    splitJobs_->setSizes({std::max(80, height() - jobsHeight), jobsHeight});
    // Only the exact kOff value hides the job list.
    setJobListVisible(s.showJobList != app::kOff);
}

void MainWindow::storePlace(app::Settings& s) const {
    s.mainMaximized = isMaximized() ? 1 : 0;
    // The rectangle is stored only in the normal state, so a maximised or minimised close keeps
    // the last normal place.
    if (!isMinimized() && !isMaximized()) {
        const QRect g = geometry();
        s.mainWindow = {g.x() * kTwipsPerPixel, g.y() * kTwipsPerPixel, g.width() * kTwipsPerPixel,
                        g.height() * kTwipsPerPixel};
    }
    s.drivePaneWidth = drivePaneWidth() * kTwipsPerPixel;
    // A hidden job list keeps its previously stored height.
    if (jobs_->isVisible()) s.jobListHeight = jobListHeight() * kTwipsPerPixel;
}

// The drive pane width is the width of the whole left splitter column.
int MainWindow::drivePaneWidth() const { return splitJobs_->width(); }
int MainWindow::jobListHeight() const { return jobs_->height(); }

}  // namespace vardo::gui
