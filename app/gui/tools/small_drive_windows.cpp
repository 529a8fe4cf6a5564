/*
 * Three dialogs for drive tools. BatteryWindow opens an engine context through the Qo bindings and
 * reads the drive's battery once on construction, then every 3000 ms. Each reading goes through
 * app::batteryView, and the resulting view decides what the labels, icons and bar show or hide;
 * the context is given back in the destructor. DriveTuningDialog reads the stored auto-insert
 * choice with DriveSettingNT and checks the matching radio button. It writes the choice back only
 * when the restart button is pressed, and that button is enabled by a click on either choice.
 * DiscColorsWindow is fixed content: three group boxes, each holding three DiscPicture samples.
 */
#include "tools/small_drive_windows.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "qosub.h"
#include "tools/disc_picture.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/qo_bindings.h"

namespace vardo::gui {

BatteryWindow::BatteryWindow(const app::QoBindings& qo, const app::DriveRecord& drive, QWidget* parent)
    : QDialog(parent), qo_(qo), drive_(drive.engineDrive), ctx_(qo.Qo_NewContext ? qo.Qo_NewContext() : -1) {
    setObjectName("frmShowBatteryStatus");
    setWindowTitle(QString::fromStdString(drive.description) + " - バッテリステータス");
    auto* grid = new QGridLayout(this);
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        return l;
    };
    image_ = label("imgBattery");
    charging_ = label("imgCharging");
    // The charging icon is a standard style icon at 24×24; refresh shows it only when the view is
    // known and charging.
    charging_->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(24, 24));
    remaining_ = label("lblRemaining");
    source_ = label("lblSource");
    chargingText_ = label("lblCharging");
    chargingText_->setText("充電中");
    bar_ = new QProgressBar(this);
    bar_->setObjectName("prgBattery");
    bar_->setRange(0, 100);
    grid->addWidget(image_, 0, 0);
    grid->addWidget(charging_, 0, 1);
    grid->addWidget(bar_, 1, 0, 1, 3);
    grid->addWidget(remaining_, 2, 0, 1, 2);
    grid->addWidget(source_, 3, 0);
    grid->addWidget(chargingText_, 3, 1);
    auto* notes = new QGroupBox("注意事項", this);
    auto* nl = new QVBoxLayout(notes);
    auto* note = new QLabel("充電バーが赤の場合は、書き込むことはできません。充電してから開始してください。", notes);
    note->setWordWrap(true);
    nl->addWidget(note);
    grid->addWidget(notes, 4, 0, 1, 3);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &BatteryWindow::refresh);
    // The first reading happens before the timer starts, so the window opens with values instead
    // of waiting 3000 ms.
    refresh();
    timer_->start(3000);
}

BatteryWindow::~BatteryWindow() {
    // Only a positive context counts as one the engine made, so -1 or 0 is never freed.
    if (ctx_ > 0 && qo_.Qo_FreeContext) qo_.Qo_FreeContext(ctx_);
}

void BatteryWindow::refresh() {
    // All eight outputs start at -1, so any output the engine leaves unwritten reads as -1.
    int32_t v[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Without the battery binding, the result is -28 and every output stays -1.
    const int32_t r = qo_.Qo_GetBatteryStatus ? qo_.Qo_GetBatteryStatus(ctx_, drive_, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7])
                                              : -28;
    // view_ is kept so that view() returns the latest reading.
    view_ = app::batteryView(r, v[0], v[1], v[2], v[4], v[6]);
    remaining_->setVisible(view_.known);
    remaining_->setText(QString::fromStdString(view_.remaining));
    // The image is drawn as that many squares; for example, view_.image of 3 gives "■■■". An
    // unknown reading leaves it empty.
    image_->setText(view_.known ? QString("■").repeated(view_.image) : QString());
    charging_->setVisible(view_.known && view_.charging);
    source_->setVisible(view_.known);
    source_->setText(QString("ソース: %1").arg(QString::fromStdString(view_.source)));
    chargingText_->setVisible(view_.known && view_.chargingFlag);
    // An unknown reading empties the bar to 0 and removes its text.
    bar_->setValue(view_.known ? view_.level : 0);
    bar_->setFormat(view_.known ? QString("バッテリ") : QString());
    // The chunk colour is rebuilt from view_.bar on every refresh, so the bar can change colour
    // between readings.
    bar_->setStyleSheet(QString("QProgressBar::chunk { background: rgb(%1,%2,%3); }").arg(view_.bar.r).arg(view_.bar.g).arg(view_.bar.b));
}

