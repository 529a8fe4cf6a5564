/*
 * Builds the confirmation shown before writing: labels for the chosen and used speeds, the
 * underrun text, the action and the estimated time, plus a disc picture and OK and Cancel buttons.
 * A QTimer calls countDown every 1000 ms. Each tick lowers remaining_ from 5 and puts the new
 * count in the OK caption; when the count reaches zero the dialog accepts itself. A press on any
 * label, on the disc picture or on the dialog background goes to stopCountdown, which stops the
 * timer and gives OK its plain caption.
 */
#include "tools/show_speed_dialog.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "tools/disc_picture.h"
#include "vardo/app/drive_tools.h"

namespace vardo::gui {

// Every label gets this dialog as its event filter, so a press on a label reaches eventFilter
// instead of the label.
ShowSpeedDialog::ShowSpeedDialog(const SpeedConfirmation& c, QWidget* parent) : QDialog(parent), caption_(c.createCaption) {
    setObjectName("frmShowSpeed");
    // For example, a jobTitle of "Job" gives "Job - 確認", and an empty jobTitle gives just "確認".
    setWindowTitle(c.jobTitle.isEmpty() ? QString("確認") : c.jobTitle + " - 確認");
    auto* grid = new QGridLayout(this);
    auto add = [&](const char* name, const QString& text, int row, int column) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->installEventFilter(this);
        grid->addWidget(l, row, column);
    };
    add("lblChosenCaption", "選択した速度:", 0, 0);
    add("lblChosen", c.chosenSpeed, 0, 1);
    add("lblUsedCaption", "使用される速度:", 1, 0);
    // A usedSpeed of 8 is shown as "8x".
    add("lblUsed", QString("%1x").arg(c.usedSpeed), 1, 1);
    add("lblUnderrun", c.underrun, 2, 1);
    add("lblActionCaption", "動作:", 3, 0);
    add("lblAction", c.action, 3, 1);
    add("lblTimeCaption", "完了までの時間: 約", 4, 0);
    add("lblTime", QString::fromStdString(app::durationText(c.estimatedSeconds)), 4, 1);
    picture_ = new DiscPicture(this);
    picture_->setFixedSize(110, 110);
    picture_->setDisc(c.medium, 0, c.sectors);
    connect(picture_, &DiscPicture::clicked, this, &ShowSpeedDialog::stopCountdown);
    // The picture fills rows 0 to 4 of the third column, beside all the label rows.
    grid->addWidget(picture_, 0, 2, 5, 1);
    ok_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), "", this);
    ok_->setObjectName("btnOK");
    auto* cancel = new QPushButton("キャンセル", this);
    cancel->setObjectName("btnCancel");
    grid->addWidget(ok_, 5, 1);
    grid->addWidget(cancel, 5, 2);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The count is set on OK before the timer starts, so the button shows 5 from the first paint.
    ok_->setText(QString::fromStdString(app::countdownCaption(caption_.toStdString(), remaining_)));
    timer_ = new QTimer(this);
    timer_->setObjectName("tmrCountdown");
    connect(timer_, &QTimer::timeout, this, &ShowSpeedDialog::countDown);
    timer_->start(1000);
}

void ShowSpeedDialog::countDown() {
    picture_->update();
    // Once the timer is stopped, a direct call only repaints the picture and leaves the count and
    // caption alone.
    if (!timer_->isActive()) return;
    // The decrement comes first. Starting from 5, four ticks show 4, 3, 2 and 1, and the fifth
    // tick reaches 0 and accepts, about five seconds after opening.
    if (--remaining_ <= 0) {
        timer_->stop();
        accept();
        return;
    }
    ok_->setText(QString::fromStdString(app::countdownCaption(caption_.toStdString(), remaining_)));
}

void ShowSpeedDialog::stopCountdown() {
    timer_->stop();
    // The caption goes back to the bare createCaption with no count.
    ok_->setText(caption_);
}

bool ShowSpeedDialog::eventFilter(QObject* watched, QEvent* event) {
    // A label has nothing to do with a click but stop the countdown.
    if (event->type() == QEvent::MouseButtonPress) {
        stopCountdown();
        // Returning true consumes the press so the label never sees it; every other event goes on
        // to the base filter.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ShowSpeedDialog::mousePressEvent(QMouseEvent* event) {
    // The countdown stops first, and the base class still gets the press afterwards.
    stopCountdown();
    QDialog::mousePressEvent(event);
}

}  // namespace vardo::gui
