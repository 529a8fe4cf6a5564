/*
 * Keeps one row per data-job entry in insertion order and serves it to Qt views, while running
 * sums of folders, files and size cover only rows whose source was found. Callers add rows with
 * append, which returns fresh ids, and hand those ids to a counter. Results come back through
 * setCount by id, so a stale id is simply ignored. recountAll reissues ids for every row, and
 * rowOf maps an id back to its current position.
 */
#include "jobs/data_entries_model.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QStyle>
#include <algorithm>

#include "vardo/app/data_layout.h"

namespace vardo::gui {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
// One caption per Column value, in enum order, indexed directly by section in headerData.
constexpr const char* kHeaders[] = {"ディスク内のフォルダまたはファイル", "ソース", "フォルダ", "ファイル", "ディスクのサイズ"};
}  // namespace

DataEntriesModel::DataEntriesModel(QObject* parent) : QAbstractTableModel(parent) {
    QStyle* style = QApplication::style();
    folderIcon_ = style->standardIcon(QStyle::SP_DirIcon);
    fileIcon_ = style->standardIcon(QStyle::SP_FileIcon);
    missingIcon_ = style->standardIcon(QStyle::SP_MessageBoxWarning);
    dvdIcon_ = style->standardIcon(QStyle::SP_DriveDVDIcon);
}

// Only the invisible root has children, which keeps the table flat.
int DataEntriesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int DataEntriesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant DataEntriesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(kHeaders[section]);
    // Folders, Files and Size follow Folders in the enum, so this right-aligns exactly the three
    // number columns.
    if (role == Qt::TextAlignmentRole && section >= Folders) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant DataEntriesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Row& r = rows_[size_t(index.row())];
    // DVD highlighting applies only while the option is on, and it only changes colour and icon,
    // never the text.
    const bool dvd = checkDvdFolders_ && app::isDvdVideoFolder(r.entry.discPath);
    const bool shown = r.state == State::Found;
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case DiscPath: return q(app::rowText(r.entry));
                case Source: return q(r.entry.source);
                // Counting and missing rows show a single space rather than zero, so an unfinished
                // count never reads as empty. Numbers are padded to seven characters, or ten for
                // the size, to line up in the right-aligned columns.
                case Folders: return shown ? q(app::padLeft(app::countText(r.count.folders), 7)) : QStringLiteral(" ");
                case Files: return shown ? q(app::padLeft(app::countText(r.count.files), 7)) : QStringLiteral(" ");
                case Size: return shown ? q(app::padLeft(app::sizeText(r.count.kb), 10)) : QStringLiteral(" ");
            }
            return {};
        case kSortRole:
            switch (index.column()) {
                // Raw counts let the proxy sort numerically, so 9 sorts before 10 instead of after
                // it as text would.
                case Folders: return qlonglong(r.count.folders);
                case Files: return qlonglong(r.count.files);
                case Size: return qlonglong(r.count.kb);
                default: return data(index, Qt::DisplayRole);
            }
        // The key comes from the 1-based position in this model, not in the sorted view, so it
        // shifts when earlier rows are removed.
        case kKeyRole: return q(app::rowKey(index.row() + 1));
        case Qt::DecorationRole:
            if (index.column() != DiscPath) return {};
            // A missing source takes the warning icon first, even when it is also a DVD folder.
            if (r.state == State::Missing) return missingIcon_;
            if (dvd) return dvdIcon_;
            return app::isFolderSource(r.entry.source) ? folderIcon_ : fileIcon_;
        case Qt::ForegroundRole:
            if (dvd) return QBrush(QColor(255, 0, 0));
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() >= Folders) return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        case Qt::ToolTipRole:
            if (r.state == State::Missing) return QStringLiteral("ファイル/フォルダが見つかりません");
            return {};
    }
    return {};
}

