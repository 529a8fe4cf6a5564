/*
 * Builds the program's main frame: an MDI area as the central widget, a menu bar made from the
 * product configuration, and the few menu commands that have work behind them. The constructor
 * order matters. The menus must exist before connectCommands looks actions up by object name.
 * updateWindowMenu runs last, so the Window menu starts disabled while no subwindows are open.
 */
#include "main_window.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

#include "main_menu.h"
#include "menu_builder.h"
#include "vardo/app/product_config.h"

namespace vardo::gui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), mdi_(new QMdiArea(this)) {
    const auto& product = app::productConfiguration();
    setObjectName("frmMain");
    setWindowTitle(QString::fromUtf8(product.title.data(), static_cast<qsizetype>(product.title.size())));
    mdi_->setObjectName("mdiClient");
    setCentralWidget(mdi_);
    buildMenuBar(menuBar(), mainMenus(std::string(product.shortTitle),
                                      parseInternetSites(std::string(product.internetSites))));
    connectCommands();
    updateWindowMenu();
}

void MainWindow::connectCommands() {
    // Only actions that findAction locates are enabled and connected. A name absent from the built
    // menu is skipped silently, and every other action stays as the menu builder left it.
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
    // Activation of a subwindow is what prompts the Window menu's enabled state to be checked
    // again here.
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { updateWindowMenu(); });
}

// The Window menu acts on job and explorer windows; with none open it is off.
void MainWindow::updateWindowMenu() {
    if (auto* menu = findChild<QMenu*>("mnuWindow")) menu->setEnabled(!mdi_->subWindowList().isEmpty());
}

}  // namespace vardo::gui
