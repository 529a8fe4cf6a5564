/*
 * Lets the operator search for files of one kind, either in every place systemSearchPlaces gives
 * or in one chosen or typed folder. Each file is listed with its size and description, and the
 * operator can then pick paths or delete files. A search runs as a loop inside search(): it asks
 * the FinderWalk for 64 names per step, adds what was found and processes events between steps, so
 * Find, Select and Close can be pressed while it runs. Those handlers only call stop() and set
 * pickAfterSearch_ or closeAfterSearch_; finishSearch() acts on the flag once the loop returns.
 * Each row keeps the index of its FoundFile in files_.
 */
#include "tools/file_finder_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

#include "vardo/app/drive_manager.h"
#include "vardo/app/prompter.h"
#include "vardo/base/format_message.h"

namespace vardo::gui {

namespace {

// The count passed to each FinderWalk::step call; the list and status bar are refreshed and events
// processed after every step.
constexpr int kNamesPerStep = 64;
// kFileRole holds a row's index into files_, and kSortRole holds a file's size in bytes for
// sorting.
constexpr int kFileRole = Qt::UserRole;
constexpr int kSortRole = Qt::UserRole + 1;

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The place chosen last, kept while the program runs.
QString& rememberedPlace() {
    // A function-local static, shared by every finder dialog. It stays empty until a search is run
    // with a chosen place.
    static QString place;
    return place;
}

// Sizes sort by bytes, not by their text.
class FileItem final : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // When the size column is sorted, rows compare by the byte count stored under kSortRole, so
    // numbers are not compared as padded text. Other columns compare as text.
    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (column == 1) return data(1, kSortRole).toULongLong() < other.data(1, kSortRole).toULongLong();
        return QTreeWidgetItem::operator<(other);
    }
};

QString sizeText(uint64_t bytes) {
    // Rounds up to whole kilobytes: 1 byte and 1024 bytes both give 1, and 1025 bytes gives 2. The
    // padding to 10 characters lines up the right-aligned column.
    const std::string s = app::formatSizeKB(int64_t((bytes + 1023) / 1024));
    return text(s).rightJustified(10, ' ');
}

}  // namespace

