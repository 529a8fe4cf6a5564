/*
 * Presents the event log's entries as a two-column table of heading and message, reading them from
 * the log on every query instead of keeping a copy. The log reports each change through the
 * listener twice, before and after, and follow() turns these into the matching begin and end calls
 * so that views keep their rows in step.
 */
#include "log/log_model.h"

#include <QBrush>
#include <QPalette>
#include <QApplication>

#include "shell/tool_icons.h"

namespace vardo::gui {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

LogModel::LogModel(app::EventLog& log, QObject* parent) : QAbstractTableModel(parent), log_(log) {
    for (int i = 0; i < int(icons_.size()); ++i) icons_[size_t(i)] = logClassPixmap(i);
    log_.setListener([this](const app::LogChange& c) { follow(c); });
}

// Clearing the listener stops the log from calling into a model that is gone.
LogModel::~LogModel() { log_.setListener({}); }

void LogModel::follow(const app::LogChange& c) {
    switch (c.kind) {
    case app::LogChange::Inserted:
        // A change arrives once with done false, before the log changes, and once with done true
        // after it, so each begin is matched by its end.
        c.done ? endInsertRows() : beginInsertRows({}, int(c.index), int(c.index));
        break;
    case app::LogChange::RemovedFront:
        // Removing from the front takes rows 0 to count-1; a count of 3 removes rows 0, 1 and 2.
        c.done ? endRemoveRows() : beginRemoveRows({}, 0, int(c.count) - 1);
        break;
    case app::LogChange::Reset: c.done ? endResetModel() : beginResetModel(); break;
    }
}

int LogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(log_.entries().size());
}

int LogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant LogModel::data(const QModelIndex& index, int role) const {
    // Rows at or past the log's current size give an empty value.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const app::LogEntry& e = log_.entries()[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return index.column() == 0 ? qs(e.head) : qs(e.message);
    case Qt::DecorationRole:
        // The icon number is clamped to the five pictures, so 7 shows the last one and -1 the
        // first.
        return index.column() == 0 ? QVariant(icons_[size_t(std::clamp(e.icon, 0, 4))]) : QVariant();
    case Qt::ForegroundRole: {
        // Job 0 keeps the window-text colour; jobs cycle through the eight palette colours.
        const auto colour = app::paletteColour(app::paletteIndex(e.job));
        if (!colour) return {};
        return QBrush(QColor(colour->r, colour->g, colour->b));
    }
    case Qt::UserRole: return e.job;
    default: return {};
    }
}

QVariant LogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? QStringLiteral("ログイベント") : QStringLiteral("説明");
}

}  // namespace vardo::gui
