// The CD-TEXT of a job or of a disc: frmCDTextShow lists the disc and its tracks with title,
// performer and composer; frmCDTextEdit edits one row. Read-only for a disc in the explorer.
#pragma once
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "vardo/app/audio_tracks.h"
#include "vardo/app/job_model.h"

class QCheckBox;
class QLineEdit;
class QTreeWidget;

namespace vardo::gui {

struct CdTextRow {
    std::string key;      // "DISC", or the track number as two digits and "T"
    std::string caption;  // "ディスク", or the track's text
    app::CdTextFields fields;
    bool dataTrack = false;
    std::string source;   // the track's file, for "ファイル名をトラック名として設定"
};

class CdTextEditDialog : public QDialog {
    Q_OBJECT
public:
    CdTextEditDialog(const app::CdTextFields& fields, QWidget* parent = nullptr);
    app::CdTextFields fields() const;
    // "全トラック": the fields checked are copied into every track row.
    bool allTracks(int field) const;

private:
    QLineEdit* boxes_[3];
    QCheckBox* all_[3];
};

class CdTextShowDialog : public QDialog {
    Q_OBJECT
public:
    CdTextShowDialog(std::vector<CdTextRow> rows, bool editable, QWidget* parent = nullptr);
    // The audio job's rows: the disc, then every track.
    static std::vector<CdTextRow> rowsOf(const app::JobRecord& job);
    // The rows written back into the job (all CD-TEXT cleared when every row is empty).
    static void store(const std::vector<CdTextRow>& rows, app::JobRecord& job);
    const std::vector<CdTextRow>& rows() const { return rows_; }
    // Asked on OK: false keeps the dialog open (the incompleteness question answered No).
    void setOkCheck(std::function<bool(const std::vector<CdTextRow>&)> check) { okCheck_ = std::move(check); }
    void editRow(int row);
    void titlesFromFileNames();
    void clearAll();
    void accept() override;

private:
    void showRows();
    std::vector<CdTextRow> rows_;
    QTreeWidget* list_;
    std::function<bool(const std::vector<CdTextRow>&)> okCheck_;
};

}  // namespace vardo::gui
