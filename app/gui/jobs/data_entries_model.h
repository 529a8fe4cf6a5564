// The rows of lvwDList: one per entry of a data job, with what its source brings once
// counted. A model, so that thousands of rows cost only what is drawn.
#pragma once
#include <QAbstractTableModel>
#include <QIcon>
#include <vector>

#include "vardo/app/data_size.h"
#include "vardo/app/folder_scanner.h"

namespace vardo::gui {

class DataEntriesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class State { Counting, Found, Missing };
    struct Row {
        quint64 id = 0;
        app::DataEntry entry;
        app::EntryCount count;
        State state = State::Counting;
        bool pending = true;  // a count was asked for and has not come back
    };
    enum Column { DiscPath, Source, Folders, Files, Size, ColumnCount };
    // Sorting takes these: numbers sort as numbers.
    static constexpr int kSortRole = Qt::UserRole + 1;
    static constexpr int kKeyRole = Qt::UserRole + 2;  // "05P"

    explicit DataEntriesModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Rows for the entries, appended; returns their ids.
    std::vector<quint64> append(const std::vector<app::DataEntry>& entries);
    void removeAt(const std::vector<int>& rowsHighestFirst);
    void replaceEntry(int row, const app::DataEntry& entry);
    void clear();
    // A counted entry; false when no row has that id any more.
    bool setCount(quint64 id, const app::EntryCount& count, bool found);
    // Every row is counted again (new ids, in row order); the values shown stay until
    // their new counts arrive.
    std::vector<quint64> recountAll();

    const Row& row(int i) const { return rows_[size_t(i)]; }
    int rowOf(quint64 id) const;
    // Sums over the counted rows, and whether any source is missing or still counting.
    app::EntryCount totals() const { return totals_; }
    bool anyMissing() const;
    bool counting() const;
    // The VIDEO_TS / AUDIO_TS rows are drawn in red while the option checks them.
    void setCheckDvdFolders(bool on);

private:
    void addToTotals(const Row& r, int sign);
    std::vector<Row> rows_;
    app::EntryCount totals_;
    quint64 nextId_ = 1;
    bool checkDvdFolders_ = true;
    QIcon folderIcon_, fileIcon_, missingIcon_, dvdIcon_;
};

}  // namespace vardo::gui
