/*
 * Prints a label or print-image file a chosen number of times, optionally with the robot bringing
 * discs to the printer. The dialog collects the file, the number of copies, the pause option and
 * the robot choices. print() then runs app::runPrintOnly synchronously with hooks that print
 * through printLabelFile, show status and report a stop request. While the run lasts, PumpedClock
 * keeps the event loop turning, so the Cancel button, relabelled "停止", can set stop_.
 */
#include "labels/print_only_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>

#include "labels/label_printer.h"
#include "vardo/app/label_file.h"
#include "vardo/app/label_print_run.h"
#include "vardo/app/robot.h"
#include "vardo/base/format_message.h"

namespace vardo::gui {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Waits with the event loop running, so that "停止" is seen.
class PumpedClock final : public app::RunClock {
public:
    // The elapsed timer starts with the clock, so nowMs counts from the start of a run.
    explicit PumpedClock(std::function<void(int)> pause) : pause_(std::move(pause)) { timer_.start(); }
    int64_t nowMs() override { return timer_.elapsed(); }
    void pause(int32_t ms) override {
        // An injected pause replaces the real wait. Otherwise events are processed for up to 50 ms
        // at a time, with 10 ms sleeps, until ms has passed, so a wait can run slightly over.
        if (pause_) return pause_(ms);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
    }

private:
    std::function<void(int)> pause_;
    QElapsedTimer timer_;
};

// The first drive the robot put at the printer.
const app::DriveRecord* printerDrive(const std::vector<app::DriveRecord>& drives) {
    // A drive counts when its robotFeatures value is nonzero, and the same value later chooses the
    // port.
    for (const auto& d : drives)
        if (d.robotFeatures != 0) return &d;
    return nullptr;
}

}  // namespace

PrintOnlyDialog::PrintOnlyDialog(PrintOnlyScope scope, QWidget* parent) : QDialog(parent), s_(std::move(scope)) {
    setObjectName("frmPrintOnly");
    setWindowTitle(QString::fromUtf8("ディスクフェースの印刷"));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(QString::fromUtf8("ディスクフェースまたは画像ファイルの印刷(&D):")), 0, 0, 1, 2);
    file_ = new QComboBox(this);
    file_->setObjectName("cmbFile");
    file_->setEditable(true);
    // The history fills the editable list, skipping empty entries.
    for (const auto& f : s_.settings.labelFiles)
        if (!f.empty()) file_->addItem(QString::fromStdString(f));
    auto* browse = new QPushButton(QString::fromUtf8("参照..."), this);
    browse->setObjectName("btnBrowse");
    browse->setAutoDefault(false);
    g->addWidget(file_, 1, 0);
    g->addWidget(browse, 1, 1);
    g->addWidget(new QLabel(QString::fromUtf8("印刷枚数(&C):")), 2, 0);
    copies_ = new QSpinBox(this);
    copies_->setObjectName("txtCopies");
    // The range allows zero copies; the default is 1.
    copies_->setRange(0, 9999);
    copies_->setValue(1);
    g->addWidget(copies_, 2, 1);
    pause_ = new QCheckBox(QString::fromUtf8("コピーする前に必ず一時停止する(&P)"), this);
    pause_->setObjectName("chkPause");
    g->addWidget(pause_, 3, 0, 1, 2);
    // The robot controls are created only with a connected robot and a printer drive. Later code
    // tests useRobot_ and sets_ before using them.
    if (s_.robot && printerDrive(s_.drives)) {
        useRobot_ = new QCheckBox(QString::fromUtf8("ロボットを使用してディスクをプリンタに挿入する(&R)"), this);
        useRobot_->setObjectName("chkRobot");
        useRobot_->setChecked(s_.settings.printOnlyRobot != 0);
        sets_ = new QComboBox(this);
        sets_->setObjectName("cmbRobotSet");
        for (const auto& name : s_.robotSets) sets_->addItem(QString::fromStdString(name));
        g->addWidget(useRobot_, 4, 0, 1, 2);
        g->addWidget(sets_, 5, 0, 1, 2);
    }
    status_ = new QLabel(this);
    status_->setObjectName("lblStatus");
    g->addWidget(status_, 6, 0, 1, 2);
    print_ = new QPushButton(QString::fromUtf8("印刷(&P)"), this);
    print_->setObjectName("btnPrint");
    cancel_ = new QPushButton(QString::fromUtf8("キャンセル"), this);
    cancel_->setObjectName("btnCancel");
    cancel_->setAutoDefault(false);
    g->addWidget(print_, 7, 0);
    g->addWidget(cancel_, 7, 1);

    connect(browse, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(
            this, QString(), file_->currentText(),
            QString::fromUtf8("ディスクフェース(*.qof);;印刷イメージ(*.prn);;すべてのファイル(*)"));
        if (!f.isEmpty()) file_->setEditText(f);
    });
    connect(file_, &QComboBox::editTextChanged, this, [this] { refreshPrintButton(); });
    connect(print_, &QPushButton::clicked, this, [this] { print(); });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // While printing, the button only asks the run to stop; otherwise it closes the dialog.
        if (running_)
            stop_ = true;
        else
            reject();
    });
    refreshPrintButton();
}

