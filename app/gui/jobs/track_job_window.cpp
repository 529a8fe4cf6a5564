/*
 * Implements the part shared by the audio and VideoCD job windows: a TrackListModel over the
 * slot's JobRecord, shown in a tree view, with a drop hint and a capacity bar that updateTrackList
 * keeps in step. Each editing command reads the sorted selection from selectedTracks and changes
 * record() through app functions or the subclass's addTracks. It then calls afterEdit, which
 * rebuilds the model, reselects a row and marks the job changed. Pickers, finder, clipboard,
 * player, status line, context menu and audio probe all go through TrackWindowHooks; the
 * constructor fills these with defaults, and setHooks can replace them. An event filter on the
 * list and its viewport takes file drops, swallows clicks while editing is off, and maps -, + and
 * Delete to Up, Down and Delete.
 */
#include "jobs/track_job_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QCursor>
#include <QMimeData>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "jobs/capacity_bar.h"
#include "jobs/dropped_files.h"
#include "jobs/menu_tooltip.h"
#include "qosub.h"
#include "shell/message_prompter.h"
#include "tools/file_finder_dialog.h"
#include "vardo/app/drive_engine.h"
#include "vardo/app/job_host.h"
#include "vardo/app/prompter.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/settings.h"

namespace vardo::gui {

namespace {

// Takes an explicit length, so the view need not be null-terminated.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

constexpr std::string_view kMsgDeleteAll = "このジョブを消去しますか?";
constexpr std::string_view kAddingText = "ファイル追加中...";
// A drop takes the names until more than 100 were collected.
constexpr size_t kMostDropped = 101;

// "name(*.a;*.b)|*.a;*.b|…" as Qt's filter list "name(*.a;*.b);;…".
QString qtFilter(const QString& filter) {
    // Keeps the even-indexed parts (the display names), each of which already carries its
    // patterns; SkipEmptyParts drops the empty tail after the final '|'. Example:
    // "Wave(*.wav)|*.wav|All(*.*)|*.*|" gives four parts and returns "Wave(*.wav);;All(*.*)". A
    // trailing name without its pattern part is dropped.
    const QStringList parts = filter.split('|', Qt::SkipEmptyParts);
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) out << parts[i];
    return out.join(";;");
}

// Converts each entry with toStdString, which yields UTF-8.
std::vector<std::string> toPaths(const QStringList& list) {
    std::vector<std::string> paths;
    for (const QString& s : list) paths.push_back(s.toStdString());
    return paths;
}

}  // namespace

// job_ binds to record() as a const view for const queries. ownPrompter_ owns the default
// message-box prompter, and prompter_ points at it until setPrompter replaces it.
TrackJobWindow::TrackJobWindow(int slot, app::Program& program, TrackListModel::Kind kind, QWidget* parent)
    : JobWindow(slot, program, parent), kind_(kind), job_(record()), ownPrompter_(std::make_unique<MessagePrompter>(this)) {
    prompter_ = ownPrompter_.get();
    model_ = new TrackListModel(record(), kind, this);
    list_ = new QTreeView(this);
    list_->setObjectName(kind == TrackListModel::Kind::Audio ? "lvwAList" : "lvwVList");
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setAllColumnsShowFocus(true);
    list_->setAcceptDrops(true);
    // Drag events reach the viewport, not the view itself, so both must accept drops for the
    // filter to see them.
    list_->viewport()->setAcceptDrops(true);
    list_->setDropIndicatorShown(false);
    list_->setContextMenuPolicy(Qt::PreventContextMenu);
    list_->header()->resizeSection(0, 240);
    // The times and kinds are short: their columns take what their texts need.
    for (int c = 1; c < model_->columnCount(); ++c) list_->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    // The viewport filter receives mouse and drop events; the view filter receives key presses,
    // which the key branch accepts only from list_.
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    body()->addWidget(list_, 1);

    // updateTrackList shows the hint only while the job has no tracks.
    dropHint_ = new QLabel(kind == TrackListModel::Kind::Audio ? q("(ここにオーディオファイルをドラッグアンドドロップします)")
                                                               : q("(ここにMPEGビデオファイルをドラッグアンドドロップします)"),
                           this);
    dropHint_->setObjectName("lblDropHint");
    dropHint_->setAlignment(Qt::AlignCenter);
    body()->addWidget(dropHint_);
    bar_ = new CapacityBar(this);
    bar_->setObjectName("pctUsed");
    body()->addWidget(bar_);

    hooks_.pickFiles = [this](const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileNames(this, title, {}, qtFilter(filter));
    };
    // With a drive engine, images are described through the engine's bindings. Without one, the
    // standard describer's lookup answers an empty string for every path.
    hooks_.pickFromFinder = [this](app::FinderKind finderKind) {
        app::FinderDescriber describe;
        if (app::DriveEngine* engine = this->program().engine())
            describe = app::qoFinderDescriber(this->program().runnerParts().qo, *engine, run().engineContext);
        else
            describe = app::standardDescriber([](const std::string&) { return std::optional<std::string>(""); }, {});
        // exec() blocks until the finder closes; picked() is read afterwards.
        FileFinderDialog finder(app::PickMode::Several, finderKind, describe, prompter(), this);
        finder.exec();
        return finder.picked();
    };
    hooks_.clipboard = [] { return QApplication::clipboard()->mimeData(); };
    // The shell's "Play" verb: the desktop's own player for the file.
    hooks_.play = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    // The main window's Edit menu, with "再生(&L)" in bold while it is shown here.
    hooks_.contextMenu = [this] {
        // The menu is found by object name in the top-level window; if it is absent, right-click
        // does nothing.
        auto* edit = window()->findChild<QMenu*>("mnuEdit");
        if (!edit) return;
        QAction* play = edit->findChild<QAction*>("mnuPlay");
        // The action's font is saved and restored after exec returns, so the bold caption appears
        // only in this popup and not in the menu bar.
        QFont plain;
        if (play) {
            plain = play->font();
            QFont bold = plain;
            bold.setBold(true);
            play->setFont(bold);
        }
        edit->exec(QCursor::pos());
        if (play) play->setFont(plain);
    };

    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // The main window's Edit menu follows the selection.
        emit changed();
    });
    // Play is enabled only for a selected track row whose source is not a CD or ISO track, so a
    // double-click elsewhere does nothing.
    connect(list_, &QTreeView::doubleClicked, this, [this] {
        if (commandEnabled(EditCommand::Play)) Command_Play();
    });
    // Fills the list, totals, hint and bar once at construction.
    refreshFromDrives();
}

