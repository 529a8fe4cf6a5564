/*
 * Edits a data job's entry list, stored as text in the job record and mirrored row by row in
 * DataEntriesModel behind a sorting proxy. Every add, delete or modify first changes the record
 * through app functions, then updates the model, queues background counts in EntryCounter,
 * refreshes run totals and marks the job dirty. Name checks and file compares instead walk the
 * entries on the window thread, pumping events through WalkPump. A close that arrives mid-walk is
 * deferred: prepareClose raises the stop flag, and scan calls closeWhenIdle_ once the last walk
 * returns.
 */
#include "jobs/data_job_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSortFilterProxyModel>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "jobs/capacity_bar.h"
#include "jobs/check_names_window.h"
#include "jobs/data_entries_model.h"
#include "jobs/data_options_window.h"
#include "jobs/dropped_files.h"
#include "jobs/entry_counter.h"
#include "jobs/menu_tooltip.h"
#include "jobs/modify_folder_window.h"
#include "vardo/app/disc_compare.h"
#include "shell/main_menu.h"
#include "vardo/app/prompter.h"
#include "vardo/base/format_message.h"

namespace vardo::gui {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
    return out;
}

// The pump of a walk on the window thread: events are taken at most every 50 ms, so that
// a long walk stays responsive without paying for an event round per name.
class WalkPump {
public:
    explicit WalkPump(const int16_t& stopRequested) : stop_(stopRequested) { clock_.start(); }
    // Returns whether the walk may continue. A nonzero stop flag, as set by prepareClose, ends it.
    // With a fast walk this processes events about twenty times a second no matter how many names
    // are visited.
    bool operator()() {
        if (clock_.elapsed() >= 50) {
            QApplication::processEvents();
            clock_.restart();
        }
        return stop_ == 0;
    }

private:
    const int16_t& stop_;
    QElapsedTimer clock_;
};

}  // namespace