QString PrintOnlyDialog::statusText() const { return status_->text(); }

void PrintOnlyDialog::refreshPrintButton() {
    // Printing is offered only when no run is active and the text names an existing file.
    print_->setEnabled(!running_ && QFileInfo(file_->currentText()).isFile());
}

void PrintOnlyDialog::setInputsEnabled(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{file_, copies_, pause_, print_}) w->setEnabled(on);
    if (useRobot_) useRobot_->setEnabled(on);
    if (sets_) sets_->setEnabled(on);
    // The browse button is not a member, so it is found by its object name.
    findChild<QPushButton*>("btnBrowse")->setEnabled(on);
    cancel_->setText(QString::fromUtf8(on ? "キャンセル" : "停止"));
}

void PrintOnlyDialog::print() {
    const std::string file = file_->currentText().toStdString();
    if (!QFileInfo(file_->currentText()).isFile()) {
        s_.prompter.tell(formatMessage(app::kMsgLabelFileMissing, {file}), app::MessageIcon::Error);
        return;
    }
    app::addToHistory(s_.settings.labelFiles, file);
    app::PrinterRobot robot;
    if (useRobot_ && useRobot_->isChecked()) {
        s_.settings.printOnlyRobot = app::kOn;
        const app::DriveRecord* d = printerDrive(s_.drives);
        // useRobot_ exists only when a printer drive was found, so d is set here. With no robot
        // set selected, index -1 counts as set 0.
        robot = {s_.robot, d->engineDrive, sets_ ? std::max(0, sets_->currentIndex()) : 0};
    } else if (useRobot_) {
        s_.settings.printOnlyRobot = app::kOff;
    }
    running_ = true;
    stop_ = false;
    setInputsEnabled(false);
    PumpedClock clock(s_.pause);
    const int features = robot.robot ? printerDrive(s_.drives)->robotFeatures : 0;
    // Robot features 1..15 name the port, and 0 or 16 and above fall back to 1. For example,
    // features 2 prints to port 2, and no robot gives 0 and so port 1.
    const int port = features >= 1 && features < 16 ? features : 1;
    app::LabelPrintHooks hooks{clock, s_.prompter,
                               [&](int32_t creation, int32_t round) {
                                   return printLabelFile(s_.settings, s_.prompter, file, creation, round, port);
                               },
                               [this](std::string_view t) {
                                   // Events are processed at once so the status repaints during
                                   // the blocking run.
                                   status_->setText(qs(t));
                                   QCoreApplication::processEvents();
                               },
                               [this] { return stop_; }};
    // Blocks until all copies are done or stop_ is seen; the inputs are enabled again afterwards.
    app::runPrintOnly(copies_->value(), pause_->isChecked(), robot, hooks);
    running_ = false;
    setInputsEnabled(true);
    refreshPrintButton();
}

}  // namespace vardo::gui