TrackJobWindow::~TrackJobWindow() = default;

void TrackJobWindow::setHooks(TrackWindowHooks hooks) {
    // A hook left empty keeps its default.
    auto keep = [](auto& mine, auto& given) {
        if (given) mine = std::move(given);
    };
    keep(hooks_.pickFiles, hooks.pickFiles);
    keep(hooks_.pickFromFinder, hooks.pickFromFinder);
    keep(hooks_.pickDiscTracks, hooks.pickDiscTracks);
    keep(hooks_.clipboard, hooks.clipboard);
    keep(hooks_.play, hooks.play);
    keep(hooks_.status, hooks.status);
    keep(hooks_.contextMenu, hooks.contextMenu);
    keep(hooks_.audioInfo, hooks.audioInfo);
}

app::Prompter& TrackJobWindow::prompter() const { return *prompter_; }

// The audio probe is taken from the hook first, then from the engine's GetAudioFileInfo binding;
// without either, audioInfo stays empty. analyzeMpeg is set in every case.
app::TrackProbes TrackJobWindow::probes() {
    app::TrackProbes p;
    if (hooks_.audioInfo) {
        p.audioInfo = hooks_.audioInfo;
    } else if (program().engine()) {
        const app::QoBindings& qo = program().runnerParts().qo;
        if (qo.GetAudioFileInfo) p.audioInfo = qo.GetAudioFileInfo;
    }
    p.analyzeMpeg = [](const std::string& path, int32_t& sectors, float& seconds) -> int32_t {
        int32_t conforming = 0;
        const int32_t r =
            AnalyzeMpeg(path.c_str(), &conforming, nullptr, nullptr, nullptr, nullptr, nullptr, &seconds, &sectors);
        // Reports 1 only when AnalyzeMpeg returns 1 and marks the file as conforming. sectors and
        // seconds are filled through the pointers passed to it.
        return r == 1 && conforming == 1 ? 1 : 0;
    };
    return p;
}

void TrackJobWindow::buildToolbar(std::initializer_list<EditButton> buttons) {
    QToolBar* bar = editToolbar();
    for (const EditButton& b : buttons) {
        // Separators also receive the key as object name, so they can be found like the buttons.
        if (!b.command.has_value()) {
            bar->addSeparator()->setObjectName(b.key);
            continue;
        }
        // The icon number is cast to QStyle::StandardPixmap; the tooltip is the caption of the
        // named Edit menu item.
        QAction* a = bar->addAction(style()->standardIcon(QStyle::StandardPixmap(b.icon)), menuToolTip(b.menu));
        a->setObjectName(b.key);
        const EditCommand command = *b.command;
        // Toolbar actions go through runCommand, the same path as the menu.
        connect(a, &QAction::triggered, this, [this, command] { runCommand(command); });
    }
}

