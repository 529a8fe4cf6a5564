/*
 * Shows the event log in a table through LogModel and offers its menu commands: saving, copying,
 * clearing and adding comments. The log holds the selection: followSelection() writes the view's
 * current row into it, and showSelected() puts the log's selection back into the view after rows
 * are inserted, removed or reset. While rows are being removed, the following_ flag keeps the
 * view's own row changes from reaching the log. Window geometry is stored in twips and converted
 * at 15 twips per pixel both ways, and closing the window only hides it.
 */
#include "log/log_window.h"

#include "shell/view_options.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include "log/log_model.h"
#include "log/log_note_dialog.h"
#include "shell/message_window.h"
#include "vardo/app/product_config.h"
#include "vardo/app/shell_texts.h"

namespace vardo::gui {

namespace {

constexpr int kTwipsPerPixel = 15;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QAction* addItem(QMenu* menu, const char* name, const char* text) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    a->setObjectName(name);
    return a;
}

}  // namespace

LogWindow::LogWindow(app::EventLog& log, std::filesystem::path logFile, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      log_(log),
      file_(std::move(logFile)),
      model_(new LogModel(log, this)),
      list_(new QTableView) {
    setObjectName("frmLog");
    setWindowTitle(qs(app::productConfiguration().title) + " Log");

    auto* bar = new QMenuBar;
    QMenu* logMenu = bar->addMenu("ログ(&L)");
    logMenu->setObjectName("mnuLog");
    connect(addItem(logMenu, "mnuLogSave", "ログの保存(&S)"), &QAction::triggered, this, &LogWindow::saveLog);
    connect(addItem(logMenu, "mnuLogSaveAs", "ログをファイルに保存(&F)..."), &QAction::triggered, this,
            &LogWindow::saveLogAsAsked);
    // Printing the log is not offered.
    addItem(logMenu, "mnuLogPrint", "ログの印刷(&P)...")->setVisible(false);
    logMenu->addSeparator();
    connect(addItem(logMenu, "mnuLogClose", "閉じる(&C)"), &QAction::triggered, this, &QWidget::hide);
    edit_ = bar->addMenu("編集(&E)");
    edit_->setObjectName("mnuLogEdit");
    connect(addItem(edit_, "mnuLogCopy", "コピー(&C)"), &QAction::triggered, this, &LogWindow::copyLog);
    connect(addItem(edit_, "mnuLogClear", "消去(&E)"), &QAction::triggered, this, &LogWindow::clearAsked);
    edit_->addSeparator();
    QAction* note = addItem(edit_, "mnuLogNote", "ログにコメントを追加する(&N)...");
    connect(note, &QAction::triggered, this, &LogWindow::addNote);
    // Double-clicking a row and the edit menu's default item both open the comment dialog.
    edit_->setDefaultAction(note);

    list_->setObjectName("lvwLog");
    list_->setModel(model_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSortingEnabled(false);
    list_->horizontalHeader()->setSectionsClickable(false);
    list_->horizontalHeader()->setHighlightSections(false);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->verticalHeader()->hide();
    // Fixed row heights keep scrolling through ten thousand rows cheap.
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row is one line of the view's font plus 4 pixels.
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
    list_->setWordWrap(false);
    list_->setColumnWidth(0, 240);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The viewport filter provides the right-click menu; see eventFilter().
    list_->viewport()->installEventFilter(this);
    setGridLines(true);
    // Each change of the view's current row goes to the log, unless following_ is off.
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { followSelection(); });
    // While the oldest entries go, the view's current row moves on its own: the log's
    // selection is the truth and is shown again afterwards.
    connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { following_ = false; });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] {
        following_ = true;
        showSelected();
    });
    // After inserts and resets the log's selection is shown again and scrolled into view.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { showSelected(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { showSelected(); });
    connect(list_, &QAbstractItemView::doubleClicked, this, [this] { addNote(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(bar);
    layout->addWidget(list_);
    // The log may already hold a selection when the window is made.
    showSelected();
}

LogWindow::~LogWindow() = default;

void LogWindow::setGridLines(bool on) { showGridLines(list_, on); }

void LogWindow::placeFrom(const app::WindowRect& r) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect full = screen ? screen->geometry() : work;
    // A stored left of 30000 twips is 2000 px, past a 1920 px wide screen; a top less than 24 px
    // (360 twips) above the screen's bottom, or a zero or negative size, also counts as off
    // screen.
    const bool offScreen = r.left / kTwipsPerPixel > full.width() || r.top / kTwipsPerPixel > full.height() - 360 / kTwipsPerPixel ||
                           r.width <= 0 || r.height <= 0;
    if (offScreen) {
        // 8100 by 5925 twips is 540 by 395 pixels, so subtracting half of that size centres the
        // window in the work area.
        resize(8100 / kTwipsPerPixel, 5925 / kTwipsPerPixel);
        move(work.center() - QPoint(540 / 2, 395 / 2));
    } else {
        setGeometry(r.left / kTwipsPerPixel, r.top / kTwipsPerPixel, r.width / kTwipsPerPixel, r.height / kTwipsPerPixel);
    }
}

app::WindowRect LogWindow::place() const {
    const QRect g = geometry();
    // The inverse of placeFrom(): each pixel value is multiplied back by 15, so 1000 twips stored
    // as 66 px returns as 990.
    return {g.x() * kTwipsPerPixel, g.y() * kTwipsPerPixel, g.width() * kTwipsPerPixel, g.height() * kTwipsPerPixel};
}

void LogWindow::saveLog() { saveLogAs(file_); }

bool LogWindow::saveLogAs(const std::filesystem::path& f) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The busy text is set before the save and cleared with an empty text after it, whatever the
    // result.
    if (busy_) busy_(app::kBusySaving);
    // Failures are not shown: the log never stops what the operator does.
    const bool ok = log_.save(f);
    if (busy_) busy_({});
    QApplication::restoreOverrideCursor();
    return ok;
}