DataJobEditor::DataJobEditor(app::JobRecord& job, app::JobRun& run, app::Settings& settings, app::Prompter& prompter,
                             DataEditorHooks hooks, QToolBar* toolbar, QWidget* parent)
    : QWidget(parent), job_(job), run_(run), settings_(settings), prompter_(prompter), hooks_(std::move(hooks)) {
    setObjectName("DataJobEditor");
    // Each missing hook gets a real dialog or the system clipboard, so tests can replace only the
    // ones they need.
    if (!hooks_.pickFiles)
        hooks_.pickFiles = [this] {
            return QFileDialog::getOpenFileNames(this, QStringLiteral("レイアウトに追加するファイル"), {},
                                                 QStringLiteral("すべてのファイル(*)"));
        };
    if (!hooks_.pickFolder)
        hooks_.pickFolder = [this] {
            return QFileDialog::getExistingDirectory(this, QStringLiteral("レイアウトに追加するフォルダ"));
        };
    if (!hooks_.clipboard) hooks_.clipboard = [] { return QApplication::clipboard()->mimeData(); };

    model_ = new DataEntriesModel(this);
    model_->setCheckDvdFolders(settings_.checkDvdVideo != 0);
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(model_);
    sorted_->setSortRole(DataEntriesModel::kSortRole);
    counter_ = new EntryCounter(this);
    // Results arrive by id, and setCount drops those whose row is gone or was given a new id. The
    // folder and file counts are narrowed to 32 bits here.
    connect(counter_, &EntryCounter::counted, this, [this](quint64 id, qint64 folders, qint64 files, qint64 kb, bool found) {
        model_->setCount(id, app::EntryCount{int32_t(folders), int32_t(files), kb}, found);
        updateTotals();
    });
    // The status text is cleared only when the counter reports the whole queue done, not per
    // entry.
    connect(counter_, &EntryCounter::finished, this, [this] {
        if (hooks_.status) hooks_.status({});
        updateTotals();
        emit countingFinished();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    buildToolbar(toolbar);
    // A toolbar supplied by the frame stays where the frame put it; only the editor's own toolbar
    // goes into this layout.
    if (!toolbar) layout->addWidget(toolbar_);

    auto* labelRow = new QHBoxLayout;
    label_ = new QLineEdit(q(job_.volumeLabel), this);
    label_->setObjectName("txtVolumeLabel");
    // The same limit is enforced again through clampVolumeLabel on every edit and in storeFields.
    label_->setMaxLength(int(app::kMaxVolumeLabel));
    auto* labelCaption = new QLabel(QStringLiteral("ボリュームラベル(&L):"), this);
    labelCaption->setBuddy(label_);
    labelNow_ = new QToolButton(this);
    labelNow_->setObjectName("btnLabelNow");
    labelNow_->setText(QStringLiteral("!"));
    labelNow_->setToolTip(QStringLiteral("YYMMDD_HHMM 形式"));
    labelAtMastering_ = new QToolButton(this);
    labelAtMastering_->setObjectName("btnLabelAtMastering");
    labelAtMastering_->setText(QStringLiteral("."));
    labelAtMastering_->setToolTip(QStringLiteral("<DATE_TIME>"));
    session_ = new QComboBox(this);
    session_->setObjectName("cmbMultisession");
    for (const auto& t : app::sessionLinkItems()) session_->addItem(q(t));
    session_->setCurrentIndex(app::sessionLinkIndex(job_.sessionLink));
    labelRow->addWidget(labelCaption);
    labelRow->addWidget(label_, 1);
    labelRow->addWidget(labelNow_);
    labelRow->addWidget(labelAtMastering_);
    labelRow->addWidget(session_);
    layout->addLayout(labelRow);

    list_ = new QTreeView(this);
    list_->setObjectName("lvwDList");
    list_->setModel(sorted_);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);  // thousands of rows stay cheap to lay out
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSortingEnabled(true);
    // Column -1 means no sort column, so rows appear in job order until the user clicks a header.
    list_->sortByColumn(-1, Qt::AscendingOrder);
    list_->setAllColumnsShowFocus(true);
    list_->setAcceptDrops(true);
    list_->viewport()->setAcceptDrops(true);
    list_->setDropIndicatorShown(false);
    // Drops land on the viewport, while key presses go to the view itself, so both are filtered.
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    list_->header()->setSectionResizeMode(DataEntriesModel::DiscPath, QHeaderView::Interactive);
    list_->header()->resizeSection(DataEntriesModel::DiscPath, 260);
    list_->header()->resizeSection(DataEntriesModel::Source, 260);
    layout->addWidget(list_, 1);
    dropHint_ = new QLabel(QStringLiteral("(このリストにファイルおよびフォルダをドラッグアンドドロップします)"), this);
    dropHint_->setObjectName("lblDropHint");
    dropHint_->setAlignment(Qt::AlignCenter);
    layout->addWidget(dropHint_);
    bar_ = new CapacityBar(this);
    layout->addWidget(bar_);

    connect(list_, &QTreeView::doubleClicked, this, [this] {
        // Modify checks editing_ again, but testing it here keeps read-only double-clicks from
        // opening the dialog at all.
        if (editing_ && hasSelection()) Command_Modify();
    });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (hooks_.menusChanged) hooks_.menusChanged();
    });
    connect(label_, &QLineEdit::textEdited, this, [this](const QString& t) {
        job_.volumeLabel = app::clampVolumeLabel(t.toStdString());
        markChanged();
    });
    connect(labelNow_, &QToolButton::clicked, this, [this] {
        label_->setText(q(app::labelForNow(std::time(nullptr))));
        job_.volumeLabel = label_->text().toStdString();
        markChanged();
    });
    connect(labelAtMastering_, &QToolButton::clicked, this, [this] {
        label_->setText(q(app::kDateTimeLabel));
        job_.volumeLabel = std::string(app::kDateTimeLabel);
        markChanged();
    });
    connect(session_, &QComboBox::activated, this, [this](int index) {
        job_.sessionLink = app::sessionLinkOfIndex(index);
        markChanged();
    });
    // Only these controls are toggled alongside the toolbar; the list stays usable for selection
    // and refresh.
    editControls_ = {label_, labelNow_, labelAtMastering_, session_};
    // This runs after bar_ exists, since it sets the bar's limits, and loadEntries comes last
    // because it needs the counter, bar and drop hint.
    settingsChanged();
    loadEntries();
}

DataJobEditor::~DataJobEditor() {
    // The counter's thread is stopped and joined before the record it reads goes away.
    delete counter_;
    counter_ = nullptr;
}