std::vector<int32_t> TrackJobWindow::selectedTracks() const {
    std::vector<int32_t> rows;
    // The end row (row == trackCount) is left out. selectedRows does not promise row order, so the
    // rows are sorted for callers that use front() as the first track.
    for (const QModelIndex& i : list_->selectionModel()->selectedRows())
        if (i.row() < job_.trackCount) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TrackJobWindow::selectTrack(int index) { selectTracks({index}); }

void TrackJobWindow::selectTracks(const std::vector<int32_t>& indexes) {
    list_->clearSelection();
    for (int32_t i : indexes) {
        if (i < 0 || i >= model_->rowCount()) continue;
        const QModelIndex at = model_->index(i, 0);
        // The first requested index becomes the current index without changing the selection;
        // every valid index is then added as a whole row. Out-of-range indexes are skipped, but
        // the end row lies inside rowCount and can be selected.
        if (i == indexes.front()) list_->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
        list_->selectionModel()->select(at, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

int64_t TrackJobWindow::updateTrackList() {
    const int64_t result = model_->update();
    const QString text = model_->totalsText();
    // The hint is shown only for an empty job.
    dropHint_->setVisible(record().trackCount <= 0);
    // The audio scale counts CD sectors; a VideoCD's 2336-byte blocks go on the general scale.
    bar_->setUsage(text, model_->total());
    return result;
}

void TrackJobWindow::refreshFromDrives() {
    JobWindow::refreshFromDrives();
    bar_->setScale(false, kind_ == TrackListModel::Kind::Audio, false, false);
    // The sector setting is read again at every refresh. If it changed, setShowSectors has already
    // rebuilt the model; the next line still updates the totals, hint and bar.
    model_->setShowSectors(program().settings().sizesInSectors != 0);
    updateTrackList();
}

void TrackJobWindow::afterEdit(int selectRow) {
    updateTrackList();
    // -1 leaves the selection as the reset left it.
    if (selectRow >= 0) selectTrack(selectRow);
    markChanged();
}

void TrackJobWindow::addPaths(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    const std::vector<int32_t> selected = selectedTracks();
    // Inserts before the first selected track, or appends when nothing is selected. Selecting only
    // the end row counts as nothing, since selectedTracks drops it. Example: selection {2,5}
    // inserts at 2.
    const int32_t position = selected.empty() ? record().trackCount : selected.front();
    // The status text is shown only while addTracks runs and is cleared afterwards; with no status
    // hook both calls are skipped.
    if (hooks_.status) hooks_.status(q(kAddingText));
    const int32_t added = addTracks(position, paths);
    if (hooks_.status) hooks_.status({});
    // When nothing was added, the list is not rebuilt and the job is not marked changed.
    if (added > 0) afterEdit(-1);
}

void TrackJobWindow::Command_Add() {
    // A cancelled picker gives an empty list, and addPaths returns at once.
    const QStringList files = hooks_.pickFiles(pickTitle(), pickFilter());
    addPaths(toPaths(files));
}

void TrackJobWindow::Command_AddFinder() { addPaths(toPaths(hooks_.pickFromFinder(finderKind()))); }

void TrackJobWindow::dropOrPaste(const QMimeData* data, bool paste) {
    std::vector<std::string> paths = droppedFiles(data, paste, prompter());
    // Only drops are capped: 150 dropped files keep the first 101, while a paste keeps all of
    // them.
    if (!paste && paths.size() > kMostDropped) paths.resize(kMostDropped);
    addPaths(paths);
}

void TrackJobWindow::Command_Paste() { dropOrPaste(hooks_.clipboard ? hooks_.clipboard() : nullptr, true); }

void TrackJobWindow::moveSelected(int by) {
    const std::vector<int32_t> selected = selectedTracks();
    if (selected.empty()) return;
    const int32_t from = selected.front();
    const bool audio = kind_ == TrackListModel::Kind::Audio;
    // Only the first selected track moves. Audio passes the prompter so moveTrack can ask the
    // user; video passes nullptr. On a false return nothing is refreshed. Otherwise the moved
    // track is reselected at its new row, e.g. from 3 by -1 selects 2.
    if (!app::moveTrack(record(), from, by, audio ? &prompter() : nullptr)) return;
    afterEdit(from + by);
}

void TrackJobWindow::Command_Up() { moveSelected(-1); }
void TrackJobWindow::Command_Down() { moveSelected(+1); }

void TrackJobWindow::Command_Delete() {
    const std::vector<int32_t> selected = selectedTracks();
    if (selected.empty()) return;
    app::deleteTracks(record(), selected);
    // The row at the last removed place is selected (the end row when that was the last).
    afterEdit(std::min<int>(selected.back() - int(selected.size()) + 1, record().trackCount));
}

void TrackJobWindow::Command_DeleteAll() {
    // A single track is cleared without asking; with more, anything other than Yes (default No)
    // cancels.
    if (record().trackCount > 1 &&
        prompter().ask(kMsgDeleteAll, app::Buttons::YesNo, app::MessageIcon::Question, app::Answer::No) != app::Answer::Yes)
        return;
    app::JobRecord& rec = record();
    // Each used slot is reset to a default TrackRecord before the count drops to zero, so no old
    // data stays behind.
    for (int32_t i = 0; i < rec.trackCount; ++i) rec.tracks[size_t(i)] = app::TrackRecord{};
    rec.trackCount = 0;
    afterEdit(-1);
}

void TrackJobWindow::Command_Play() {
    const std::vector<int32_t> selected = selectedTracks();
    if (selected.empty() || !hooks_.play) return;
    // Plays the first selected track's source path.
    hooks_.play(q(record().tracks[size_t(selected.front())].source));
}

void TrackJobWindow::Command_Refresh() { updateTrackList(); }

bool TrackJobWindow::commandEnabled(EditCommand command) const {
    const auto selected = selectedTracks();
    const bool any = !selected.empty();
    // Reads the const job_ view so this const method can query the record.
    const int32_t count = job_.trackCount;
    switch (command) {
        case EditCommand::Add:
        case EditCommand::AddFinder:
        case EditCommand::Paste: return editing_;
        // Up needs the first selected track below row 0; Down needs it above the last track, e.g.
        // with three tracks and front 2, Down is off.
        case EditCommand::Up: return editing_ && any && selected.front() > 0;
        case EditCommand::Down: return editing_ && any && selected.front() + 1 < count;
        case EditCommand::Delete: return editing_ && any;
        case EditCommand::DeleteAll: return editing_ && count > 0;
        case EditCommand::Play: {
            if (!any) return false;
            const app::TrackRecord& t = job_.tracks[size_t(selected.front())];
            // Play does not depend on editing_, so it stays available while the job runs.
            return t.sourceKind != app::kTrackFromCd && t.sourceKind != app::kTrackIso;
        }
        case EditCommand::Refresh: return true;
        default: return false;
    }
}

void TrackJobWindow::enableEditing(bool on) {
    JobWindow::enableEditing(on);
    // The base class is updated before the flag that the filter and commandEnabled read.
    editing_ = on;
}

bool TrackJobWindow::eventFilter(QObject* watched, QEvent* event) {
    // Events for other objects go straight to the base filter.
    if (watched != list_ && watched != list_->viewport()) return JobWindow::eventFilter(watched, event);
    // takeFileDrag receives the editing state. A drop runs dropOrPaste with paste false, so the
    // 101-file cap applies; a consumed drag event returns true here.
    if (takeFileDrag(event, editing_, [this](const QMimeData* data) { dropOrPaste(data, false); })) return true;
    switch (event->type()) {
        // When editing is on, false lets the view handle the click as usual.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // While the job runs the list ignores clicks.
            return !editing_;
        case QEvent::ContextMenu:
            // The context event is always consumed; the menu opens only while editing and when a
            // hook is set.
            if (editing_ && hooks_.contextMenu) hooks_.contextMenu();
            return true;
        case QEvent::KeyPress: {
            // Keys are taken only from the view itself and only while editing; other cases fall
            // through to the base filter.
            if (watched != list_ || !editing_) break;
            auto* k = static_cast<QKeyEvent*>(event);
            // Each key acts only when its command is enabled; any other key breaks to the base
            // filter.
            if (k->key() == Qt::Key_Minus && commandEnabled(EditCommand::Up)) Command_Up();
            else if (k->key() == Qt::Key_Plus && commandEnabled(EditCommand::Down)) Command_Down();
            else if (k->key() == Qt::Key_Delete && commandEnabled(EditCommand::Delete)) Command_Delete();
            else break;
            // Handled keys are consumed so the view does not also act on them.
            return true;
        }
        default: break;
    }
    return JobWindow::eventFilter(watched, event);
}

}  // namespace vardo::gui