void LogWindow::saveLogAsAsked() {
    const QString name = QFileDialog::getSaveFileName(
        this, QString(), QString(), "ログファイル(*.log);;テキストファイル(*.txt);;すべてのファイル(*.*)");
    if (name.isEmpty()) return;
    saveLogAs(std::filesystem::path(name.toStdString()));
}

void LogWindow::copyLog() { QApplication::clipboard()->setText(qs(log_.text())); }

void LogWindow::clearAsked() {
    // The second button is made the default; only a Yes answer clears the log.
    if (showMessage(this, "すべてのログ項目を削除しますか?", app::kStyleYesNo | app::kIconQuestion | app::kDefaultSecond) ==
        app::kResultYes)
        log_.clear();
}

void LogWindow::addNote() {
    LogNoteDialog dialog(this);
    // Nothing is added when the dialog is cancelled, and the dialog's OK needs some text, so an
    // added comment is never empty.
    if (dialog.exec() != QDialog::Accepted) return;
    log_.addComment(dialog.comment().toStdString());
}

void LogWindow::followSelection() {
    // following_ is off only between rowsAboutToBeRemoved and rowsRemoved.
    if (!following_) return;
    const QModelIndex i = list_->currentIndex();
    // No current row clears the log's selection.
    log_.select(i.isValid() ? std::optional<size_t>(size_t(i.row())) : std::nullopt);
}

void LogWindow::showSelected() {
    const auto sel = log_.selected();
    if (!sel) {
        // Without a log selection the view shows none either.
        list_->selectionModel()->clear();
        return;
    }
    const QModelIndex i = model_->index(int(*sel), 0);
    // Moving the current row runs followSelection(), which writes the same row back to the log.
    list_->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list_->scrollTo(i);
}

void LogWindow::closeEvent(QCloseEvent* event) {
    // Closing from the system menu only hides the window.
    event->ignore();
    hide();
}

void LogWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // shownChanged follows the base handling, on every show and every hide.
    emit shownChanged(true);
}

void LogWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit shownChanged(false);
}

bool LogWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        const auto pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex i = list_->indexAt(pos);
        if (i.isValid()) list_->setCurrentIndex(i);
        edit_->popup(list_->viewport()->mapToGlobal(pos));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vardo::gui
