/*
 * A window for one drive that shows the drive's facts and a tree of the disc's tracks and entries,
 * analysed by app::DiscExplorer, and starts reading jobs on it: a global image, converted tracks,
 * extracted files or a session close. Two timers take turns: watchTimer_ calls watchTick() every 3
 * seconds to re-analyse, while workTimer_ calls workTick() every second during a job to poll the
 * explorer. setWorking() swaps the two timers and locks or unlocks the controls, and endWork()
 * ends a job. Each tree item keeps its row key, track index and entry index in user roles, which
 * the selection code reads back. Settings are shared with the rest of the program, and choices
 * such as the output kind, file history and auto refresh are written back to them.
 */
#include "tools/disc_explorer_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <chrono>
#include <map>

#include "jobs/cdtext_dialogs.h"
#include "qosub.h"
#include "tools/disc_picture.h"
#include "tools/layout_print.h"
#include "vardo/app/prompter.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/settings.h"
#include "vardo/base/format_message.h"

namespace vardo::gui {
namespace {

using app::Answer;
using app::Buttons;
using app::MessageIcon;

QString q(const std::string& s) { return QString::fromStdString(s); }

// A steady clock in milliseconds for the explorer's polls, so changes to the wall clock do not
// move elapsed times.
int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr const char* kBusySuffix = " (現在このドライブでは他の処理は実行できません)";
// The data test reads this many sectors, and its refusal message shows kTestSectors * 2 = 15000
// KB.
constexpr int kTestSectors = 7500;
// The TEMP folder must have more than this many KB free before the data test runs.
constexpr int64_t kTestTempKB = 17225;

}  // namespace

DiscExplorerWindow::DiscExplorerWindow(const app::QoBindings& qo, app::DriveRecord& drive, app::Settings& settings,
                                       app::Prompter& prompter, QString applicationTitle, QWidget* parent)
    : QWidget(parent), qo_(qo), drive_(drive), settings_(settings), prompter_(prompter), title_(std::move(applicationTitle)),
      explorer_(std::make_unique<app::DiscExplorer>(qo, drive)), engine_(app::makeQoDriveEngine(qo)) {
    setObjectName("frmDiscDriveExplorer");
    build();
    setWindowTitle(caption());
    watchTimer_->start(3000);
    refreshAsked_ = true;
    // refreshAsked_ together with a zero-delay call makes the first analysis run once the event
    // loop takes over, even when auto refresh is off.
    QTimer::singleShot(0, this, [this] { watchTick(); });
}

DiscExplorerWindow::~DiscExplorerWindow() = default;

QString DiscExplorerWindow::caption() const {
    QString c = "ディスクエクスプローラ";
    // A drive with a letter gets it as a prefix, for example "D: - ディスクエクスプローラ".
    if (drive_.hasLetter()) c = QString(QChar(drive_.letter)) + ": - " + c;
    return c;
}

void DiscExplorerWindow::build() {
    auto* grid = new QGridLayout(this);
    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    grid->addWidget(label("lblAddress", q("物理アドレス: " + formatMessage("Lun:%1", {std::to_string(drive_.lun)}) + " " +
                                            app::addressLabel(drive_))),
                    0, 0, 1, 2);
    auto* letter = label("lblLetter", q("ドライブレター：" + std::string(1, char(drive_.letter)) + ":"));
    // The letter label is always created but only shown when the drive has a letter.
    letter->setVisible(drive_.hasLetter());
    grid->addWidget(letter, 0, 2);
    grid->addWidget(label("lblType", q("タイプ: " + drive_.typeText)), 1, 0);
    grid->addWidget(label("lblFirmware", q("F/W: " + drive_.revision)), 1, 1);
    grid->addWidget(label("lblDrive", q("ドライブ: " + drive_.description)), 2, 0, 1, 2);
    grid->addWidget(label("lblCapabilities", q(app::capabilityNote(drive_))), 3, 0, 1, 2);
    status_ = label("lblStatus", "Not ready");
    grid->addWidget(status_, 4, 0, 1, 2);
    serial_ = label("lblSerial", "");
    serial_->hide();
    grid->addWidget(serial_, 5, 0, 1, 2);
    picture_ = new DiscPicture(this);
    picture_->setMinimumSize(110, 110);
    grid->addWidget(picture_, 0, 3, 6, 1);
    connect(picture_, &DiscPicture::doubleClicked, this, &DiscExplorerWindow::refreshNow);

    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName("tbEject");
    // Eject and load have no member here and are connected below by position (actions 1 and 2), so
    // this table's order must not change; object names tbEject1 to tbEject6 also follow it.
    const std::pair<const char*, void (DiscExplorerWindow::*)()> tools[] = {
        {"更新", &DiscExplorerWindow::refreshNow},
        {"取り出し", nullptr},
        {"ロード", nullptr},
        {"データ転送テスト", &DiscExplorerWindow::dataTransferTest},
        {"オーディオ変換テスト", &DiscExplorerWindow::audioExtractionTest},
        {"レコーダのセルフテスト", &DiscExplorerWindow::selfTest},
    };
    for (size_t i = 0; i < std::size(tools); ++i) {
        QAction* a = toolbar_->addAction(tools[i].first);
        a->setObjectName(QString("tbEject%1").arg(i + 1));
        if (tools[i].second) connect(a, &QAction::triggered, this, tools[i].second);
    }
    connect(toolbar_->actions()[1], &QAction::triggered, this, [this] {
        app::ejectDrive(*engine_, explorer_->context(), drive_);
        refreshNow();
    });
    connect(toolbar_->actions()[2], &QAction::triggered, this, [this] {
        app::loadDrive(*engine_, explorer_->context(), drive_);
        refreshNow();
    });
    grid->addWidget(toolbar_, 6, 0, 1, 4);

    list_ = new QTreeWidget(this);
    list_->setObjectName("lvwDisc");
    list_->setColumnCount(3);
    // The start column's header depends on showPregaps only when the window is built.
    list_->setHeaderLabels({app::kHeaderDisc, q(app::startHeader(settings_.showPregaps != 0)), app::kHeaderLength});
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    grid->addWidget(list_, 7, 0, 1, 4);

    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };
    auto* row = new QHBoxLayout;
    autoRefresh_ = new QCheckBox("自動更新(&A)", this);
    autoRefresh_->setObjectName("chkAutoRefresh");
    autoRefresh_->setChecked(settings_.explorerAutoRefresh != 0);
    globalPane_ = new QCheckBox("グローバルイメージ(&G)", this);
    globalPane_->setObjectName("chkGlobalImage");
    trackPane_ = new QCheckBox("トラックイメージ(&X)", this);
    trackPane_->setObjectName("chkTrackImage");
    cdText_ = button("btnCdText", "CD TEXT...");
    print_ = button("btnPrint", "レイアウトの印刷(&P)...");
    closeSession_ = button("btnCloseSession", "セッションのクローズ...");
    extractFiles_ = button("btnExtractFiles", "ファイルの抽出(&F)...");
    close_ = button("btnClose", "閉じる");
    for (QWidget* w : std::initializer_list<QWidget*>{autoRefresh_, globalPane_, trackPane_, cdText_, print_, closeSession_, extractFiles_})
        row->addWidget(w);
    row->addStretch();
    row->addWidget(close_);
    grid->addLayout(row, 8, 0, 1, 4);