std::vector<quint64> DataEntriesModel::append(const std::vector<app::DataEntry>& entries) {
    std::vector<quint64> ids;
    if (entries.empty()) return ids;
    // The inserted range is the new tail: with 3 rows and 2 entries it spans rows 3 to 4.
    beginInsertRows({}, int(rows_.size()), int(rows_.size() + entries.size()) - 1);
    for (const auto& e : entries) {
        // New rows start Counting and pending, so they add nothing to the totals until setCount
        // marks them Found.
        rows_.push_back(Row{nextId_, e, {}, State::Counting, true});
        ids.push_back(nextId_++);
    }
    endInsertRows();
    return ids;
}

void DataEntriesModel::addToTotals(const Row& r, int sign) {
    // Only Found rows are ever summed, so subtracting a Counting or Missing row is a no-op and the
    // totals stay equal to the sum over Found rows.
    if (r.state != State::Found) return;
    totals_.folders += sign * r.count.folders;
    totals_.files += sign * r.count.files;
    totals_.kb += sign * r.count.kb;
}

void DataEntriesModel::removeAt(const std::vector<int>& rows) {
    for (int row : rows) {
        // Out-of-range positions are skipped silently. Each removal shifts later rows down, so
        // each position is read against the model as it stands at that moment.
        if (row < 0 || row >= int(rows_.size())) continue;
        beginRemoveRows({}, row, row);
        addToTotals(rows_[size_t(row)], -1);
        rows_.erase(rows_.begin() + row);
        endRemoveRows();
    }
    // Keys follow the positions: every later row is renumbered.
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1), {kKeyRole});
}

void DataEntriesModel::replaceEntry(int row, const app::DataEntry& entry) {
    if (row < 0 || row >= int(rows_.size())) return;
    // Count, state and id stay as they are, so the row keeps its old figures until it is counted
    // again.
    rows_[size_t(row)].entry = entry;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void DataEntriesModel::clear() {
    beginResetModel();
    rows_.clear();
    totals_ = {};
    endResetModel();
}

int DataEntriesModel::rowOf(quint64 id) const {
    // Ids grow with the rows, which are never reordered here: a binary search finds it.
    auto it = std::lower_bound(rows_.begin(), rows_.end(), id, [](const Row& r, quint64 v) { return r.id < v; });
    // A missing id returns -1. This happens when the row was deleted, or when recountAll gave it a
    // new id, which makes late results for old ids fall through.
    return it != rows_.end() && it->id == id ? int(it - rows_.begin()) : -1;
}

bool DataEntriesModel::setCount(quint64 id, const app::EntryCount& count, bool found) {
    const int row = rowOf(id);
    if (row < 0) return false;
    Row& r = rows_[size_t(row)];
    const Row before = r;
    // The old contribution is taken out before the new one goes in. A Found row going from 3 to 5
    // files moves the file total by -3 then +5.
    addToTotals(r, -1);
    // A missing source keeps zero counts, so sort-role values for missing rows are 0.
    r.count = found ? count : app::EntryCount{};
    r.state = found ? State::Found : State::Missing;
    r.pending = false;
    addToTotals(r, +1);
    // Rows are written only when a value changed.
    if (before.state != r.state || before.count.folders != r.count.folders || before.count.files != r.count.files ||
        before.count.kb != r.count.kb)
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    return true;
}

std::vector<quint64> DataEntriesModel::recountAll() {
    std::vector<quint64> ids;
    for (Row& r : rows_) {
        // New ids still rise in row order from nextId_, which keeps rowOf's binary search valid.
        // Results for the previous ids no longer match any row.
        r.id = nextId_++;
        // State and count are left alone, so the old figures stay visible and in the totals until
        // the new counts replace them.
        r.pending = true;
        ids.push_back(r.id);
    }
    return ids;
}

bool DataEntriesModel::anyMissing() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.state == State::Missing; });
}

bool DataEntriesModel::counting() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.pending; });
}

void DataEntriesModel::setCheckDvdFolders(bool on) {
    // An unchanged setting causes no repaint of the whole table.
    if (on == checkDvdFolders_) return;
    checkDvdFolders_ = on;
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1));
}

}  // namespace vardo::gui