FileFinderDialog::FileFinderDialog(app::PickMode mode, app::FinderKind kind, app::FinderDescriber describe,
                                   app::Prompter& prompter, QWidget* parent)
    : QDialog(parent), mode_(mode), kind_(kind), describe_(std::move(describe)), prompter_(prompter) {
    setObjectName("frmGCDFinder");
    setWindowTitle(text(app::finderCaption(kind)));
    optAll_ = new QRadioButton("全てのハードディスクを検索(&A)", this);
    optAll_->setObjectName("optAll");
    optPlace_ = new QRadioButton("検索場所(&S):", this);
    optPlace_->setObjectName("optPlace");
    cmbPlace_ = new QComboBox(this);
    cmbPlace_->setObjectName("cmbPlace");
    // A folder can be typed as well as a mounted file system picked.
    cmbPlace_->setEditable(true);
    // Each listed place shows its label and carries its path as item data, which roots() reads
    // back.
    for (const auto& p : app::systemSearchPlaces(true)) cmbPlace_->addItem(text(p.label), text(p.path));
    optAll_->setChecked(true);
    // A remembered place selects the place option again and restores its text.
    if (!rememberedPlace().isEmpty()) {
        optPlace_->setChecked(true);
        cmbPlace_->setEditText(rememberedPlace());
    }
    // This is connected after the combo is filled and restored, so only later edits switch to the
    // place option.
    connect(cmbPlace_, &QComboBox::editTextChanged, this, [this] { optPlace_->setChecked(true); });
    cmdFind_ = new QPushButton("検索(&F)", this);
    cmdFind_->setObjectName("cmdFind");
    connect(cmdFind_, &QPushButton::clicked, this, &FileFinderDialog::search);

    lvwFiles_ = new QTreeWidget(this);
    lvwFiles_->setObjectName("lvwFiles");
    lvwFiles_->setHeaderLabels({"グローバルイメージファイル", "ファイルサイズ", "情報"});
    lvwFiles_->setRootIsDecorated(false);
    lvwFiles_->setSortingEnabled(true);
    lvwFiles_->sortByColumn(0, Qt::AscendingOrder);
    lvwFiles_->setSelectionMode(mode == app::PickMode::Several ? QAbstractItemView::ExtendedSelection
                                                               : QAbstractItemView::SingleSelection);
    lvwFiles_->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    lvwFiles_->setColumnWidth(0, 360);
    lvwFiles_->setColumnWidth(1, 100);
    connect(lvwFiles_, &QTreeWidget::itemSelectionChanged, this, &FileFinderDialog::updateButtons);
    connect(lvwFiles_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (mode_ != app::PickMode::Browse) pick();
    });

    cmdSelect_ = new QPushButton("選択", this);
    cmdSelect_->setObjectName("cmdSelect");
    // In Browse mode there is no Select button and double clicks do nothing, leaving only browsing
    // and deleting.
    cmdSelect_->setVisible(mode != app::PickMode::Browse);
    connect(cmdSelect_, &QPushButton::clicked, this, &FileFinderDialog::pick);
    cmdDelete_ = new QPushButton("削除(&D)", this);
    cmdDelete_->setObjectName("cmdDelete");
    connect(cmdDelete_, &QPushButton::clicked, this, &FileFinderDialog::deleteSelected);
    cmdClose_ = new QPushButton("閉じる", this);
    cmdClose_->setObjectName("cmdClose");
    connect(cmdClose_, &QPushButton::clicked, this, &FileFinderDialog::reject);

    sbStatus_ = new QStatusBar(this);
    sbStatus_->setObjectName("sbStatus");
    sbStatus_->setSizeGripEnabled(false);
    lblFolder_ = new QLabel(this);
    lblFolder_->setObjectName("lblFolder");
    lblCount_ = new QLabel(this);
    lblCount_->setObjectName("lblCount");
    sbStatus_->addWidget(lblFolder_, 1);
    sbStatus_->addPermanentWidget(lblCount_);

    auto* scope = new QHBoxLayout;
    scope->addWidget(optAll_);
    scope->addWidget(optPlace_);
    scope->addWidget(cmbPlace_, 1);
    scope->addWidget(cmdFind_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdSelect_);
    buttons->addWidget(cmdDelete_);
    buttons->addWidget(cmdClose_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(scope);
    layout->addWidget(lvwFiles_, 1);
    layout->addLayout(buttons);
    layout->addWidget(sbStatus_);
    resize(720, 420);
    updateButtons();
}

FileFinderDialog::~FileFinderDialog() = default;

std::vector<std::string> FileFinderDialog::roots() const {
    std::vector<std::string> out;
    if (optAll_->isChecked()) {
        for (const auto& p : app::systemSearchPlaces(false)) out.push_back(p.path);
        return out;
    }
    // A place picked from the list carries its path; a typed one is the text itself.
    const int index = cmbPlace_->findText(cmbPlace_->currentText());
    const QString path = index >= 0 ? cmbPlace_->itemData(index).toString() : cmbPlace_->currentText().trimmed();
    if (!path.isEmpty()) out.push_back(path.toStdString());
    return out;
}