    pane_ = new QWidget(this);
    pane_->setObjectName("fraExtract");
    auto* pl = new QGridLayout(pane_);
    file_ = new QComboBox(pane_);
    file_->setObjectName("cmbFile");
    file_->setEditable(true);
    browse_ = button("btnBrowse", "...");
    free_ = label("lblFree", "");
    readSpeed_ = new QComboBox(pane_);
    readSpeed_->setObjectName("cmbReadSpeed");
    for (const auto& s : app::kReadSpeeds) readSpeed_->addItem(s.text, s.value);
    outputKind_ = new QComboBox(pane_);
    outputKind_->setObjectName("cmbOutputKind");
    for (const char* t : app::kOutputKindTexts) outputKind_->addItem(t);
    // A stored extractType outside 0..3 is clamped, so the combo always starts on one of its first
    // four items.
    outputKind_->setCurrentIndex(std::clamp(settings_.extractType, 0, 3));
    create_ = button("btnCreate", "作成");
    convert_ = button("btnConvert", "変換");
    stop_ = button("btnStop", "停止");
    stop_->setEnabled(false);
    pl->addWidget(file_, 0, 0, 1, 3);
    pl->addWidget(browse_, 0, 3);
    pl->addWidget(free_, 1, 0, 1, 4);
    pl->addWidget(new QLabel("読み取り速度:", pane_), 2, 0);
    pl->addWidget(readSpeed_, 2, 1);
    pl->addWidget(outputKind_, 2, 2);
    pl->addWidget(create_, 3, 0);
    pl->addWidget(convert_, 3, 1);
    pl->addWidget(stop_, 3, 3);
    // Hidden until one of the two pane checkboxes is ticked.
    pane_->hide();
    grid->addWidget(pane_, 9, 0, 1, 4);

