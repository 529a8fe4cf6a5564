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
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeWidget>

#include "shell/main_menu.h"
#include "shell/menu_builder.h"
#include "vardo/app/product_config.h"

namespace vardo::gui {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Status bar panels after the job count and the LED: transport, auto-insert, autorun shield.
constexpr int kStatusPanels = 3;

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      mdi_(new QMdiArea),
      drivePane_(new QStackedWidget),
      drives_(new QTreeWidget),
      noDrives_(new QLabel) {
    const auto& product = app::productConfiguration();
    setObjectName("frmMain");
    setWindowTitle(QString::fromUtf8(product.title.data(), static_cast<qsizetype>(product.title.size())));
    mdi_->setObjectName("mdiClient");
    drives_->setObjectName("lvwDrives");
    drives_->setRootIsDecorated(false);
    drives_->header()->hide();
    noDrives_->setObjectName("lblNoDrives");
    noDrives_->setWordWrap(true);
    noDrives_->setAlignment(Qt::AlignCenter);
    drivePane_->setObjectName("picDrivePane");
    drivePane_->addWidget(drives_);
    drivePane_->addWidget(noDrives_);
    auto* split = new QSplitter;
    split->setObjectName("splDrives");
    split->addWidget(drivePane_);
    split->addWidget(mdi_);
    split->setStretchFactor(1, 1);
    setCentralWidget(split);
    for (int i = 0; i < kStatusPanels; ++i) {
        auto* panel = new QLabel;
        panel->setObjectName(QString("sbrPanel%1").arg(i + 4));
        statusBar()->addPermanentWidget(panel);
        panels_.push_back(panel);
    }
    buildMenuBar(menuBar(), mainMenus(std::string(product.shortTitle),
                                      parseInternetSites(std::string(product.internetSites))));
    connectCommands();
    updateWindowMenu();
}

void MainWindow::setCloseHandlers(std::function<bool()> query, std::function<void()> closed) {
    queryClose_ = std::move(query);
    closed_ = std::move(closed);
}

void MainWindow::setRescanHandler(std::function<void()> rescan) {
    rescan_ = std::move(rescan);
    if (QAction* a = findAction(this, "mnuRescan")) a->setEnabled(bool(rescan_));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (queryClose_ && !queryClose_()) {
        event->ignore();
        return;
    }
    event->accept();
    if (closed_) closed_();
}

void MainWindow::showDrives(const std::vector<DrivePaneRow>& rows, const QString& emptyText) {
    drives_->clear();
    for (const auto& r : rows) {
        QStringList columns;
        for (const auto& text : r) columns << qs(text);
        drives_->setColumnCount(std::max(drives_->columnCount(), int(columns.size())));
        drives_->addTopLevelItem(new QTreeWidgetItem(columns));
    }
    if (!rows.empty()) drives_->setCurrentItem(drives_->topLevelItem(0));
    noDrives_->setText(emptyText);
    drivePane_->setCurrentWidget(rows.empty() ? static_cast<QWidget*>(noDrives_) : drives_);
    // With no drive there is nothing to view differently or to tune.
    for (const char* name : {"mnuLargeIcons", "mnuDetails", "mnuDriveOrder", "mnuDriveTuning"})
        if (QAction* a = findAction(this, name)) a->setEnabled(!rows.empty() && a->isEnabled());
}

void MainWindow::setStatusPanels(const QStringList& panels) {
    for (size_t i = 0; i < panels_.size(); ++i) panels_[i]->setText(qsizetype(i) < panels.size() ? panels[qsizetype(i)] : QString());
}

void MainWindow::showRobotControls(bool connected) {
    for (const char* name : {"mnuRoboLoad", "mnuRoboUnload", "mnuRoboReject", "mnuViewRobotToolbar"})
        if (QAction* a = findAction(this, name)) a->setVisible(connected);
    if (auto* robot = findChild<QMenu*>("mnuRobot")) robot->menuAction()->setVisible(connected);
    if (!connected)
        for (const char* name : {"mnuNewStreamJob", "mnuNewServerJob"})
            if (QAction* a = findAction(this, name)) a->setEnabled(false);
}

void MainWindow::showJobWindow(int slot, const QString& caption) {
    const QString name = QString("frmJob%1").arg(slot);
    for (QMdiSubWindow* w : mdi_->subWindowList())
        if (w->objectName() == name) {
            mdi_->setActiveSubWindow(w);
            return;
        }
    auto* window = mdi_->addSubWindow(new QWidget);
    window->setObjectName(name);
    window->setWindowTitle(caption);
    window->show();
    updateWindowMenu();
}

void MainWindow::closeJobWindow(int slot) {
    const QString name = QString("frmJob%1").arg(slot);
    for (QMdiSubWindow* w : mdi_->subWindowList())
        if (w->objectName() == name) {
            mdi_->removeSubWindow(w);
            w->deleteLater();
        }
    updateWindowMenu();
}

int MainWindow::jobWindowCount() const { return int(mdi_->subWindowList().size()); }

int MainWindow::drivePaneWidth() const { return drivePane_->width(); }

void MainWindow::connectCommands() {
    auto on = [this](const char* name, auto slot) {
        if (QAction* a = findAction(this, name)) {
            a->setEnabled(true);
            connect(a, &QAction::triggered, this, slot);
        }
    };
    on("mnuExit", [this] { close(); });
    on("mnuCascade", [this] { mdi_->cascadeSubWindows(); });
    on("mnuTileHorz", [this] { mdi_->tileSubWindows(); });
    on("mnuTileVert", [this] { mdi_->tileSubWindows(); });
    on("mnuArrangeIcons", [this] { mdi_->tileSubWindows(); });
    // Carried out by the program once it has one (setRescanHandler).
    if (QAction* a = findAction(this, "mnuRescan"))
        connect(a, &QAction::triggered, this, [this] {
            if (rescan_) rescan_();
        });
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { updateWindowMenu(); });
}

// The Window menu acts on job and explorer windows; with none open it is off.
void MainWindow::updateWindowMenu() {
    if (auto* menu = findChild<QMenu*>("mnuWindow")) menu->setEnabled(!mdi_->subWindowList().isEmpty());
}

}  // namespace vardo::gui
