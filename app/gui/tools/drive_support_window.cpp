/*
 * Shows the engine's drive support table in a read-only, sortable list. The rows are fetched once
 * by fill(), which a 50 ms single-shot timer calls after construction. Each list item keeps the
 * index of its row in rows_ under Qt::UserRole, so describe() can put that row's hex text in the
 * status bar however the list is sorted. find() searches the rows in their current display order,
 * starting after the current item or at the item last clicked. The two copy actions put copyShort
 * or copyLong of rows_ on the clipboard.
 */
#include "tools/drive_support_window.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "vardo/base/format_message.h"

namespace vardo::gui {

// qo_ holds a reference, so the bindings passed in must outlive the dialog.
DriveSupportWindow::DriveSupportWindow(const app::QoBindings& qo, bool gridLines, QWidget* parent) : QDialog(parent), qo_(qo) {
    setObjectName("frmDriveSupport");
    setWindowTitle("Supported Drives");
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName("tbSupport");
    search_ = new QLineEdit(this);
    search_->setObjectName("txtSearch");
    search_->setMaxLength(16);
    bar->addWidget(search_);
    findAction_ = bar->addAction("Find (Brand/Model fields)");
    findAction_->setObjectName("btnFind");
    // Find starts disabled. The textChanged handler enables it only while the box holds non-blank
    // text, and Return does nothing while it is disabled.
    findAction_->setEnabled(false);
    QAction* copyShortAction = bar->addAction("Copy (short)");
    QAction* copyLongAction = bar->addAction("Copy (long)");
    QAction* okAction = bar->addAction("OK");
    layout->addWidget(bar);
    list_ = new QTreeWidget(this);
    list_->setObjectName("lvwDrives");
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    list_->setSortingEnabled(true);
    list_->setMinimumHeight(8);
    QStringList headers;
    // The column headers come from kSupportColumns, and fill() writes each row's columns by the
    // same position.
    for (const char* h : app::kSupportColumns) headers << h;
    list_->setHeaderLabels(headers);
    if (gridLines) list_->setStyleSheet("QTreeView::item { border: 1px solid #d0d0d0; }");
    layout->addWidget(list_);
    status_ = new QStatusBar(this);
    status_->setObjectName("sbSupport");
    layout->addWidget(status_);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { findAction_->setEnabled(!t.trimmed().isEmpty()); });
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        if (findAction_->isEnabled()) find();
    });
    connect(findAction_, &QAction::triggered, this, &DriveSupportWindow::find);
    connect(copyShortAction, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(QString::fromStdString(app::copyShort(rows_))); });
    connect(copyLongAction, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(QString::fromStdString(app::copyLong(rows_))); });
    connect(okAction, &QAction::triggered, this, &QDialog::accept);
    // A click stores the item's display position in searchFrom_ and sets clickedRow_, so the next
    // find() starts at the clicked item itself rather than after it.
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const int row = item->data(0, Qt::UserRole).toInt();
        describe(row);
        searchFrom_ = list_->indexOfTopLevelItem(item);
        clickedRow_ = true;
    });
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect work = s->availableGeometry();
        // The dialog takes the primary screen's available area less a 10-pixel margin on each
        // side; with no primary screen it keeps its default geometry.
        setGeometry(work.left() + 10, work.top() + 10, work.width() - 20, work.height() - 20);
    }
    QTimer::singleShot(50, this, &DriveSupportWindow::fill);
}

int DriveSupportWindow::rowCount() const { return list_->topLevelItemCount(); }

void DriveSupportWindow::fill() {
    // A second call does nothing once rows are loaded. An empty result leaves rows_ empty, so a
    // later call fetches again.
    if (!rows_.empty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    rows_ = app::supportedDrives(qo_);
    // Sorting is off while items are added so the list is not re-sorted on each insert; it is
    // turned back on afterwards.
    list_->setSortingEnabled(false);
    for (size_t i = 0; i < rows_.size(); ++i) {
        auto* item = new QTreeWidgetItem(list_);
        for (size_t c = 0; c < rows_[i].columns.size(); ++c) item->setText(int(c), QString::fromStdString(rows_[i].columns[c]));
        // The item stores i, its index in rows_, which stays correct whatever column the user
        // sorts by.
        item->setData(0, Qt::UserRole, int(i));
    }
    list_->setSortingEnabled(true);
    list_->sortByColumn(-1, Qt::AscendingOrder);
    if (!rows_.empty()) {
        list_->setCurrentItem(list_->topLevelItem(0));
        describe(0);
    }
    setWindowTitle(QString("Supported Drives - ") +
                   QString::fromStdString(formatMessage(app::kSupportTotal, {std::to_string(rows_.size())})));
    QApplication::restoreOverrideCursor();
}

void DriveSupportWindow::describe(int row) {
    // Out-of-range rows, including -1, are ignored and leave the status bar as it was.
    if (row >= 0 && size_t(row) < rows_.size()) status_->showMessage(QString::fromStdString(app::supportRowHex(rows_[size_t(row)])));
}

void DriveSupportWindow::find() {
    // The search runs over the list as it is sorted now.
    std::vector<app::SupportRow> shown;
    // shown is rows_ reordered to match the display, so an index returned by findSupportRow is
    // also the item's position in list_.
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        shown.push_back(rows_[size_t(list_->topLevelItem(i)->data(0, Qt::UserRole).toInt())]);
    const int current = list_->indexOfTopLevelItem(list_->currentItem());
    // Example: with 5 items and item 4 current, start is (4+1)%5 = 0, wrapping to the top. With no
    // current item, indexOfTopLevelItem gives -1 and start is 0. The max with 1 avoids a modulo by
    // zero on an empty list.
    const size_t start = clickedRow_ ? size_t(std::max(searchFrom_, 0)) : size_t(current + 1) % std::max<size_t>(shown.size(), 1);
    // The clicked start is used once; later searches go on from the found item.
    clickedRow_ = false;
    const auto hit = app::findSupportRow(shown, start, search_->text().toStdString());
    if (!hit) {
        // No match beeps and leaves the current item unchanged.
        QApplication::beep();
        return;
    }
    QTreeWidgetItem* item = list_->topLevelItem(int(*hit));
    list_->setCurrentItem(item);
    list_->scrollToItem(item);
    describe(item->data(0, Qt::UserRole).toInt());
    list_->setFocus();
}

}  // namespace vardo::gui