    bar_ = new QProgressBar(this);
    bar_->setObjectName("prgWork");
    bar_->setTextVisible(true);
    bar_->setFormat("");
    grid->addWidget(bar_, 10, 0, 1, 4);
    speedBar_ = new QProgressBar(this);
    speedBar_->setObjectName("prgSpeed");
    speedBar_->setMaximumHeight(6);
    speedBar_->setTextVisible(false);
    grid->addWidget(speedBar_, 11, 0, 1, 4);
    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName("sbExplorer");
    grid->addWidget(statusBar_, 12, 0, 1, 4);

    watchTimer_ = new QTimer(this);
    watchTimer_->setObjectName("tmrWatch");
    workTimer_ = new QTimer(this);
    workTimer_->setObjectName("tmrWork");
    connect(watchTimer_, &QTimer::timeout, this, &DiscExplorerWindow::watchTick);
    connect(workTimer_, &QTimer::timeout, this, &DiscExplorerWindow::workTick);
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    connect(cdText_, &QPushButton::clicked, this, &DiscExplorerWindow::showCdText);
    connect(print_, &QPushButton::clicked, this, [this] { printLayoutTo({}); });
    connect(closeSession_, &QPushButton::clicked, this, &DiscExplorerWindow::closeSession);
    connect(extractFiles_, &QPushButton::clicked, this, &DiscExplorerWindow::extractFiles);
    connect(create_, &QPushButton::clicked, this, &DiscExplorerWindow::createGlobalImage);
    connect(convert_, &QPushButton::clicked, this, &DiscExplorerWindow::convertTracks);
    connect(stop_, &QPushButton::clicked, this, &DiscExplorerWindow::stop);
    connect(globalPane_, &QCheckBox::toggled, this, [this](bool on) { showPane(on ? Pane::GlobalImage : Pane::None); });
    connect(trackPane_, &QCheckBox::toggled, this, [this](bool on) { showPane(on ? Pane::TrackImage : Pane::None); });
    connect(browse_, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(this, {}, file_->currentText());
        if (!f.isEmpty()) file_->setEditText(f);
    });
    // The output kind follows the typed name. The folder is everything before the last '/', so
    // "/data/out/disc.iso" gives "/data/out"; a name with no '/' gives no folder, and a negative
    // free size from VolumeFreeKB leaves the label blank.
    connect(file_, &QComboBox::editTextChanged, this, [this](const QString& t) {
        const auto kind = app::kindForTypedName(t.toStdString(), app::OutputKind(outputKind_->currentIndex()));
        outputKind_->setCurrentIndex(int(kind));
        const QString folder = t.section('/', 0, -2);
        const int64_t kb = folder.isEmpty() ? -1 : VolumeFreeKB(folder.toUtf8().constData());
        free_->setText(kb < 0 ? QString() : q(app::formatSizeKB(kb)));
    });
    // These stay off until fillList() has an analysed disc.
    closeSession_->setEnabled(false);
    print_->setEnabled(false);
    cdText_->setEnabled(false);
}

void DiscExplorerWindow::showPane(Pane pane) {
    // Blocked so that setChecked below does not fire the toggled handlers again; at most one pane
    // box ends up checked.
    const QSignalBlocker a(globalPane_), b(trackPane_);
    globalPane_->setChecked(pane == Pane::GlobalImage);
    trackPane_->setChecked(pane == Pane::TrackImage);
    pane_->setVisible(pane != Pane::None);
    create_->setVisible(pane == Pane::GlobalImage);
    convert_->setVisible(pane == Pane::TrackImage);
    outputKind_->setVisible(pane == Pane::TrackImage);
}