void DataJobEditor::buildToolbar(QToolBar* toolbar) {
    // A shared frame toolbar keeps its own object name; only an owned one is named here.
    toolbar_ = toolbar ? toolbar : new QToolBar(this);
    if (!toolbar) toolbar_->setObjectName("tbEdit");
    struct Button {
        const char* key;
        const char* menu;
        QStyle::StandardPixmap icon;
        void (DataJobEditor::*command)();
    };
    const Button buttons[] = {
        {"btbAddFolder", "mnuAddFolder", QStyle::SP_FileDialogNewFolder, &DataJobEditor::Command_AddFolder},
        {"btbAdd", "mnuAddFile", QStyle::SP_FileIcon, &DataJobEditor::Command_Add},
        {"btbDelete", "mnuDelete", QStyle::SP_TrashIcon, &DataJobEditor::Command_Delete},
        {"btbModify", "mnuModify", QStyle::SP_FileDialogDetailedView, &DataJobEditor::Command_Modify},
        {"btbFileVerify", "mnuFileVerify", QStyle::SP_DialogApplyButton, &DataJobEditor::Command_FileVerify},
        {"btbCheckNames", "mnuCheckNames", QStyle::SP_MessageBoxQuestion, &DataJobEditor::Command_CheckNames},
        {nullptr, nullptr, QStyle::SP_CustomBase, nullptr},
        {"btbOptions", "mnuJobOptions", QStyle::SP_FileDialogInfoView, &DataJobEditor::Command_Options},
        {"btbRefresh", "mnuRefresh", QStyle::SP_BrowserReload, &DataJobEditor::Command_Refresh},
    };
    for (const auto& b : buttons) {
        // The entry with a null key marks where the separator goes between the edit commands and
        // Options/Refresh.
        if (!b.key) {
            toolbar_->addSeparator()->setObjectName("btbSepOptions");
            continue;
        }
        // The action's text and tooltip are both taken from the matching menu item's key, so
        // toolbar and menu read alike.
        QAction* a = toolbar_->addAction(style()->standardIcon(b.icon), menuToolTip(b.menu));
        a->setObjectName(b.key);
        a->setToolTip(menuToolTip(b.menu));
        connect(a, &QAction::triggered, this, b.command);
    }
}

void DataJobEditor::markChanged() {
    // The change is recorded in the run state before the frame's hook is told.
    run_.dirty = -1;
    if (hooks_.changed) hooks_.changed();
}

int32_t DataJobEditor::addModeNow() const {
    // While the wizard runs, adds always use kAddSelectedPath whatever the saved setting is, and
    // addPaths then leaves the setting alone.
    return hooks_.wizardOpen && hooks_.wizardOpen() ? app::kAddSelectedPath : settings_.addMode;
}

void DataJobEditor::loadEntries() {
    // The model is rebuilt from the record's text each time, so it never holds entries the record
    // lacks.
    model_->clear();
    const auto ids = model_->append(app::parseEntries(job_.entries));
    // Run totals drop to zero and climb back as counts arrive.
    run_.folderCount = run_.fileCount = 0;
    run_.sizeKB = 0;
    if (!ids.empty() && hooks_.status) hooks_.status(QStringLiteral("ジョブ内のフォルダ/ファイルのスキャン中"));
    queueCounts(ids);
    updateTotals();
}

void DataJobEditor::queueCounts(const std::vector<quint64>& ids) {
    for (quint64 id : ids) {
        const int row = model_->rowOf(id);
        // Ids whose rows were removed meanwhile are not queued.
        if (row >= 0) counter_->count(id, model_->row(row).entry.source);
    }
}

app::EntryCount DataJobEditor::totals() const { return model_->totals(); }
bool DataJobEditor::counting() const { return model_->counting(); }
bool DataJobEditor::anyMissing() const { return model_->anyMissing(); }

void DataJobEditor::updateTotals() {
    const app::EntryCount t = model_->totals();
    run_.folderCount = t.folders;
    run_.fileCount = t.files;
    run_.sizeKB = t.kb;
    // The bar and drop hint follow the record's entry count, while folders, files and size come
    // from the counted model rows.
    const int32_t n = job_.entryCount;
    bar_->setUsage(q(app::totalsText(n, t)), app::totalsKB(n, t) / 2);
    dropHint_->setVisible(n == 0);
}

