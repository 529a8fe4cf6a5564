/*
 * Runs an erase session for several recorders in a dialog with no close box, driven by one QTimer.
 * The timer first fires once after 50 ms to prepare and start the session. It then fires every
 * second to poll the session, refreshing the per-drive list and the overall bar until the poll
 * reports it is no longer running. finish() shows any message, ends the session and closes the
 * dialog, Accepted only for result 1. run() builds the dialog on the stack, executes it and
 * returns that result.
 */
#include "tools/erase_dialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "vardo/app/prompter.h"

namespace vardo::gui {
namespace {

// A pause that keeps the window alive while it waits.
void pauseWithEvents(int ms) {
    // The nested loop processes events until the timer quits it, so the window keeps repainting
    // and handling input for the whole pause.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

// drives_ is a span, so the DriveRecord array must outlive the dialog. pauseWithEvents is handed
// to the session, so the session's pauses also keep processing events.
EraseDialog::EraseDialog(const app::QoBindings& qo, std::span<app::DriveRecord> drives, std::vector<int> recorders, int32_t mode,
                         app::Prompter& prompter, QWidget* parent, QString menuCaption)
    : QDialog(parent), drives_(drives), prompter_(prompter),
      session_(qo, drives, std::move(recorders), mode, prompter, pauseWithEvents) {
    setObjectName("frmErase");
    setWindowTitle(QString::fromStdString(app::eraseCaption(app::eraseMode(mode), menuCaption.toStdString())));
    // No close box: the erase cannot be left half way.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setObjectName("imgErase");
    icon->setPixmap(style()->standardIcon(QStyle::SP_DriveCDIcon).pixmap(32, 32));
    target_ = new QLabel(this);
    target_->setObjectName("lblTarget");
    speed_ = new QLabel(this);
    speed_->setObjectName("lblSpeed");
    top->addWidget(icon);
    top->addWidget(target_, 1);
    top->addWidget(speed_);
    layout->addLayout(top);
    list_ = new QTreeWidget(this);
    list_->setObjectName("lvwEraseDrives");
    list_->setHeaderLabels({"ドライブ", "状態", "進行状況"});
    list_->setRootIsDecorated(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(list_);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("prgErase");
    bar_->setTextVisible(true);
    bar_->setFormat("");
    bar_->setValue(0);
    layout->addWidget(bar_);
    resize(460, 220);
    timer_ = new QTimer(this);
    timer_->setObjectName("tmrErase");
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &EraseDialog::firstTick);
    timer_->start(50);
}

EraseDialog::~EraseDialog() = default;

void EraseDialog::showDrives(const std::vector<app::EraseDriveView>& views) {
    // The list is rebuilt from scratch on every update, one row per view in the order given.
    list_->clear();
    for (const auto& v : views) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, QString::fromStdString(app::fullLabel(drives_[size_t(v.drive)])));
        item->setText(1, QString::fromStdString(v.status));
        // A negative percent leaves the progress cell empty; for example, 42 shows as "42%".
        item->setText(2, v.percent < 0 ? QString() : QString("%1%").arg(v.percent));
    }
}

void EraseDialog::firstTick() {
    // If preparation fails, the dialog closes rejected without starting and result_ stays 0.
    if (!session_.prepare()) {
        reject();
        return;
    }
    target_->setText(QString::fromStdString(session_.targetText()));
    speed_->setText(QString::fromStdString(session_.speedText()));
    showDrives(session_.view());
    bar_->setFormat(QString("初期化中") + "...");
    std::string message;
    if (!session_.start(message)) {
        // A failed start goes through finish() so the message is shown and the session is ended.
        finish(0, message);
        return;
    }
    showDrives(session_.view());
    // firstTick is disconnected before tick is connected; otherwise the repeating timer would also
    // rerun the start steps.
    disconnect(timer_, nullptr, this, nullptr);
    connect(timer_, &QTimer::timeout, this, &EraseDialog::tick);
    timer_->setSingleShot(false);
    timer_->start(1000);
}

void EraseDialog::tick() {
    const app::EraseTick t = session_.poll();
    showDrives(t.drives);
    if (!t.barText.empty()) bar_->setFormat(QString::fromStdString(t.barText));
    // A negative percent leaves the bar where it was, and empty text keeps the last format.
    if (t.barPercent >= 0) bar_->setValue(t.barPercent);
    if (t.running) return;
    timer_->stop();
    // After a successful erase, the final state stays on screen for half a second, with events
    // still processed, before the dialog closes.
    if (t.result == 1) pauseWithEvents(500);
    finish(t.result, t.message);
}

void EraseDialog::finish(int32_t result, const std::string& message) {
    if (!message.empty()) prompter_.tell(message, app::MessageIcon::Error);
    session_.end();
    result_ = result;
    // done() ends the exec() loop that run() waits in.
    done(result == 1 ? QDialog::Accepted : QDialog::Rejected);
}

int32_t EraseDialog::run(const app::QoBindings& qo, std::span<app::DriveRecord> drives, std::vector<int> recorders, int32_t mode,
                         app::Prompter& prompter, QWidget* parent) {
    EraseDialog dialog(qo, drives, std::move(recorders), mode, prompter, parent);
    dialog.exec();
    // This calls EraseDialog::result, which returns result_, not QDialog's accepted or rejected
    // code.
    return dialog.result();
}

}  // namespace vardo::gui