void DiscExplorerWindow::refreshNow() {
    // Ignored during a job. Otherwise the window is reset to "Not ready", the explorer's analysis
    // is dropped, and an analysis is forced.
    if (explorer_->working()) return;
    status_->setText("Not ready");
    serial_->hide();
    list_->clear();
    picture_->clear();
    print_->setEnabled(false);
    closeSession_->setEnabled(false);
    cdText_->setEnabled(false);
    explorer_->forget();
    refreshAsked_ = true;
    watchTick();
}

void DiscExplorerWindow::watchTick() {
    if (explorer_->working()) return;
    // A forced request is consumed before watch() runs, so only one pass is forced; with auto
    // refresh off and no request, nothing happens.
    const bool force = refreshAsked_;
    if (!autoRefresh_->isChecked() && !force) return;
    refreshAsked_ = false;
    app::ExplorerOptions o{settings_.showPregaps != 0, settings_.showUpcIsrc != 0, settings_.sizesInSectors != 0};
    bar_->setFormat(QString(app::kMsgAnalysing) + "...");
    // When watch() returns false, only the bar text is cleared and the tree keeps its rows.
    if (!explorer_->watch(force, o)) {
        bar_->setFormat("");
        return;
    }
    bar_->setFormat("");
    fillList();
}

void DiscExplorerWindow::fillList() {
    const app::ExplorerDisc& d = explorer_->disc();
    list_->clear();
    status_->setText(q(d.description.text));
    // Without an analysis, only the status text is shown.
    if (!explorer_->analysed()) {
        picture_->clear();
        return;
    }
    const app::DiscFacts& f = d.description.facts;
    int32_t speed = 0;
    // The read speed is queried only for media 6 and 89 and only when the engine provides
    // Qo_GetReadSpeed; a negative answer is drawn as 0.
    if ((f.medium == 6 || f.medium == 89) && qo_.Qo_GetReadSpeed) speed = qo_.Qo_GetReadSpeed(explorer_->context(), drive_.engineDrive);
    picture_->setDisc(f.medium, std::max(speed, 0), f.usedSectors);
    serial_->setText(q("ディスクのシリアルナンバ " + app::serialText(f.discId)));
    serial_->setVisible(f.discId != 0);
    app::ExplorerOptions o{settings_.showPregaps != 0, settings_.showUpcIsrc != 0, settings_.sizesInSectors != 0};
    std::map<std::string, QTreeWidgetItem*> items;
    for (const auto& r : app::explorerRows(d, o)) {
        // A row is placed under the item whose key equals its tag, so parents must come before
        // their children; an unknown tag makes a top-level row. The count check keeps operator[]
        // from adding a null entry.
        QTreeWidgetItem* parent = items.count(r.tag) ? items[r.tag] : nullptr;
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(list_);
        item->setText(0, q(r.text));
        item->setText(1, q(r.start));
        item->setText(2, q(r.length));
        item->setData(0, Qt::UserRole, q(r.key));
        item->setData(0, Qt::UserRole + 1, r.track);
        item->setData(0, Qt::UserRole + 2, r.entry);
        if (r.error) item->setForeground(0, Qt::red);
        items[r.key] = item;
        // Rows without an entry index (the disc and its tracks) open expanded.
        if (r.entry < 0) item->setExpanded(true);
    }
    print_->setEnabled(true);
    closeSession_->setEnabled(d.lastSessionOpen);
    cdText_->setEnabled(drive_.cdTextAbility != 0 && (f.discKind == 161 || f.discKind == 164));
}

std::vector<int> DiscExplorerWindow::selectedTracks() const {
    std::vector<int> tracks;
    for (QTreeWidgetItem* i : list_->selectedItems()) {
        const int track = i->data(0, Qt::UserRole + 1).toInt(), entry = i->data(0, Qt::UserRole + 2).toInt();
        // Only track rows (track >= 0, no entry) count; any other selected row is deselected here.
        // Indexes come back sorted in ascending order.
        if (track >= 0 && entry < 0) tracks.push_back(track);
        else i->setSelected(false);
    }
    std::sort(tracks.begin(), tracks.end());
    return tracks;
}

