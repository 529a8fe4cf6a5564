// The data job's editor: the entry list lvwDList with the buttons of tbEdit, the capacity
// bar, the volume label and the multisession list, and the commands of the Edit menu. The
// entries live in the job record; counting runs beside the windows (EntryCounter).
#pragma once
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/file_verify_window.h"
#include "vardo/app/data_layout.h"
#include "vardo/app/job_model.h"
#include "vardo/app/settings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QToolBar;
class QToolButton;
class QTreeView;
class QMimeData;

namespace vardo::app {
class Prompter;
class MasteringTarget;
}  // namespace vardo::app

namespace vardo::gui {

class CapacityBar;
class DataEntriesModel;
class EntryCounter;

// What the editor needs from around it; each has a working default except where noted.
struct DataEditorHooks {
    std::function<QStringList()> pickFiles;   // "レイアウトに追加するファイル"
    std::function<QString()> pickFolder;      // "レイアウトに追加するフォルダ"
    std::function<const QMimeData*()> clipboard;
    std::function<void(const QString&)> status;  // the main window's status bar
    std::function<void()> changed;               // the job was changed
    std::function<void()> menusChanged;          // the main window refreshes its menus
    std::function<bool()> wizardOpen;            // while the starter runs, adds take the default path
    // For the name check: MakeIsoName through the engine (none: ISO names pass).
    std::function<std::unique_ptr<app::MasteringTarget>()> masteringTarget;
    // The medium the names are checked for (0: the CD rules).
    std::function<int32_t()> mediumKind;
    // The modal windows, replaced by tests.
    std::function<bool(const std::string& errors, bool truncated)> showNameErrors;
    std::function<void()> openFileCompare;
    // File compare through the engine: the drives offered, the one chosen first, the disc reader.
    std::function<std::vector<FileVerifyWindow::Drive>()> compareDrives;
    std::function<int()> preselectedCompareDrive;
    FileVerifyWindow::OpenDisc openDisc;
};

class DataJobEditor : public QWidget {
    Q_OBJECT
public:
    // `toolbar` is the frame's tbEdit; without one the editor makes its own.
    DataJobEditor(app::JobRecord& job, app::JobRun& run, app::Settings& settings, app::Prompter& prompter,
                  DataEditorHooks hooks, QToolBar* toolbar = nullptr, QWidget* parent = nullptr);
    ~DataJobEditor() override;

    // AddEntries: the paths picked, pasted or dropped.
    void addPaths(const std::vector<std::string>& paths);
    void Command_Add();
    void Command_AddFolder();
    void Command_Paste();
    void Command_Delete();
    void Command_DeleteAll();
    void Command_Modify();
    void Command_Options();
    void Command_Refresh();
    void Command_CheckNames();
    void Command_FileVerify();
    // JobEnableDisable: editing off while the job runs or waits.
    void enableEditing(bool on);
    bool editingEnabled() const { return editing_; }
    bool hasSelection() const;
    // The source of the first selected entry (empty without a selection).
    std::string selectedSource() const;

    // Recorders of the job: the scale of the bar and the frames of the options window.
    void setRecorderKinds(bool dvd, bool ddcd);
    // The options changed (DVD folder check, capacity limits).
    void settingsChanged();
    // Copies the label and session box into the record (before a save or run).
    void storeFields();

    // True while counts are still coming in (the runner waits for a full count).
    bool counting() const;
    bool anyMissing() const;
    // A walk on the window thread (name check, compare) is running: closing must wait.
    bool walking() const { return walking_ > 0; }
    // Closing the window: stops every walk first. False when a window-thread walk must
    // end before the window may close (it closes itself then, through closeWhenIdle).
    bool prepareClose();
    void setCloseWhenIdle(std::function<void()> close) { closeWhenIdle_ = std::move(close); }

    DataEntriesModel& model() const { return *model_; }
    CapacityBar* capacityBar() const { return bar_; }
    app::EntryCount totals() const;

signals:
    void countingFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar(QToolBar* toolbar);
    void loadEntries();
    void queueCounts(const std::vector<quint64>& ids);
    void updateTotals();
    void dropOrPaste(const QMimeData* data, bool paste);
    std::vector<int> selectedRows() const;
    void selectRow(int row);
    void markChanged();
    bool scan(app::ScanMode mode, const std::function<int32_t(const std::string&, const std::string&)>& verify = {});
    int32_t addModeNow() const;

    app::JobRecord& job_;
    app::JobRun& run_;
    app::Settings& settings_;
    app::Prompter& prompter_;
    DataEditorHooks hooks_;
    DataEntriesModel* model_;
    QSortFilterProxyModel* sorted_;
    EntryCounter* counter_;
    QTreeView* list_;
    QLabel* dropHint_;
    CapacityBar* bar_;
    QLineEdit* label_;
    QToolButton* labelNow_;
    QToolButton* labelAtMastering_;
    QComboBox* session_;
    QToolBar* toolbar_ = nullptr;
    std::vector<QWidget*> editControls_;
    bool editing_ = true;
    bool dvd_ = false, ddcd_ = false;
    int walking_ = 0;
    bool closePending_ = false;
    std::function<void()> closeWhenIdle_;
};

}  // namespace vardo::gui
