/*
 * Lets the operator view and edit the CD-TEXT of a disc and its tracks. rowsOf turns a job into
 * rows: the disc first, then one row per track. CdTextShowDialog edits a private copy of those
 * rows through CdTextEditDialog, the file-name titles and clear all. store writes the rows back
 * into a job only when the caller decides to. An optional OK check can veto closing. When the
 * dialog is not editable it has only OK, so it can only show the rows.
 */
#include "jobs/cdtext_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "vardo/app/track_list.h"

namespace vardo::gui {

namespace {

// The most characters each text box accepts.
constexpr int kFieldLength = 160;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Index 0 is the title and 1 the performer; any other index is the composer.
std::string& field(app::CdTextFields& f, int i) { return i == 0 ? f.title : i == 1 ? f.performer : f.composer; }

}  // namespace

CdTextEditDialog::CdTextEditDialog(const app::CdTextFields& fields, QWidget* parent) : QDialog(parent) {
    setObjectName("frmCDTextEdit");
    setWindowTitle("CD TEXT フィールドの編集");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const char* labels[] = {"タイトル(&T):", "アーティスト名(&P):", "作曲者(&C):"};
    const char* names[] = {"txtTitle", "txtPerformer", "txtComposer"};
    const char* allNames[] = {"chkAllTitle", "chkAllPerformer", "chkAllComposer"};
    // Copied because field takes a mutable reference.
    app::CdTextFields copy = fields;
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(labels[i], this);
        boxes_[i] = new QLineEdit(q(field(copy, i)), this);
        boxes_[i]->setObjectName(names[i]);
        boxes_[i]->setMaxLength(kFieldLength);
        label->setBuddy(boxes_[i]);
        all_[i] = new QCheckBox("全トラック", this);
        all_[i]->setObjectName(allNames[i]);
        grid->addWidget(label, i, 0);
        grid->addWidget(boxes_[i], i, 1);
        grid->addWidget(all_[i], i, 2);
    }
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    buttons->button(QDialogButtonBox::Cancel)->setText("キャンセル");
    auto* clear = buttons->addButton("消去", QDialogButtonBox::ResetRole);
    clear->setObjectName("btnClear");
    // Clear empties the three boxes but leaves the all-tracks boxes as they were.
    connect(clear, &QPushButton::clicked, this, [this] {
        for (auto* b : boxes_) b->clear();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

app::CdTextFields CdTextEditDialog::fields() const {
    return {boxes_[0]->text().toStdString(), boxes_[1]->text().toStdString(), boxes_[2]->text().toStdString()};
}

bool CdTextEditDialog::allTracks(int i) const { return all_[i]->isChecked(); }

CdTextShowDialog::CdTextShowDialog(std::vector<CdTextRow> rows, bool editable, QWidget* parent)
    : QDialog(parent), rows_(std::move(rows)) {
    setObjectName("frmCDTextShow");
    setWindowTitle("CD TEXT");
    auto* layout = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setObjectName("lvwCDText");
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({"ディスク/トラック", "タイトル", "アーティスト", "作曲者"});
    layout->addWidget(list_);
    auto* note = new QLabel("この情報はCD TEXT対応のプレーヤーでのみ表示されます。", this);
    note->setObjectName("lblNote");
    layout->addWidget(note);
    auto* row = new QHBoxLayout;
    auto button = [&](const char* text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        row->addWidget(b);
        return b;
    };
    if (editable) {
        // currentIndex gives -1 when no row is current, and editRow ignores that.
        connect(button("編集(&E)...", "btnEdit"), &QPushButton::clicked, this, [this] { editRow(list_->currentIndex().row()); });
        connect(button("ファイル名をトラック名として設定(&F)", "btnFileNames"), &QPushButton::clicked, this,
                &CdTextShowDialog::titlesFromFileNames);
        connect(button("すべて消去(&A)", "btnClearAll"), &QPushButton::clicked, this, [this] {
            if (QMessageBox::question(this, windowTitle(), "すべてのCD TEXT情報を消去しますか?",
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
                clearAll();
        });
        connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { editRow(list_->indexOfTopLevelItem(item)); });
    }
    row->addStretch();
    // Goes to the overridden accept, so the OK check also runs here.
    connect(button("OK", "btnOK"), &QPushButton::clicked, this, &CdTextShowDialog::accept);
    if (editable) connect(button("キャンセル", "btnCancel"), &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(row);
    auto* status = new QStatusBar(this);
    status->setObjectName("sbStatus");
    status->showMessage("ご使用のドライブがCD TEXT対応かどうかはディスクエクスプローラで確認できます");
    layout->addWidget(status);
    resize(640, 360);
    showRows();
}

void CdTextShowDialog::showRows() {
    list_->clear();
    for (const auto& r : rows_) {
        auto* item = new QTreeWidgetItem({q(r.caption), q(r.fields.title), q(r.fields.performer), q(r.fields.composer)});
        item->setData(0, Qt::UserRole, q(r.key));
        list_->addTopLevelItem(item);
    }
    for (int c = 0; c < 4; ++c) list_->resizeColumnToContents(c);
}

std::vector<CdTextRow> CdTextShowDialog::rowsOf(const app::JobRecord& job) {
    // The disc row is always first; store relies on this, writing row 0 to the job and row i to
    // track i-1.
    std::vector<CdTextRow> rows{{"DISC", "ディスク", app::splitCdText(job.cdText), false, {}}};
    for (int32_t i = 0; i < std::min(job.trackCount, app::kMaxTracks); ++i) {
        const auto& t = job.tracks[size_t(i)];
        char key[16];
        // Track 3 gets the key "03T" and a caption starting "03 - ".
        std::snprintf(key, sizeof key, "%02dT", i + 1);
        char caption[16];
        std::snprintf(caption, sizeof caption, "%02d", i + 1);
        // Tracks past kMaxTracks get no row. A row is marked as a data track when its source kind
        // is an ISO.
        rows.push_back({key, std::string(caption) + " - " + app::titleFromSource(t.source), app::splitCdText(t.cdText),
                        t.sourceKind == app::kTrackIso, t.source});
    }
    return rows;
}

void CdTextShowDialog::store(const std::vector<CdTextRow>& rows, app::JobRecord& job) {
    bool any = false;
    // If every field of every row is empty, every CD-TEXT in the job is written as an empty string
    // instead of joined fields.
    for (const auto& r : rows) any = any || !r.fields.title.empty() || !r.fields.performer.empty() || !r.fields.composer.empty();
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string text = any ? app::joinCdText(rows[i].fields) : std::string{};
        // Rows numbered past the job's track count are ignored.
        if (i == 0) job.cdText = text;
        else if (int32_t(i) <= job.trackCount) job.tracks[i - 1].cdText = text;
    }
}

void CdTextShowDialog::editRow(int index) {
    if (index < 0 || size_t(index) >= rows_.size()) return;
    CdTextEditDialog edit(rows_[size_t(index)].fields, this);
    if (edit.exec() != QDialog::Accepted) return;
    rows_[size_t(index)].fields = edit.fields();
    for (int f = 0; f < 3; ++f) {
        if (!edit.allTracks(f)) continue;
        const std::string value = field(rows_[size_t(index)].fields, f);
        // All tracks copies the field to track rows only, from index 1, so the disc row keeps its
        // own value.
        for (size_t r = 1; r < rows_.size(); ++r) field(rows_[r].fields, f) = value;
    }
    showRows();
    // The list is rebuilt, so the edited row is selected again by its index.
    list_->setCurrentItem(list_->topLevelItem(index));
}

void CdTextShowDialog::titlesFromFileNames() {
    // Skips the disc row, which has no source file.
    for (size_t r = 1; r < rows_.size(); ++r) rows_[r].fields.title = app::titleFromSource(rows_[r].source);
    showRows();
}

void CdTextShowDialog::clearAll() {
    // Unlike titlesFromFileNames, this also clears the disc row.
    for (auto& r : rows_) r.fields = {};
    showRows();
}

void CdTextShowDialog::accept() {
    if (okCheck_ && !okCheck_(rows_)) return;
    QDialog::accept();
}

}  // namespace vardo::gui