bool DiscExplorerWindow::checksBeforeReading() {
    if (settings_.restrictExtract != 0) {
        prompter_.tell(app::kMsgRestricted, MessageIcon::Warning);
        return false;
    }
    // This re-analyses only when auto refresh is on or a refresh was asked for, since watchTick()
    // returns early otherwise.
    watchTick();
    if (!explorer_->analysed()) {
        prompter_.tell(app::kMsgInsertDisc, MessageIcon::Warning);
        return false;
    }
    return true;
}

bool DiscExplorerWindow::replaceExisting(const std::vector<std::string>& files) {
    std::vector<std::string> existing;
    for (const auto& f : files)
        if (std::filesystem::exists(f)) existing.push_back(f);
    // No existing target means no question and true.
    if (existing.empty()) return true;
    std::string list;
    for (const auto& f : existing) list += f + "\n";
    // The single-file wording is used only when exactly one file was asked about and it exists;
    // otherwise all existing files are listed, one per line.
    const std::string question = existing.size() == 1 && files.size() == 1 ? formatMessage(app::kMsgOverwriteOne, {existing[0]})
                                                                           : formatMessage(app::kMsgOverwriteMany, {list});
    if (prompter_.ask(question, Buttons::YesNo, MessageIcon::Question, Answer::No) != Answer::Yes) return false;
    // Files are deleted before the job starts; the first one that cannot be deleted stops with an
    // error, and files deleted before it stay deleted.
    for (const auto& f : existing) {
        std::error_code ec;
        if (!std::filesystem::remove(f, ec)) {
            prompter_.tell(formatMessage(app::kMsgCannotDelete, {f}), MessageIcon::Error);
            return false;
        }
    }
    return true;
}

bool DiscExplorerWindow::roomFor(const std::string& file, int64_t kb) {
    const std::string folder = std::filesystem::path(file).parent_path().string();
    const int64_t freeKb = VolumeFreeKB(folder.empty() ? "." : folder.c_str());
    // An unknown free size (negative) lets the job go ahead; a file with no folder is checked
    // against ".".
    if (freeKb < 0 || freeKb >= kb) return true;
    prompter_.tell(std::string(app::kMsgNoRoom) + "\n\n" + file, MessageIcon::Warning);
    return false;
}

void DiscExplorerWindow::setWorking(bool working) {
    // During a job every control except Stop is disabled, and the title gets kBusySuffix.
    for (QWidget* w : std::initializer_list<QWidget*>{list_, toolbar_, autoRefresh_, globalPane_, trackPane_, cdText_, print_, closeSession_,
                                                      extractFiles_, create_, convert_, file_, browse_, readSpeed_, outputKind_, close_})
        w->setEnabled(!working);
    stop_->setEnabled(working);
    setWindowTitle(working ? caption() + kBusySuffix : caption());
    if (working) {
        bar_->setFormat(QString("初期化中") + "...");
        bar_->setValue(0);
        // drive_ is the shared drive record, so other windows can see this status text while the
        // job runs.
        drive_.statusText = "読み取り中";
        watchTimer_->stop();
        workTimer_->start(1000);
    } else {
        drive_.statusText.clear();
        workTimer_->stop();
        watchTimer_->start(3000);
        speedBar_->setValue(0);
        const auto& f = explorer_->disc().description.facts;
        cdText_->setEnabled(drive_.cdTextAbility != 0 && (f.discKind == 161 || f.discKind == 164));
        // For disc kinds 209 to 217 the output-kind combo stays disabled after a job.
        outputKind_->setEnabled(!(f.discKind >= 209 && f.discKind <= 217));
        closeSession_->setEnabled(explorer_->disc().lastSessionOpen);
    }
}

