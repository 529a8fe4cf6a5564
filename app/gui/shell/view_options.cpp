#include "shell/view_options.h"

#include <QApplication>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <string_view>

#include "vardo/app/settings.h"

namespace vardo::gui {

namespace {

// The lists that follow the grid-line option; other lists keep their look.
constexpr std::string_view kGridLists[] = {"lvwJobs", "lvwLog", "lvwDList", "lvwAList", "lvwVList", "lvwDisc"};

bool followsGridLines(const QString& name) {
    for (auto n : kGridLists)
        if (name == QLatin1String(n.data(), qsizetype(n.size()))) return true;
    return false;
}

}  // namespace

void showGridLines(QAbstractItemView* view, bool on) {
    if (auto* table = qobject_cast<QTableView*>(view)) {
        table->setShowGrid(on);
        table->setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
        return;
    }
    // The tree lists work on whole rows either way: only the look of the selection follows.
    if (auto* tree = qobject_cast<QTreeView*>(view)) {
        tree->setAllColumnsShowFocus(on);
        // A tree view draws no grid of its own: each cell gets a thin border.
        tree->setStyleSheet(on ? QStringLiteral("QTreeView::item { border: 1px solid #d0d0d0; }") : QString());
    }
}

void applyViewOptions(const app::Settings& settings) {
    const bool flat = settings.toolbarStyle == 1;
    const bool grid = settings.gridLines != app::kOff;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (QToolBar* bar : top->findChildren<QToolBar*>())
            for (QToolButton* b : bar->findChildren<QToolButton*>()) b->setAutoRaise(flat);
        for (QAbstractItemView* view : top->findChildren<QAbstractItemView*>())
            if (followsGridLines(view->objectName())) showGridLines(view, grid);
        if (auto* view = qobject_cast<QAbstractItemView*>(top); view && followsGridLines(view->objectName()))
            showGridLines(view, grid);
    }
}

}  // namespace vardo::gui