void DataJobEditor::addPaths(const std::vector<std::string>& paths) {
    if (!editing_ || paths.empty()) return;
    // Asked once per source whose destination addEntries needs from the user. A cancelled dialog
    // yields an empty destination, and the chosen add mode is returned with it.
    app::AskDestination ask = [this](const std::string& def, const std::string& source) {
        ModifyFolderWindow w(def, {source}, true, settings_.addMode, prompter_, this);
        if (w.exec() != QDialog::Accepted) return app::AskedDestination{};
        return app::AskedDestination{w.answer().discPath, w.addMode()};
    };
    const app::AddResult r = app::addEntries(job_, paths, addModeNow(), ask);
    if (!(hooks_.wizardOpen && hooks_.wizardOpen())) settings_.addMode = r.addMode;
    if (!r.added.empty()) {
        if (hooks_.status) hooks_.status(q(app::kMsgAdding));
        // Only entries the record accepted reach the model, appended in the same order so model
        // rows keep matching record positions.
        queueCounts(model_->append(r.added));
        markChanged();
        updateTotals();
        if (hooks_.menusChanged) hooks_.menusChanged();
    }
    // Rejected paths are still reported when others were added; each group gets its own warning
    // with one path per line.
    if (!r.unstorable.empty())
        prompter_.tell(formatMessage(app::kMsgNotStorable, {joinedLines(r.unstorable)}), app::MessageIcon::Warning);
    if (!r.tooLong.empty())
        prompter_.tell(formatMessage(app::kMsgLayoutFull, {joinedLines(r.tooLong)}), app::MessageIcon::Warning);
}

void DataJobEditor::Command_Add() {
    std::vector<std::string> paths;
    // A cancelled file dialog gives an empty list, which addPaths ignores.
    for (const QString& p : hooks_.pickFiles()) paths.push_back(p.toStdString());
    addPaths(paths);
}

void DataJobEditor::Command_AddFolder() {
    const QString folder = hooks_.pickFolder();
    if (!folder.isEmpty()) addPaths({folder.toStdString()});
}

void DataJobEditor::dropOrPaste(const QMimeData* data, bool paste) {
    const std::vector<std::string> paths = droppedFiles(data, paste, prompter_);
    if (!paths.empty()) addPaths(paths);
}

void DataJobEditor::Command_Paste() { dropOrPaste(hooks_.clipboard(), true); }