void DiscExplorerWindow::createGlobalImage() {
    if (!checksBeforeReading()) return;
    std::string name = file_->currentText().trimmed().toStdString();
    if (name.empty()) {
        prompter_.tell(app::kMsgPickFile, MessageIcon::Warning);
        file_->setFocus();
        return;
    }
    name = app::globalImageName(name);
    if (!replaceExisting({name})) return;
    // Space is estimated as used sectors * 2 KB, so 300000 sectors need 600000 KB free.
    if (!roomFor(name, int64_t(explorer_->disc().description.facts.usedSectors) * 2)) return;
    const int32_t r = explorer_->startGlobalImage(name, readSpeed_->currentData().toInt(), settings_.readErrorMode == 1,
                                                  app::copyAnalysisFlags(settings_.copyPregaps != 0, settings_.copyUpcIsrc != 0));
    if (r == -22) {
        prompter_.tell(formatMessage(app::kMsgBadFileName, {name}), MessageIcon::Error);
        return;
    }
    // Only 78 lets the job go on; -22 has its own message, and any other code is shown as a
    // number.
    if (r != 78) {
        prompter_.tell(formatMessage(app::kMsgEngineError, {std::to_string(r)}), MessageIcon::Error);
        return;
    }
    // The name is added to the history only once the job has started.
    app::addToHistory(settings_.imageFiles, name);
    setWorking(true);
}

void DiscExplorerWindow::convertTracks() {
    if (!checksBeforeReading()) return;
    const std::vector<int> tracks = selectedTracks();
    const auto& all = explorer_->disc().tracks;
    bool audio = false, data = false;
    // Mode 0 counts as audio and every other mode as data; the selection must be all one or the
    // other.
    for (int t : tracks) (all[size_t(t)].facts.mode == 0 ? audio : data) = true;
    if (tracks.empty() || (audio && data)) {
        prompter_.tell(app::kMsgPickTracks, MessageIcon::Information);
        return;
    }
    std::string name = file_->currentText().trimmed().toStdString();
    if (name.empty()) {
        prompter_.tell(app::kMsgPickFile, MessageIcon::Warning);
        file_->setFocus();
        return;
    }
    const auto kind = app::OutputKind(outputKind_->currentIndex());
    name = app::trackImageName(name, audio, kind);
    std::vector<int32_t> numbers;
    int64_t kb = 0;
    for (int t : tracks) {
        // `tracks` holds indexes into disc().tracks, while the output names use each track's own
        // number.
        numbers.push_back(all[size_t(t)].number);
        kb += app::estimatedKB(all[size_t(t)].facts.mode, all[size_t(t)].facts.length);
    }
    const auto files = app::trackOutputNames(name, numbers);
    if (!replaceExisting(files) || !roomFor(name, kb)) return;
    // The chosen kind is saved before the start, so it is kept even if the start fails.
    settings_.extractType = int32_t(kind);
    const int32_t r = explorer_->startTracks(tracks, files, readSpeed_->currentData().toInt(), kind, settings_.readErrorMode == 1);
    if (r != 78) {
        prompter_.tell(r == -22 ? formatMessage(app::kMsgBadFileName, {name})
                                : formatMessage(app::kMsgEngineError, {std::to_string(r)}),
                       MessageIcon::Error);
        return;
    }
    app::addToHistory(settings_.extractFolders, name);
    setWorking(true);
}

void DiscExplorerWindow::extractFiles() {
    if (!checksBeforeReading()) return;
    // The entries chosen, all of one data track; a track row stands for its whole tree.
    int track = -1;
    std::vector<size_t> chosen;
    for (QTreeWidgetItem* i : list_->selectedItems()) {
        const int t = i->data(0, Qt::UserRole + 1).toInt(), e = i->data(0, Qt::UserRole + 2).toInt();
        // The first selected track with a volume fixes the track; rows of tracks without a volume,
        // or of other tracks, are skipped.
        if (t < 0 || !explorer_->disc().tracks[size_t(t)].volume.present || (track >= 0 && t != track)) continue;
        track = t;
        if (e >= 0) chosen.push_back(size_t(e));
    }
    if (track < 0) {
        prompter_.tell(app::kMsgPickTracks, MessageIcon::Information);
        return;
    }
    QString folder = file_->currentText().trimmed();
    // When the text is not an existing folder, a folder dialog opens; cancelling it ends here.
    if (folder.isEmpty() || !std::filesystem::is_directory(folder.toStdString()))
        folder = QFileDialog::getExistingDirectory(this, app::kMsgPickFolder, folder);
    if (folder.isEmpty()) return;
    const auto& volume = explorer_->disc().tracks[size_t(track)].volume;
    const auto entries = app::entriesToExtract(volume, chosen);
    bool overwrite = false;
    if (const auto existing = app::existingTargets(volume, entries, folder.toStdString()); !existing.empty()) {
        std::string list;
        for (const auto& f : existing) list += f + "\n";
        if (prompter_.ask(formatMessage(app::kMsgOverwriteMany, {list}), Buttons::YesNo, MessageIcon::Question, Answer::No) !=
            Answer::Yes)
            return;
        overwrite = true;
    }
    if (explorer_->startFiles(track, entries, folder.toStdString(), overwrite) == 78) setWorking(true);
}