DriveTuningDialog::DriveTuningDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("frmDrivesSettingNT");
    setWindowTitle("ドライブチューニング(Microsoft Windows NT/2000)");
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel("設定を変更するにはアドミニストレータ権限が必要です。設定の変更を反映させるにはコンピュータを再起動してください。", this);
    note->setWordWrap(true);
    layout->addWidget(note);
    on_ = new QRadioButton("自動挿入通知 ON(&N)", this);
    on_->setObjectName("optAutoRunOn");
    off_ = new QRadioButton("自動挿入通知 OFF(&F)", this);
    off_->setObjectName("optAutoRunOff");
    layout->addWidget(on_);
    layout->addWidget(off_);
    layout->addWidget(new QLabel("CD または DVD レコーダを使用する場合は自動挿入通知をOFFにしてください。", this));
    auto* row = new QHBoxLayout;
    apply_ = new QPushButton("再起動(&R)", this);
    apply_->setObjectName("btnRestart");
    // This stays disabled until a choice is clicked. clicked fires even on the button that is
    // already checked, so clicking the current choice also enables it.
    apply_->setEnabled(false);
    auto* cancel = new QPushButton("キャンセル", this);
    cancel->setObjectName("btnCancel");
    row->addWidget(apply_);
    row->addWidget(cancel);
    layout->addLayout(row);
    int32_t autoRun = 0;
    // Called with 0 to fill autoRun; a nonzero value checks ON and zero checks OFF.
    DriveSettingNT(0, &autoRun);
    (autoRun != 0 ? on_ : off_)->setChecked(true);
    for (QRadioButton* b : {on_, off_}) connect(b, &QRadioButton::clicked, this, [this] { apply_->setEnabled(true); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, [this] {
        // Saved where the program keeps it; this system is never restarted from here.
        int32_t value = on_->isChecked() ? 1 : 0;
        // Called with 1 and the chosen value (1 for ON, 0 for OFF), and then the dialog is
        // accepted.
        DriveSettingNT(1, &value);
        accept();
    });
}

DiscColorsWindow::DiscColorsWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("frmHelpDiscColors");
    setWindowTitle("ディスクの色による分類");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("ディスクを種類により異なる色で表示します。内側の色の濃い部分は書き込まれている領域です。", this));
    struct Sample {
        int32_t medium;
        int64_t written;
    };
    // Each sample's medium code and written size are passed to DiscPicture as they stand.
    const std::pair<const char*, std::array<Sample, 3>> frames[] = {
        {"CD", {{{4, 60000}, {5, 180000}, {6, 100000}}}},
        {"DDCD (Double Density CD)", {{{90, 120000}, {88, 400000}, {89, 320000}}}},
        {"DVD", {{{7, 1200000}, {8, 1000000}, {9, 900000}}}},
    };
    auto* row = new QHBoxLayout;
    for (const auto& [caption, samples] : frames) {
        auto* frame = new QGroupBox(caption, this);
        auto* fl = new QVBoxLayout(frame);
        for (const auto& s : samples) {
            auto* p = new DiscPicture(frame);
            p->setFixedSize(120, 120);
            // Every sample passes 0 as the second argument and its written size as the third.
            p->setDisc(s.medium, 0, s.written);
            fl->addWidget(p);
        }
        row->addWidget(frame);
    }
    layout->addLayout(row);
    auto* close = new QPushButton("閉じる", this);
    close->setObjectName("btnClose");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close);
}

}  // namespace vardo::gui