void FileFinderDialog::search() {
    // Pressed while a search runs, the button (then labelled 停止) only asks the walk to stop; the
    // running loop below finishes the search.
    if (walk_) {
        walk_->stop();
        return;
    }
    if (optPlace_->isChecked()) rememberedPlace() = cmbPlace_->currentText();
    lvwFiles_->clear();
    // files_ is cleared together with the list, so row indices start from 0 again.
    files_.clear();
    walk_ = std::make_unique<app::FinderWalk>(kind_, roots(), describe_);
    cmdFind_->setText("停止");
    // Sorting stays off during the walk so rows are appended as found. finishSearch turns it back
    // on, which sorts the whole list once.
    lvwFiles_->setSortingEnabled(false);
    updateButtons();
    bool more = true;
    while (more) {
        more = walk_->step(kNamesPerStep);
        for (auto& f : walk_->takeFound()) {
            auto* item = new FileItem(lvwFiles_);
            item->setText(0, QString::fromStdString(f.path));
            item->setText(1, sizeText(f.size));
            item->setData(1, kSortRole, QVariant::fromValue<qulonglong>(f.size));
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            item->setText(2, QString::fromStdString(f.info));
            // The index is taken before push_back, so it is the new file's position in files_.
            item->setData(0, kFileRole, int(files_.size()));
            files_.push_back(std::move(f));
        }
        lblFolder_->setText(QString::fromStdString(walk_->currentFolder()));
        lblCount_->setText(text(formatMessage("%1ファイル", {std::to_string(walk_->foundCount())})));
        // Processing events here lets the buttons call search(), pick() or reject() while the walk
        // runs. Those calls re-enter this dialog but only set flags and stop the walk.
        QApplication::processEvents();
    }
    finishSearch();
}

void FileFinderDialog::finishSearch() {
    // stopped is read before walk_ is reset, because the message at the end needs it.
    const bool stopped = walk_->stopped();
    walk_.reset();
    cmdFind_->setText("検索(&F)");
    lvwFiles_->setSortingEnabled(true);
    lblFolder_->clear();
    updateButtons();
    // A close requested during the search is carried out now and takes priority over a pending
    // pick.
    if (closeAfterSearch_) {
        QDialog::reject();
        return;
    }
    if (pickAfterSearch_) {
        pickAfterSearch_ = false;
        pick();
        return;
    }
    // The stopped message shows only when the stop came from the Find button; stops for a pick or
    // a close return earlier.
    if (stopped) prompter_.tell(app::kMsgFinderStopped, app::MessageIcon::Information);
}

void FileFinderDialog::pick() {
    if (walk_) {
        // The search stops first; the pick happens when it has.
        pickAfterSearch_ = true;
        walk_->stop();
        return;
    }
    const auto rows = lvwFiles_->selectedItems();
    // Browse mode never picks, and an empty selection leaves the dialog open.
    if (rows.isEmpty() || mode_ == app::PickMode::Browse) return;
    picked_.clear();
    for (auto* row : rows) {
        picked_ << row->text(0);
        // In One mode only the first selected row's path is kept.
        if (mode_ == app::PickMode::One) break;
    }
    accept();
}

void FileFinderDialog::deleteSelected() {
    const auto rows = lvwFiles_->selectedItems();
    if (rows.isEmpty()) return;
    // The confirmation defaults to No, and any answer but Yes deletes nothing.
    if (prompter_.ask(app::kMsgConfirmDelete, app::Buttons::YesNo, app::MessageIcon::Warning, app::Answer::No) !=
        app::Answer::Yes)
        return;
    for (auto* row : rows) {
        const auto& file = files_[size_t(row->data(0, kFileRole).toInt())];
        // Only the file that was found goes; a row whose file is gone goes with it.
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link still counts as present, and
        // the error_code form does not throw. A row stays in the list when its delete failed and
        // the file still exists.
        if (app::deleteFoundFile(file) || !std::filesystem::exists(std::filesystem::symlink_status(file.path, ec)))
            delete row;
    }
    updateButtons();
}

void FileFinderDialog::updateButtons() {
    const bool rows = !lvwFiles_->selectedItems().isEmpty();
    cmdSelect_->setEnabled(rows);
    // Delete is off during a search while Select stays usable, since pick() waits for the walk to
    // stop.
    cmdDelete_->setEnabled(rows && !walk_);
}

void FileFinderDialog::reject() {
    // Close during a search only stops it; finishSearch then closes the dialog.
    if (walk_) {
        closeAfterSearch_ = true;
        walk_->stop();
        return;
    }
    // Clearing picked_ makes a cancelled dialog report no paths.
    picked_.clear();
    QDialog::reject();
}

}  // namespace vardo::gui