// Only asks the explorer to stop; the end arrives through workTick() like any other end.
void DiscExplorerWindow::stop() { explorer_->requestStop(); }

void DiscExplorerWindow::closeSession() {
    if (!checksBeforeReading()) return;
    const int32_t r = explorer_->startCloseSession();
    if (r != 78) {
        prompter_.tell(formatMessage(app::kMsgEngineError, {std::to_string(r)}), MessageIcon::Error);
        return;
    }
    setWorking(true);
}

void DiscExplorerWindow::workTick() {
    const app::WorkTick t = explorer_->poll(nowMs());
    if (t.running) {
        // An empty progress or speed text keeps the previous one on screen.
        if (!t.progressText.empty()) bar_->setFormat(q(t.progressText));
        bar_->setValue(t.percent);
        if (!t.speedText.empty()) statusBar_->showMessage(q(t.speedText));
        return;
    }
    endWork(t);
}

void DiscExplorerWindow::endWork(const app::WorkTick& t) {
    // Controls and timers are restored first; the bar then shows the end text, full only on
    // success.
    setWorking(false);
    bar_->setFormat(q(t.endText));
    bar_->setValue(t.succeeded ? 100 : 0);
    if (!t.message.empty()) prompter_.tell(t.message, MessageIcon::Error);
}

void DiscExplorerWindow::showCdText() {
    const int32_t ctx = explorer_->context();
    // Zero-filled 5000-byte buffers for the engine to write into; a result other than 1 from
    // either call, or an empty first title, means no CD-Text.
    std::string titles(5000, '\0'), performers(5000, '\0'), composers(5000, '\0');
    if (qo_.Qo_ReadCDText(ctx, drive_.engineDrive) != 1 ||
        qo_.Qo_GetCDTextTitles(ctx, drive_.engineDrive, titles.data(), performers.data(), composers.data()) != 1 || titles[0] == '\0') {
        prompter_.tell(app::kMsgNoCdText, MessageIcon::Information);
        return;
    }
    // The disc's titles, performers and composers (CR LF lists, disc first), read only.
    auto lines = [](const std::string& s) { return QString::fromUtf8(s.c_str()).split("\r\n"); };
    const QStringList t = lines(titles), p = lines(performers), c = lines(composers);
    std::vector<CdTextRow> rows;
    for (int i = 0; i < t.size(); ++i) {
        // A track with no title, performer or composer gets no row; value(i) gives an empty string
        // where a list is shorter than the titles.
        if (i > 0 && t[i].isEmpty() && p.value(i).isEmpty() && c.value(i).isEmpty()) continue;
        CdTextRow r;
        // Track 3 becomes key "03T" with caption "03"; row 0 is "DISC".
        r.key = i == 0 ? "DISC" : QString("%1T").arg(i, 2, 10, QChar('0')).toStdString();
        r.caption = i == 0 ? "ディスク" : QString("%1").arg(i, 2, 10, QChar('0')).toStdString();
        r.fields = {t[i].toStdString(), p.value(i).toStdString(), c.value(i).toStdString()};
        rows.push_back(std::move(r));
    }
    // false opens the rows for viewing only.
    CdTextShowDialog dialog(std::move(rows), false, this);
    dialog.exec();
}

