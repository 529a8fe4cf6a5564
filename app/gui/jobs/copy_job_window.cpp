/*
 * Edits a disc-copy job. It shows the source drive and its disc, a via-hard-disk box and a read
 * speed list. Changes go straight into the job record and mark it changed, except while loading()
 * is set. loadCopyFields and refreshFromDrives set loading themselves so their own setChecked
 * calls do not count as edits. The read speed can only be chosen while the box is checked. A
 * double click on either label, or Refresh, reads the reader's state again.
 */
#include "jobs/copy_job_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

#include "vardo/app/copy_job.h"
#include "vardo/app/drive_manager.h"

namespace vardo::gui {

namespace {
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

CopyJobWindow::CopyJobWindow(int slot, app::Program& program, QWidget* parent) : JobWindow(slot, program, parent) {
    QToolBar* bar = editToolbar();
    QAction* refresh = bar->addAction(style()->standardIcon(QStyle::SP_BrowserReload), qs("更新"));
    refresh->setObjectName("btbRefresh");
    connect(refresh, &QAction::triggered, this, [this] { Command_Refresh(); });

    auto* form = new QFormLayout;
    readerName_ = new QLabel(this);
    readerName_->setObjectName("lblSourceDrive");
    form->addRow(qs("ソースドライブ:"), readerName_);
    discState_ = new QLabel(this);
    discState_->setObjectName("lblDiscState");
    discState_->setWordWrap(true);
    form->addRow(QString(), discState_);
    viaHardDisk_ = new QCheckBox(qs("ハードディスクに一旦イメージファイルを作成する(&M)"), this);
    viaHardDisk_->setObjectName("chkViaHardDisk");
    form->addRow(viaHardDisk_);
    readSpeed_ = new QComboBox(this);
    readSpeed_->setObjectName("cmbReadSpeed");
    for (const auto& c : app::kReadSpeedChoices) readSpeed_->addItem(qs(c.text), uint(c.stored));
    form->addRow(qs("読み取り速度:"), readSpeed_);
    body()->addLayout(form);

    auto* notice = new QGroupBox(qs("注意事項"), this);
    notice->setObjectName("fraNotice");
    auto* noticeLayout = new QVBoxLayout(notice);
    auto* noticeText = new QLabel(qs(app::kMsgCopyNotice), notice);
    noticeText->setWordWrap(true);
    noticeLayout->addWidget(noticeText);
    body()->addWidget(notice);
    body()->addStretch();

    readerName_->installEventFilter(this);
    discState_->installEventFilter(this);

    connect(viaHardDisk_, &QCheckBox::toggled, this, [this](bool on) {
        // Clearing the box sets the read speed back to "Max"; the list follows the box.
        if (!on) readSpeed_->setCurrentIndex(0);
        // The speed list is only usable when the box is checked and the job's toolbar is Ready.
        readSpeed_->setEnabled(on && toolbarState() == app::JobToolbar::Ready);
        // While loading, the box and the list still change but the record is left alone.
        if (loading()) return;
        // Checked is stored as -1 and cleared as 0; readers test only for non-zero.
        record().copyViaHardDisk = on ? -1 : 0;
        record().readSpeed = readSpeed_->currentData().toUInt();
        markChanged();
    });
    connect(readSpeed_, &QComboBox::currentIndexChanged, this, [this](int i) {
        // An index of -1 means the list has no current item, and nothing is stored.
        if (loading() || i < 0) return;
        record().readSpeed = readSpeed_->currentData().toUInt();
        markChanged();
    });
    loadCopyFields();
}

void CopyJobWindow::loadCopyFields() {
    setLoading(true);
    // The toggled handler runs here under loading; the next lines then set the list's enabled
    // state from the box alone.
    viaHardDisk_->setChecked(record().copyViaHardDisk != 0);
    readSpeed_->setCurrentIndex(app::readSpeedIndex(record().readSpeed));
    readSpeed_->setEnabled(viaHardDisk_->isChecked());
    setLoading(false);
    refreshFromDrives();
}

void CopyJobWindow::refreshFromDrives() {
    JobWindow::refreshFromDrives();
    // Making the reader a recorder, or a start check the operator said Yes to, sets the
    // via-hard-disk box in the record.
    const bool via = record().copyViaHardDisk != 0;
    // Changing the box here still runs its handler, so clearing it also resets the speed to the
    // first choice.
    if (viaHardDisk_->isChecked() != via) {
        setLoading(true);
        viaHardDisk_->setChecked(via);
        setLoading(false);
    }
    // The drive labels are only rebuilt when the job's reader differs from the one last shown.
    if (record().reader != shownReader_) showReader();
}

void CopyJobWindow::showReader() {
    const auto& drives = program().drives().drives;
    const int reader = record().reader;
    // Cached so refreshFromDrives can tell when the reader changes.
    shownReader_ = reader;
    // A reader that left the drive list shows an empty name and state.
    const bool known = reader >= 0 && reader < int(drives.size());
    const QString name = known ? qs(app::letterLabel(drives[size_t(reader)])) : QString();
    if (readerName_->text() != name) readerName_->setText(name);
    QString state;
    app::DriveEngine* engine = program().engine();
    // The disc state needs an engine and a positive engine context; otherwise it stays empty.
    if (known && engine && run().engineContext > 0)
        state = qs(app::describeDisc(*engine, run().engineContext, drives[size_t(reader)], {}).text);
    // Each label is set only when its text differs.
    if (discState_->text() != state) discState_->setText(state);
}

void CopyJobWindow::Command_Refresh() { showReader(); }

// Refresh is the only edit command this job has.
bool CopyJobWindow::commandEnabled(EditCommand command) const { return command == EditCommand::Refresh; }

void CopyJobWindow::storeFields() {
    JobWindow::storeFields();
    record().copyViaHardDisk = viaHardDisk_->isChecked() ? -1 : 0;
    record().readSpeed = readSpeed_->currentData().toUInt();
}

void CopyJobWindow::enableEditing(bool on) {
    JobWindow::enableEditing(on);
    viaHardDisk_->setEnabled(on);
    // The speed list stays disabled while the box is cleared, even in editing.
    readSpeed_->setEnabled(on && viaHardDisk_->isChecked());
}

bool CopyJobWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && (watched == readerName_ || watched == discState_)) {
        showReader();
        // The double click is consumed once the labels are refreshed.
        return true;
    }
    return JobWindow::eventFilter(watched, event);
}

}  // namespace vardo::gui
