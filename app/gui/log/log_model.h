// The activity log as a list model: lvwLog shows it without copying the entries, so a log
// of ten thousand entries scrolls as smoothly as a short one.
#pragma once
#include <QAbstractTableModel>
#include <QPixmap>
#include <array>

#include "vardo/app/event_log.h"

namespace vardo::gui {

class LogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Follows `log` from now on (it must outlive the model).
    explicit LogModel(app::EventLog& log, QObject* parent = nullptr);
    ~LogModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    app::EventLog& log() { return log_; }

private:
    void follow(const app::LogChange& change);
    app::EventLog& log_;
    std::array<QPixmap, 5> icons_;  // imlLog: one picture per event class
};

}  // namespace vardo::gui