void DiscExplorerWindow::dataTransferTest() {
    const int64_t tempKb = VolumeFreeKB(app::systemTempFolder().c_str());
    // An unknown free size (negative) lets the test run.
    if (tempKb >= 0 && tempKb <= kTestTempKB) {
        prompter_.tell(formatMessage("ドライブのテスト操作を実行するには、TEMPフォルダに少なくとも%1の空き領域が必要です。",
                                          {app::formatSizeKB(kTestTempKB)}),
                       MessageIcon::Warning);
        return;
    }
    bar_->setFormat("データ変換中です");
    int64_t ms = 0;
    const int32_t r = explorer_->readTest(kTestSectors, readSpeed_->currentData().toInt(), ms);
    // -20 means the first track holds too little data; 1 is success, with the elapsed milliseconds
    // in `ms`.
    if (r == -20) {
        prompter_.tell(formatMessage("データ変換テストを実行するには、最初のトラックに最小で%1のデータが入ったディスクが必要です。",
                                          {app::formatSizeKB(int64_t(kTestSectors) * 2)}),
                       MessageIcon::Warning);
        bar_->setFormat("");
        return;
    }
    bar_->setFormat(r == 1 ? q(formatMessage("平均速度: %1", {app::readSpeedText(kTestSectors, ms)}))
                           : QString("テスト処理中にエラーが発生しました。"));
}

void DiscExplorerWindow::audioExtractionTest() {
    const auto& tracks = explorer_->disc().tracks;
    // Indexes 1 and 2 are the second and third tracks; one must be audio (mode 0) of at least 7500
    // sectors, 100 seconds at 75 sectors a second.
    const bool fit = (tracks.size() > 1 && tracks[1].facts.mode == 0 && tracks[1].facts.length >= kTestSectors) ||
                     (tracks.size() > 2 && tracks[2].facts.mode == 0 && tracks[2].facts.length >= kTestSectors);
    if (!fit) {
        prompter_.tell(formatMessage("オーディオ変換テストを実行するには、2番目または3番目のトラックに最低でも%1のオーディオデータが入ったディスクが必要です。",
                                          {app::cdTimeText(kTestSectors, false)}),
                       MessageIcon::Warning);
        return;
    }
    bar_->setFormat("オーディオ変換中です");
}

void DiscExplorerWindow::selfTest() {
    if (!drive_.isRecorder()) {
        prompter_.tell("この機能はレコーダのみ使用可能です。", MessageIcon::Information);
        return;
    }
    // The self-test needs disc kind 187 in the drive.
    if (explorer_->disc().description.facts.discKind != 187) {
        prompter_.tell("ドライブにブランクディスクを挿入してください。このテストでは実際の書き込みは行われません。", MessageIcon::Information);
        return;
    }
    bar_->setFormat("セルフテストのイメージファイルを作成します");
}

bool DiscExplorerWindow::printLayoutTo(const QString& pdfFile) {
    QPrinter printer(QPrinter::HighResolution);
    // An empty path prints to a printer and first makes sure at least one exists; otherwise the
    // page goes to that PDF file.
    if (pdfFile.isEmpty()) {
        if (QPrinterInfo::availablePrinters().isEmpty()) {
            prompter_.tell("プリンタドライバにアクセス中にエラーが発生しました。少なくとも1台のプリンタが正常に設定されていることを確認してください。",
                           MessageIcon::Error);
            return false;
        }
    } else {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfFile);
    }
    printer.setPageOrientation(QPageLayout::Portrait);
    LayoutPrint data;
    data.title = title_;
    data.driveLine = q("ドライブ: " + drive_.typeText + " - " + drive_.description + " " + drive_.revision);
    data.statusText = status_->text();
    data.headers = {list_->headerItem()->text(0), list_->headerItem()->text(1), list_->headerItem()->text(2)};
    data.cropMarks = settings_.labelFrameMode == 2;  // 1 layout frame, 2 crop marks
    for (const auto& r : app::explorerRows(explorer_->disc(), {settings_.showPregaps != 0, settings_.showUpcIsrc != 0,
                                                               settings_.sizesInSectors != 0}))
        if (r.key != "DISC" && r.entry < 0) data.rows.push_back({q(r.text), q(r.start), q(r.length)});
    return printLayout(printer, printer.resolution(), data);
}

void DiscExplorerWindow::closeEvent(QCloseEvent* event) {
    // Closing is refused while a job runs; otherwise the auto-refresh choice is saved and the
    // watch timer stops.
    if (explorer_->working()) {
        prompter_.tell(app::kMsgCloseWhileWorking, MessageIcon::Warning);
        event->ignore();
        return;
    }
    settings_.explorerAutoRefresh = autoRefresh_->isChecked() ? 1 : 0;
    watchTimer_->stop();
    event->accept();
}

}  // namespace vardo::gui
