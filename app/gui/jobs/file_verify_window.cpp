/*
 * A dialog that compares a disc in a chosen drive with the job's sources. verify() opens the disc
 * through open_, asking Retry or Cancel while it fails, then hands verifyFile to walk_. verifyFile
 * is called on the window thread for each file: it updates the labels, pumps events so the Stop
 * and close clicks still arrive, and lists each mismatch. running_, stopPressed_ and closeAfter_
 * link the close button, reject and closeEvent to the walk: while it runs they only ask it to
 * stop, and the window closes after verify returns.
 */
#include "jobs/file_verify_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "vardo/app/disc_compare.h"
#include "vardo/app/prompter.h"
#include "vardo/base/format_message.h"

namespace vardo::gui {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
// Number of differing files after which the walk stops when the box is checked.
constexpr int kStopAfter = 100;
}  // namespace

FileVerifyWindow::FileVerifyWindow(const std::vector<Drive>& drives, int preselected, int32_t fileCount, OpenDisc open,
                                   Walk walk, app::Prompter& prompter, QWidget* parent)
    : QDialog(parent), drives_(drives), fileCount_(fileCount), open_(std::move(open)), walk_(std::move(walk)),
      prompter_(prompter) {
    setObjectName("frmFileVerify");
    setWindowTitle(QStringLiteral("ファイルの比較"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    drive_ = new QComboBox(this);
    drive_->setObjectName("cmbDrive");
    // Each item keeps the engine's drive number as its data; verify reads it back with
    // currentData.
    for (const auto& d : drives_) drive_->addItem(d.label, d.engineDrive);
    // An out-of-range preselected index falls back to the first drive.
    if (!drives_.empty()) drive_->setCurrentIndex(preselected >= 0 && preselected < int(drives_.size()) ? preselected : 0);
    auto* driveLabel = new QLabel(QStringLiteral("レイアウトと比較するドライブ"), this);
    driveLabel->setBuddy(drive_);
    row->addWidget(driveLabel);
    row->addWidget(drive_, 1);
    layout->addLayout(row);
    stopAt100_ = new QCheckBox(QStringLiteral("エラーファイルが100に達したとき停止する(&W)"), this);
    stopAt100_->setObjectName("chkStopAt100");
    stopAt100_->setChecked(true);
    layout->addWidget(stopAt100_);
    current_ = new QLabel(this);
    current_->setObjectName("lblCurrent");
    layout->addWidget(current_);
    progress_ = new QLabel(this);
    progress_->setObjectName("lblProgress");
    layout->addWidget(progress_);
    list_ = new QTreeWidget(this);
    list_->setObjectName("lvwDifferences");
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({QStringLiteral("ファイル"), QStringLiteral("エラー")});
    list_->setSortingEnabled(true);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    verifyButton_ = new QPushButton(QStringLiteral("ベリファイ(&V)"), this);
    verifyButton_->setObjectName("btnVerify");
    // With no drives the button stays off, and verify also returns at once.
    verifyButton_->setEnabled(!drives_.empty());
    closeButton_ = new QPushButton(QStringLiteral("閉じる"), this);
    closeButton_->setObjectName("btnClose");
    buttons->addStretch();
    buttons->addWidget(verifyButton_);
    buttons->addWidget(closeButton_);
    layout->addLayout(buttons);
    connect(verifyButton_, &QPushButton::clicked, this, &FileVerifyWindow::verify);
    // While a walk runs this button is captioned Stop and only sets the stop flag.
    connect(closeButton_, &QPushButton::clicked, this, [this] {
        if (running_)
            stopPressed_ = true;
        else
            QDialog::reject();
    });
    resize(600, 400);
}

FileVerifyWindow::~FileVerifyWindow() = default;

void FileVerifyWindow::verify() {
    // Guards re-entry: processEvents inside verifyFile can deliver another click on the button.
    if (running_ || drives_.empty()) return;
    list_->clear();
    result_.clear();
    running_ = true;
    stopPressed_ = false;
    done_ = found_ = 0;
    // The caption is kept so it can be restored after the walk.
    const QString caption = closeButton_->text();
    closeButton_->setText(QStringLiteral("停止"));
    verifyButton_->setEnabled(false);
    progress_->setText(QStringLiteral("初期化中..."));
    const int32_t drive = drive_->currentData().toInt();
    // Loops until the disc opens or the answer is anything but Retry; Cancel is the default
    // answer.
    for (;;) {
        int32_t error = 0;
        disc_ = open_(drive, error);
        if (disc_) break;
        if (prompter_.ask(formatMessage("%1ドライブが使用できません。", {drive_->currentText().toStdString()}),
                          app::Buttons::RetryCancel, app::MessageIcon::Warning, app::Answer::Cancel) != app::Answer::Retry)
            break;
    }
    if (disc_) {
        // verifyFile's results go back to the walk: 1 to go on, -2 when stop was pressed, -3 at
        // the difference limit.
        walk_([this](const std::string& d, const std::string& s) { return verifyFile(d, s); });
        disc_.reset();
        // A pressed stop takes precedence over found differences in the result text.
        result_ = stopPressed_ ? QStringLiteral("ユーザによって操作が中断されました。")
                  : found_ > 0 ? q(formatMessage("%1ファイルが差異が見つかりました。", {std::to_string(found_)}))
                               : QStringLiteral("正常に終了しました。");
        prompter_.tell(result_.toStdString(), found_ > 0 ? app::MessageIcon::Warning : app::MessageIcon::Information);
    }
    closeButton_->setText(caption);
    verifyButton_->setEnabled(true);
    running_ = false;
    // closeAfter_ was set by a close or Esc during the walk, so the window closes now that it is
    // over.
    if (closeAfter_) QDialog::reject();
}

int32_t FileVerifyWindow::verifyFile(const std::string& discPath, const std::string& source) {
    // A stop pressed since the last file ends the walk before this one is matched.
    if (stopPressed_) return -2;
    current_->setText(drive_->currentText() + " " + q(discPath) + "\n" + q(source));
    ++done_;
    progress_->setText(q(formatMessage("ベリファイ中: %1 / %2", {std::to_string(done_), std::to_string(fileCount_)})));
    // Lets the Stop button, Esc and the close box set stopPressed_ while the walk runs.
    QApplication::processEvents();
    const int32_t r = disc_->match(discPath, source);
    // Any non-zero match result counts as a difference; matchText gives its text.
    if (r != 0) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, q(discPath));
        item->setText(1, q(app::matchText(r)));
        ++found_;
        // With the box checked, the 100th difference returns -3 and ends the walk.
        if (found_ >= kStopAfter && stopAt100_->isChecked()) return -3;
    }
    // A stop pressed during match also returns -2.
    return stopPressed_ ? -2 : 1;
}

void FileVerifyWindow::closeEvent(QCloseEvent* event) {
    if (running_) {
        // Closing while it runs only asks the walk to stop; the window closes at its end.
        stopPressed_ = closeAfter_ = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void FileVerifyWindow::reject() {
    if (running_) {
        // Esc while running behaves like closing: stop, then close at the end of verify.
        stopPressed_ = closeAfter_ = true;
        return;
    }
    QDialog::reject();
}

}  // namespace vardo::gui
