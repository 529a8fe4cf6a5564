/*
 * Presents a JobRecord's tracks as a table for Qt views, plus one extra row after the last track
 * as the end mark. update() recomputes per-row lengths and the total: audio through
 * app::audioTimeline, video from each track's lengthSectors. It marks rows whose source is not a
 * regular file and resets the model so views reload. The record is held by reference, so rowCount
 * follows trackCount at once, while rows_ and the total change only in update(). After the record
 * changes, update() must run before the computed columns and totals match it.
 */
#include "jobs/track_list_model.h"

#include <QApplication>
#include <QBrush>
#include <QIcon>
#include <QStyle>
#include <cstdio>
#include <filesystem>

#include "vardo/app/disc_explorer.h"
#include "vardo/base/format_message.h"

namespace vardo::gui {

namespace {

// UTF-8 conversion with an explicit length.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

constexpr const char* kAudioHeaders[] = {"トラック - ファイル", "タイプ", "プリギャップ", "開始", "長さ", "ISRC"};
constexpr const char* kVideoHeaders[] = {"トラック - ファイル", "タイプ", "時間", "サイズ"};
// Column-0 text of the end row.
constexpr const char* kEndRowText = "  <<< >>> ";

bool fileExists(const std::string& path) {
    std::error_code ec;
    // Errors give false instead of throwing; directories and unreadable paths count as missing.
    return std::filesystem::is_regular_file(path, ec);
}

// The picture of a track kind ("21I", "31I", … "00I" for a missing file).
QIcon kindIcon(uint32_t kind, bool video, bool missing) {
    QStyle* s = QApplication::style();
    // A missing file outranks the kind, and every present video track gets the play icon.
    if (missing) return s->standardIcon(QStyle::SP_MessageBoxWarning);
    if (video) return s->standardIcon(QStyle::SP_MediaPlay);
    switch (kind) {
        case app::kTrackFromCd: return s->standardIcon(QStyle::SP_DriveCDIcon);
        case app::kTrackIso: return s->standardIcon(QStyle::SP_DriveHDIcon);
        default: return s->standardIcon(QStyle::SP_MediaVolume);
    }
}

}  // namespace

TrackListModel::TrackListModel(app::JobRecord& job, Kind kind, QObject* parent)
    : QAbstractTableModel(parent), job_(job), kind_(kind) {}

void TrackListModel::setShowSectors(bool on) {
    // Skips the model reset when nothing changes.
    if (showSectors_ == on) return;
    showSectors_ = on;
    update();
}

int64_t TrackListModel::update() {
    // The reset brackets the recompute so attached views drop their cached rows and selection.
    beginResetModel();
    if (kind_ == Kind::Audio) {
        const app::Timeline t = app::audioTimeline(job_, fileExists);
        rows_ = t.rows;
        total_ = t.total;
        missing_ = t.missing;
    } else {
        // A negative trackCount is treated as zero rows.
        rows_.assign(size_t(std::max(job_.trackCount, 0)), {});
        total_ = 0;
        missing_ = false;
        for (size_t i = 0; i < rows_.size(); ++i) {
            rows_[i].length = job_.tracks[i].lengthSectors;
            rows_[i].missing = !fileExists(job_.tracks[i].source);
            // A missing file's length is left out of the total, and the whole update then returns
            // -1.
            if (rows_[i].missing) missing_ = true;
            else total_ += rows_[i].length;
        }
    }
    endResetModel();
    return missing_ ? -1 : total_;
}

QString TrackListModel::totalsText() const {
    if (job_.trackCount <= 0) return {};
    const std::string length =
        kind_ == Kind::Audio ? app::cdTimeText(total_, showSectors_) : app::dataSizeText(total_, showSectors_);
    // The track count fills the first message and the length the second, joined with " - ".
    return q(formatMessage("%1トラック", {std::to_string(job_.trackCount)}) + " - " +
             formatMessage("合計の長さ: %1", {length}));
}

int TrackListModel::rowCount(const QModelIndex& parent) const {
    // One row more than the track count, for the end mark; the table has no child rows.
    return parent.isValid() ? 0 : std::max(job_.trackCount, 0) + 1;
}

int TrackListModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return kind_ == Kind::Audio ? int(std::size(kAudioHeaders)) : int(std::size(kVideoHeaders));
}

QString TrackListModel::cell(int row, int column) const {
    // Any row at or past trackCount is the end row, with text only in column 0.
    if (row >= job_.trackCount) return column == 0 ? QString::fromUtf8(kEndRowText) : QString();
    const app::TrackRecord& t = job_.tracks[size_t(row)];
    const bool known = size_t(row) < rows_.size();
    if (column == 0) {
        char number[16];
        // Numbers start at 1 with at least two digits: row 0 gives "01 - " plus the source, and
        // row 99 gives "100".
        std::snprintf(number, sizeof number, "%02d", row + 1);
        return q(std::string(number) + " - " + t.source);
    }
    // Rows not yet covered by update() and rows with missing files show only their name.
    if (!known || rows_[size_t(row)].missing) return {};
    const app::TimelineRow& r = rows_[size_t(row)];
    if (kind_ == Kind::Video) {
        switch (column) {
            case 1: return q(t.sourceText);
            // The video time and size come from the record, not the timeline.
            case 2: return q(app::cdTimeText(t.playTime, showSectors_));
            case 3: return q(app::dataSizeText(t.lengthSectors, showSectors_));
            default: return {};
        }
    }
    switch (column) {
        case 1: return q(t.sourceText);
        case 2: return q(app::cdTimeText(r.pregap, showSectors_));
        case 3: return q(app::cdTimeText(r.start, showSectors_));
        case 4:
            // ISO tracks show their length as data size, and all other tracks as CD time.
            return q(t.sourceKind == app::kTrackIso ? app::dataSizeText(r.length, showSectors_)
                                                    : app::cdTimeText(r.length, showSectors_));
        case 5: return q(" " + t.isrc);
        default: return {};
    }
}

QVariant TrackListModel::data(const QModelIndex& index, int role) const {
    // Rows beyond rowCount return no data.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int row = index.row();
    const bool end = row >= job_.trackCount;
    switch (role) {
        case Qt::DisplayRole: return cell(row, index.column());
        case Qt::ForegroundRole:
            // The end row is drawn in grey; track rows keep the view's colour.
            if (end) return QBrush(Qt::gray);
            return {};
        case Qt::DecorationRole: {
            if (end || index.column() != 0) return {};
            const bool missing = size_t(row) >= rows_.size() || rows_[size_t(row)].missing;
            // Icons appear only in column 0 of track rows; a row that rows_ does not cover yet
            // counts as missing.
            return kindIcon(job_.tracks[size_t(row)].sourceKind, kind_ == Kind::Video, missing);
        }
        default: return {};
    }
}

QVariant TrackListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) return {};
    // Out-of-range sections and non-display roles were filtered above, so the index stays within
    // the kind's header array.
    return QString::fromUtf8(kind_ == Kind::Audio ? kAudioHeaders[section] : kVideoHeaders[section]);
}

Qt::ItemFlags TrackListModel::flags(const QModelIndex& index) const {
    // An invalid index (the area outside the items) is marked as a drop target; items are only
    // enabled and selectable.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace vardo::gui