std::vector<int> DataJobEditor::selectedRows() const {
    std::vector<int> rows;
    // Selected view rows are mapped to model rows and sorted ascending with duplicates removed, so
    // callers get record positions in order whatever the view's sort.
    for (const QModelIndex& i : list_->selectionModel()->selectedRows()) rows.push_back(sorted_->mapToSource(i).row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

bool DataJobEditor::hasSelection() const { return list_->selectionModel()->hasSelection(); }

std::string DataJobEditor::selectedSource() const {
    const std::vector<int> rows = selectedRows();
    return rows.empty() ? std::string() : model_->row(rows.front()).entry.source;
}

void DataJobEditor::selectRow(int row) {
    if (model_->rowCount() == 0) return;
    // After a delete this selects whatever now sits at the first deleted position, or the last row
    // when that position is past the end. Deleting rows 2 and 3 of 5 selects the row that was 4,
    // now 2.
    row = std::clamp(row, 0, model_->rowCount() - 1);
    const QModelIndex i = sorted_->mapFromSource(model_->index(row, 0));
    list_->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list_->setCurrentIndex(i);
}

void DataJobEditor::Command_Delete() {
    if (!editing_) return;
    const std::vector<int> rows = selectedRows();
    if (rows.empty()) return;
    std::vector<int32_t> asked(rows.begin(), rows.end());
    // The record decides which positions were actually removed, and only those are removed from
    // the model, keeping the two aligned.
    const std::vector<int32_t> removed = app::removeEntries(job_, asked);
    model_->removeAt(std::vector<int>(removed.begin(), removed.end()));
    selectRow(rows.front());
    updateTotals();
    markChanged();
    if (hooks_.menusChanged) hooks_.menusChanged();
}

void DataJobEditor::Command_DeleteAll() {
    if (!editing_) return;
    // A job with one or no entries is cleared without a question.
    if (job_.entryCount > 1 &&
        prompter_.ask("このジョブを消去しますか?", app::Buttons::YesNo, app::MessageIcon::Question, app::Answer::No) !=
            app::Answer::Yes)
        return;
    // Outstanding counts are cancelled before the record is emptied, so none target the rows about
    // to vanish.
    counter_->cancel();
    job_.entries.clear();
    job_.entryCount = 0;
    loadEntries();
    markChanged();
    if (hooks_.menusChanged) hooks_.menusChanged();
}

void DataJobEditor::Command_Modify() {
    if (!editing_) return;
    const std::vector<int> rows = selectedRows();
    if (rows.empty()) return;
    std::vector<std::string> sources;
    for (int r : rows) sources.push_back(model_->row(r).entry.source);
    const std::string first = model_->row(rows.front()).entry.discPath;
    // The dialog opens on the first selected entry's disc path, with every selected source listed.
    ModifyFolderWindow w(first, sources, false, settings_.addMode, prompter_, this);
    if (w.exec() != QDialog::Accepted) return;
    const app::Destination& answer = w.answer();
    if (answer.discPath.empty()) return;
    // An empty or unchanged answer leaves the record untouched and the job clean.
    if (answer.discPath == first && answer.sources == sources) return;
    std::vector<int32_t> selected(rows.begin(), rows.end());
    app::modifyEntries(job_, selected, answer);
    const auto entries = app::parseEntries(job_.entries);
    // Changed rows are taken from the re-parsed record at the same positions, so their icons and
    // text match what was stored.
    for (int r : rows)
        if (r < int(entries.size())) model_->replaceEntry(r, entries[size_t(r)]);
    counter_->cancel();
    // Every row is recounted, not just the modified ones, and results still pending from before
    // are dropped because the ids change.
    queueCounts(model_->recountAll());
    markChanged();
}

void DataJobEditor::Command_Options() {
    DataOptionsWindow w(job_, ddcd_, dvd_, this);
    // The dialog edits the record directly, so acceptance only needs the dirty mark.
    if (w.exec() == QDialog::Accepted) markChanged();
}

void DataJobEditor::Command_Refresh() {
    // Cancel comes before recountAll, so only counts for the new ids are queued.
    counter_->cancel();
    if (model_->rowCount() > 0 && hooks_.status) hooks_.status(QStringLiteral("ジョブ内のフォルダ/ファイルのスキャン中"));
    queueCounts(model_->recountAll());
}

bool DataJobEditor::scan(app::ScanMode mode, const std::function<int32_t(const std::string&, const std::string&)>& verify) {
    // Without an engine target, a local target answers every call with the same fixed code, so
    // names are checked without mastering.
    std::unique_ptr<app::MasteringTarget> target = hooks_.masteringTarget ? hooks_.masteringTarget() : nullptr;
    struct PassingNames : app::MasteringTarget {
        int32_t addTreeFolder(const std::string&, int32_t, uint32_t, uint32_t) override { return 1001; }
        int32_t addTreeFile(const std::string&, const std::string&, int32_t, uint32_t, uint32_t, uint32_t) override {
            return 1001;
        }
        int32_t makeIsoName(const std::string&, int32_t) override { return 1001; }
    } passing;
    app::ScanSettings settings;
    settings.mediumKind = hooks_.mediumKind ? hooks_.mediumKind() : 0;
    settings.checkReadable = settings_.checkReadable != 0;
    app::ScanHooks hooks;
    // The stop flag is cleared before each walk, so a stop from an earlier walk does not end this
    // one at once.
    run_.stopRequested = 0;
    WalkPump pump(run_.stopRequested);
    hooks.keepGoing = [&pump] { return pump(); };
    hooks.verifyFile = verify;
    hooks.confirmErrors = [this](const std::string& list, app::ScanMode m, bool truncated) {
        if (hooks_.showNameErrors) return hooks_.showNameErrors(list, truncated);
        CheckNamesWindow w(list, truncated,
                           m == app::ScanMode::BuildTree ? CheckNamesWindow::Use::Building : CheckNamesWindow::Use::CheckOnly,
                           window());
        return w.exec() == QDialog::Accepted;
    };
    app::ScanReport report;
    ++walking_;
    // The whole editor is disabled while events are pumped, so no user command can change the
    // entries in the middle of the walk.
    setEnabled(false);
    const bool ok = app::scanJobEntries(job_, mode, target ? *target : passing, settings, hooks, report);
    setEnabled(true);
    --walking_;
    run_.nameErrors = report.errorCount;
    // A close deferred by prepareClose runs only after the outermost walk ends. The walk then
    // counts as failed, so callers show no success message.
    if (walking_ == 0 && closePending_ && closeWhenIdle_) {
        closePending_ = false;
        closeWhenIdle_();
        return false;
    }
    return ok && report.errorCount == 0;
}

void DataJobEditor::Command_CheckNames() {
    // An empty job or a walk already running makes this do nothing, so the pump cannot start a
    // second walk.
    if (job_.entryCount <= 0 || walking()) return;
    if (hooks_.status) hooks_.status(QStringLiteral("ジョブ内のフォルダ/ファイルのスキャン中"));
    const bool clean = scan(app::ScanMode::CheckNames);
    if (hooks_.status) hooks_.status({});
    // Errors were already shown through confirmErrors; a message appears only when the walk found
    // none.
    if (clean) prompter_.tell("このジョブのフォルダおよびファイルは全てアクセス可能です。", app::MessageIcon::Information);
}

void DataJobEditor::Command_FileVerify() {
    if (job_.entryCount <= 0 || walking()) return;
    // Comparing needs every source present, so a job with a missing entry is stopped before any
    // drive is touched.
    if (model_->anyMissing()) {
        prompter_.tell("一部のファイル、またはフォルダが見つかりませんでした。ジョブリストの「!」が付いた項目を確認してください。",
                       app::MessageIcon::Warning);
        return;
    }
    if (hooks_.openFileCompare) {
        hooks_.openFileCompare();
        return;
    }
    const auto drives = hooks_.compareDrives ? hooks_.compareDrives() : std::vector<FileVerifyWindow::Drive>{};
    // Without an engine reader, every disc open reports the same fixed error and no disc.
    FileVerifyWindow::OpenDisc open = hooks_.openDisc ? hooks_.openDisc : [](int32_t, int32_t& error) {
        error = -28;
        return std::unique_ptr<app::DiscFiles>();
    };
    FileVerifyWindow w(drives, hooks_.preselectedCompareDrive ? hooks_.preselectedCompareDrive() : 0, run_.fileCount, open,
                       [this](const auto& verify) { return scan(app::ScanMode::CompareFiles, verify); }, prompter_,
                       window());
    w.exec();
}

bool DataJobEditor::prepareClose() {
    // Background counting can always stop at once; only a walk on the window thread can make the
    // close wait.
    counter_->cancel();
    if (walking_ == 0) return true;
    // A nonzero flag makes WalkPump return false at its next call, ending the walk.
    run_.stopRequested = -1;
    closePending_ = true;
    return false;
}

void DataJobEditor::enableEditing(bool on) {
    editing_ = on;
    // This covers every toolbar action, including Options and Refresh, while commands check
    // editing_ themselves.
    if (toolbar_)
        for (QAction* a : toolbar_->actions()) a->setEnabled(on);
    for (QWidget* w : editControls_) w->setEnabled(on);
}

void DataJobEditor::setRecorderKinds(bool dvd, bool ddcd) {
    dvd_ = dvd;
    ddcd_ = ddcd;
    // The scale is always drawn with CD, plus DVD and DDCD as given; the kinds are also kept for
    // the options window.
    bar_->setScale(true, false, dvd, ddcd);
}

void DataJobEditor::settingsChanged() {
    model_->setCheckDvdFolders(settings_.checkDvdVideo != 0);
    bar_->setLimits({settings_.capacityMarkCD, settings_.capacityMarkDDCD, settings_.capacityMarkDVD});
}

void DataJobEditor::storeFields() {
    // The label goes through clampVolumeLabel here too, since setText and pastes don't pass
    // through the textEdited handler.
    job_.volumeLabel = app::clampVolumeLabel(label_->text().toStdString());
    job_.sessionLink = app::sessionLinkOfIndex(session_->currentIndex());
}

bool DataJobEditor::eventFilter(QObject* watched, QEvent* event) {
    // File drags and drops are dealt with first, and takeFileDrag is given the editing state.
    if (takeFileDrag(event, editing_, [this](const QMimeData* data) { dropOrPaste(data, false); })) return true;
    switch (event->type()) {
        case QEvent::ContextMenu:
        case QEvent::MouseButtonDblClick:
            // In read-only mode the context menu and double-click are swallowed before the view
            // sees them.
            if (!editing_) return true;
            break;
        case QEvent::KeyPress: {
            // Keys are handled only on the view itself, not its viewport, so each press is seen
            // once.
            if (watched != list_) break;
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Delete && editing_) {
                Command_Delete();
                return true;
            }
            if (k->matches(QKeySequence::Paste) && editing_) {
                Command_Paste();
                return true;
            }
            // F5 refreshes even when editing is off, because recounting does not change the job.
            if (k->key() == Qt::Key_F5) {
                Command_Refresh();
                return true;
            }
            break;
        }
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vardo::gui
