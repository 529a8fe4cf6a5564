/*
 * Edits an audio job in the shared track-job frame: it fills the toolbar, adds files through
 * app::addAudioTracks and disc tracks through a picker hook, and opens the pregap/ISRC, options
 * and CD-TEXT dialogs. Each dialog works on the job's record only after OK, then refreshes the
 * list or marks the job changed. The speed label's event filter is what reveals the hidden speed
 * list. The toolbar's commands come back through commandEnabled and the Command_ overrides.
 */
#include "jobs/audio_job_window.h"

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>

#include "jobs/audio_dialogs.h"
#include "jobs/cdtext_dialogs.h"
#include "jobs/disc_track_picker.h"
#include "vardo/app/prompter.h"

namespace vardo::gui {

namespace {

// Uses the view's size because a string_view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

constexpr std::string_view kMsgCdTextIncomplete =
    "CD TEXT情報に未入力の項目があります。有効なCD TEXTディスクを作成するには、少なくともディスクのタイトルとアーティスト名、トラックごとのタイトルが必要です。CD TEXT情報はこの条件では書き込まれません。%n%n続けますか?";
// Kept in this order, so index 0 of the rebuilt list is 16x.
constexpr int kHiddenSpeeds[] = {16, 14, 12, 10, 8, 6, 4, 2, 1};

}  // namespace

AudioJobWindow::AudioJobWindow(int slot, app::Program& program, QWidget* parent)
    : TrackJobWindow(slot, program, TrackListModel::Kind::Audio, parent) {
    // Entries with no menu name, no icon and no command become separators.
    buildToolbar({
        {"btbAdd", "mnuAddFile", QStyle::SP_FileIcon, EditCommand::Add},
        {"btbAddFinder", "mnuAddFinder", QStyle::SP_FileDialogContentsView, EditCommand::AddFinder},
        {"btbAddTrackFromCD", "mnuAddFromCD", QStyle::SP_DriveCDIcon, EditCommand::AddFromCD},
        {"btbUp", "mnuEntryUp", QStyle::SP_ArrowUp, EditCommand::Up},
        {"btbDown", "mnuEntryDown", QStyle::SP_ArrowDown, EditCommand::Down},
        {"btbDelete", "mnuDelete", QStyle::SP_TrashIcon, EditCommand::Delete},
        {"btbSepPregap", nullptr, 0, std::nullopt},
        {"btbPregap", "mnuPregap", QStyle::SP_MediaSeekForward, EditCommand::Pregap},
        {"btbSepOptions", nullptr, 0, std::nullopt},
        {"btbOptions", "mnuJobOptions", QStyle::SP_FileDialogInfoView, EditCommand::Options},
        {"btbCDText", "mnuCDText", QStyle::SP_FileDialogDetailedView, EditCommand::CDText},
        {"btbRefresh", "mnuRefresh", QStyle::SP_BrowserReload, EditCommand::Refresh},
    });
    // Returns an empty list when there is no drive engine or the picker is cancelled;
    // Command_AddFromCD then does nothing. The picker starts from the job's reader drive.
    hooks().pickDiscTracks = [this]() -> std::vector<app::DiscTrack> {
        app::DriveEngine* engine = this->program().engine();
        if (!engine) return {};
        DiscTrackPicker picker(*engine, this->program().drives().drives, record().reader, this);
        if (picker.exec() != QDialog::Accepted) return {};
        return picker.chosen();
    };
    // The speed list's label: a double click with Shift and Ctrl held shows the hidden speeds.
    speed_ = findChild<QComboBox*>("cmbSpeed");
    // The speed label is the one whose buddy is the speed box; if several match, the last one
    // found wins.
    for (QLabel* label : findChildren<QLabel*>())
        if (speed_ && label->buddy() == speed_) speedLabel_ = label;
    if (speedLabel_) {
        speedLabel_->setObjectName("lblSpeed");
        // The filter lets eventFilter see this label's double clicks.
        speedLabel_->installEventFilter(this);
    }
}

int32_t AudioJobWindow::addTracks(int32_t position, const std::vector<std::string>& paths) {
    return app::addAudioTracks(record(), position, paths, probes(), prompter());
}

QString AudioJobWindow::pickTitle() const { return q("オーディオファイル"); }

QString AudioJobWindow::pickFilter() const {
    return q("オーディオファイル(*.wav;*.wma;*.mp3)|*.wav;*.wma;*.mp3|ISOイメージ(*.iso)|*.iso|すべてのファイル(*.*)|*|");
}

// Adding from a CD, the options and CD-TEXT follow only the editing state; the pregap also needs a
// selected track.
bool AudioJobWindow::commandEnabled(EditCommand command) const {
    switch (command) {
        case EditCommand::AddFromCD:
        case EditCommand::Options:
        case EditCommand::CDText: return editing();
        case EditCommand::Pregap: return editing() && !selectedTracks().empty();
        default: return TrackJobWindow::commandEnabled(command);
    }
}

void AudioJobWindow::Command_AddFromCD() {
    if (!hooks().pickDiscTracks) return;
    const std::vector<app::DiscTrack> tracks = hooks().pickDiscTracks();
    if (tracks.empty()) return;
    const std::vector<int32_t> selected = selectedTracks();
    // Disc tracks go in before the first selected track, or after the last track when nothing is
    // selected.
    const int32_t position = selected.empty() ? record().trackCount : selected.front();
    // The list is only refreshed when at least one track was added.
    if (app::addDiscTracks(record(), position, tracks, prompter()) > 0) afterEdit(-1);
}

void AudioJobWindow::Command_Pregap() {
    const std::vector<int32_t> selected = selectedTracks();
    if (selected.empty()) return;
    const app::TrackRecord& first = record().tracks[size_t(selected.front())];
    // The first track always shows 150 whatever its stored pregap is. Other tracks show their own
    // value; with several selected, the first selected one is shown.
    const int32_t shown = selected.front() == 0 ? 150 : int32_t(first.pregap);
    AudioTrackDialog dialog(shown, first.isrc, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The one pregap and ISRC from the dialog are applied to every selected track. The selection
    // is then put back after the list is rebuilt.
    app::applyPregapAndIsrc(record(), selected, dialog.pregap(), dialog.isrc(), prompter());
    updateTrackList();
    selectTracks(selected);
    markChanged();
}

void AudioJobWindow::Command_Options() {
    AudioOptionsDialog dialog(record(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    dialog.store(record());
    // The write method changes the pregaps the timeline shows.
    afterEdit(-1);
}

bool AudioJobWindow::cdTextComplete(const std::vector<CdTextRow>& rows) {
    // Stores into a copy of the record, so the job is only changed after OK passes this check.
    app::JobRecord trial = record();
    CdTextShowDialog::store(rows, trial);
    if (app::cdTextState(trial) != app::CdTextState::Incomplete) return true;
    // The question defaults to No; only Yes lets OK close the dialog with incomplete CD-TEXT.
    return prompter().ask(kMsgCdTextIncomplete, app::Buttons::YesNo, app::MessageIcon::Question, app::Answer::No) ==
           app::Answer::Yes;
}

void AudioJobWindow::Command_CDText() {
    CdTextShowDialog dialog(CdTextShowDialog::rowsOf(record()), true, this);
    // The check runs in CdTextShowDialog::accept, before the rows are written into the job.
    dialog.setOkCheck([this](const std::vector<CdTextRow>& rows) { return cdTextComplete(rows); });
    if (dialog.exec() != QDialog::Accepted) return;
    CdTextShowDialog::store(dialog.rows(), record());
    markChanged();
}

void AudioJobWindow::showHiddenSpeeds() {
    if (!speed_) return;
    speed_->clear();
    // Each item carries its speed as data, for example "8x" with 8.
    for (int s : kHiddenSpeeds) speed_->addItem(QString("%1x").arg(s), uint(s));
    speed_->setCurrentIndex(0);
}

bool AudioJobWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == speedLabel_ && event->type() == QEvent::MouseButtonDblClick) {
        const auto mods = static_cast<QMouseEvent*>(event)->modifiers();
        // Needs both Shift and Ctrl held and the job in editing; anything else goes to the base
        // filter.
        if ((mods & Qt::ShiftModifier) && (mods & Qt::ControlModifier) && editing()) {
            showHiddenSpeeds();
            return true;
        }
    }
    return TrackJobWindow::eventFilter(watched, event);
}

}  // namespace vardo::gui
