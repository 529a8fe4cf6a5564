// lvwAList and lvwVList: the tracks of an audio or VideoCD job as rows, with the grey end row
// "  <<< >>> " that stands for the place after the last track. The columns come from the
// timeline of app/core, worked out again by update() (UpdateTrackList).
#pragma once
#include <QAbstractTableModel>
#include <vector>

#include "vardo/app/audio_tracks.h"
#include "vardo/app/job_model.h"

namespace vardo::gui {

class TrackListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Kind { Audio, Video };
    TrackListModel(app::JobRecord& job, Kind kind, QObject* parent = nullptr);

    // Works out the timeline again and redraws the rows; the total in sectors, or -1 when a
    // source file is missing.
    int64_t update();
    void setShowSectors(bool on);
    int64_t total() const { return total_; }
    bool missing() const { return missing_; }
    // The row of the end mark (one past the last track).
    int endRow() const { return job_.trackCount; }
    // "%1トラック - 合計の長さ: %1"; empty without tracks.
    QString totalsText() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString cell(int row, int column) const;
    app::JobRecord& job_;
    Kind kind_;
    bool showSectors_ = false;
    std::vector<app::TimelineRow> rows_;
    int64_t total_ = 0;
    bool missing_ = false;
};

}  // namespace vardo::gui
