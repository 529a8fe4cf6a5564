/*
 * A dialog that lists the audio tracks of the disc in a selected drive, each ticked by default,
 * and returns the ticked ones. It copies the drive records, so the caller's span need not outlive
 * the dialog. showDisc re-reads the disc whenever the drive combo changes, filling tracks_ and the
 * tree in the same order, and chosen reads the tick states back by position.
 */
#include "jobs/disc_track_picker.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "vardo/app/audio_tracks.h"
#include "vardo/app/drive_engine.h"

namespace vardo::gui {

namespace {
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
constexpr std::string_view kNoAudio = "このドライブのディスクにはオーディオトラックがありません。";
constexpr std::string_view kUnreadable = "ディスクを読み取れません。ドライブにオーディオCDを挿入してください。";
}  // namespace

DiscTrackPicker::DiscTrackPicker(app::DriveEngine& engine, std::span<const app::DriveRecord> drives, int first,
                                 QWidget* parent)
    : QDialog(parent), engine_(engine), drives_(drives.begin(), drives.end()) {
    setObjectName("frmCDTracks");
    setWindowTitle(q("オーディオCDトラック"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    drive_ = new QComboBox(this);
    drive_->setObjectName("cmbDrive");
    for (const auto& d : drives_) drive_->addItem(q(app::letterLabel(d)));
    form->addRow(q("ドライブ(&D):"), drive_);
    layout->addLayout(form);
    list_ = new QTreeWidget(this);
    list_->setObjectName("lvwTracks");
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({q("トラック"), q("開始"), q("長さ")});
    layout->addWidget(list_, 1);
    state_ = new QLabel(this);
    state_->setObjectName("lblState");
    layout->addWidget(state_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
    buttons->button(QDialogButtonBox::Cancel)->setText(q("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // An out-of-range first leaves the combo on its first drive.
    if (first >= 0 && first < int(drives_.size())) drive_->setCurrentIndex(first);
    // Connected after the initial selection, so setting it does not trigger a read; showDisc is
    // called once explicitly below.
    connect(drive_, &QComboBox::currentIndexChanged, this, [this] { showDisc(); });
    resize(420, 360);
    showDisc();
}

void DiscTrackPicker::showDisc() {
    list_->clear();
    tracks_.clear();
    const int i = drive_->currentIndex();
    // With no drive selected, the tree and tracks_ stay empty and the state label keeps its
    // previous text.
    if (i < 0 || i >= int(drives_.size())) return;
    const int32_t r = app::audioTracksOnDisc(engine_, drives_[size_t(i)].engineDrive, tracks_);
    // A negative result shows the unreadable message and no tracks shows the no-audio message.
    // Otherwise the label is cleared.
    state_->setText(r < 0 ? q(kUnreadable) : tracks_.empty() ? q(kNoAudio) : QString());
    for (const auto& t : tracks_) {
        char number[16];
        // Two digits with zero padding, for example track 3 shows as "03".
        std::snprintf(number, sizeof number, "%02d", t.number);
        auto* item = new QTreeWidgetItem({q(number), q(app::cdTimeText(t.start, false)), q(app::cdTimeText(t.length, false))});
        item->setCheckState(0, Qt::Checked);
        list_->addTopLevelItem(item);
    }
}

std::vector<app::DiscTrack> DiscTrackPicker::chosen() const {
    std::vector<app::DiscTrack> out;
    // Tree rows and tracks_ share positions. The loop stops at the shorter of the two.
    for (int i = 0; i < list_->topLevelItemCount() && size_t(i) < tracks_.size(); ++i)
        if (list_->topLevelItem(i)->checkState(0) == Qt::Checked) out.push_back(tracks_[size_t(i)]);
    return out;
}

}  // namespace vardo::gui
