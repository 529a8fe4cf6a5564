// The part the audio and VideoCD job windows share: the track list with its grey end row,
// the drop hint and the capacity bar with the totals line under the common frame; adding by
// picker, finder, paste and drop; up, down, delete, delete all, play and refresh. Each kind
// brings its toolbar, its add rule and its own commands.
#pragma once
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_window.h"
#include "jobs/track_list_model.h"
#include "vardo/app/file_finder.h"
#include "vardo/app/track_list.h"

class QLabel;
class QMimeData;
class QTreeView;

namespace vardo::app {
class Prompter;
}

namespace vardo::gui {

class CapacityBar;
class TrackListModel;

// What the track windows need from around them; each has a working default, tests replace them.
struct TrackWindowHooks {
    // The file picker: title, filter ("name(*.a;*.b)|*.a;*.b|" pairs); the chosen files.
    std::function<QStringList(const QString& title, const QString& filter)> pickFiles;
    // The global image finder in audio or MPEG mode.
    std::function<QStringList(app::FinderKind kind)> pickFromFinder;
    // "CDから追加": the tracks chosen on a disc in a drive.
    std::function<std::vector<app::DiscTrack>()> pickDiscTracks;
    std::function<const QMimeData*()> clipboard;
    // The shell's "Play" verb.
    std::function<void(const QString& path)> play;
    // The main window's status bar.
    std::function<void(const QString& text)> status;
    // The right mouse button: the main window's Edit menu.
    std::function<void()> contextMenu;
    // The audio probe; by default the audio library's through the engine.
    app::AudioFileInfoFn audioInfo;
};

class TrackJobWindow : public JobWindow {
    Q_OBJECT
public:
    TrackJobWindow(int slot, app::Program& program, TrackListModel::Kind kind, QWidget* parent = nullptr);
    ~TrackJobWindow() override;

    void setHooks(TrackWindowHooks hooks);
    TrackWindowHooks& hooks() { return hooks_; }
    // The questions and messages of the editor (a message box by default).
    void setPrompter(app::Prompter& prompter) { prompter_ = &prompter; }

    // AddTracks at the insert position (the first selected row, or the end).
    void addPaths(const std::vector<std::string>& paths);
    // UpdateTrackList: the list, totals, hint and bar again; the total or -1 (a file missing).
    int64_t updateTrackList();
    // The selected tracks (0-based, the end row left out), in order.
    std::vector<int32_t> selectedTracks() const;
    void selectTrack(int index);
    void selectTracks(const std::vector<int32_t>& indexes);

    void refreshFromDrives() override;
    void enableEditing(bool on) override;
    bool commandEnabled(EditCommand command) const override;
    void Command_Add() override;
    void Command_AddFinder() override;
    void Command_Paste() override;
    void Command_Up() override;
    void Command_Down() override;
    void Command_Delete() override;
    void Command_DeleteAll() override;
    void Command_Play() override;
    void Command_Refresh() override;

protected:
    // The kind's add rule over `paths` at `position`; how many were added.
    virtual int32_t addTracks(int32_t position, const std::vector<std::string>& paths) = 0;
    virtual QString pickTitle() const = 0;
    virtual QString pickFilter() const = 0;
    virtual app::FinderKind finderKind() const = 0;
    app::Prompter& prompter() const;
    app::TrackProbes probes();
    // One tbEdit button and the command it runs.
    struct EditButton {
        const char* key;
        const char* menu;  // the Edit menu's item whose caption is the tooltip
        int icon;          // QStyle::StandardPixmap
        std::optional<EditCommand> command;  // none: a separator
    };
    void buildToolbar(std::initializer_list<EditButton> buttons);
    void afterEdit(int selectRow);
    bool editing() const { return editing_; }
    const app::JobRecord& job() const { return job_; }
    bool eventFilter(QObject* watched, QEvent* event) override;
    TrackListModel& model() const { return *model_; }
    QTreeView* list() const { return list_; }

private:
    void moveSelected(int by);
    void dropOrPaste(const QMimeData* data, bool paste);
    TrackListModel::Kind kind_;
    const app::JobRecord& job_;  // the slot's record, for the const queries
    TrackWindowHooks hooks_;
    std::unique_ptr<app::Prompter> ownPrompter_;
    app::Prompter* prompter_ = nullptr;
    TrackListModel* model_;
    QTreeView* list_;
    QLabel* dropHint_;
    CapacityBar* bar_;
    bool editing_ = true;
};

}  // namespace vardo::gui
