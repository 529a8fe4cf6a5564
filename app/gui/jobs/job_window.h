// The common job window: an MDI child with the frame every job kind shares (recorder and
// reader line, copies, write-speed list, action and verify lists, tbJob with Go/Pause/Stop,
// progress bar and status line) around a body that each kind's editor fills. The edit
// commands of the main window's Edit menu reach the active window through the virtuals
// below; a kind without the command leaves it a no-op.
#pragma once
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "vardo/app/command_states.h"
#include "vardo/app/job_model.h"
#include "vardo/app/program.h"
#include "vardo/app/job_runner.h"
#include "vardo/app/run_support.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace vardo::gui {

class JobProgressBar;

// The Edit menu's commands, for enabling and dispatch by value.
enum class EditCommand {
    Paste, AddFolder, Add, AddFinder, AddFromCD, Up, Down, Delete, DeleteAll, Modify, Properties, Pregap, Play,
    Options, CDText, Refresh, FileVerify, CheckNames,
};

class JobWindow : public QWidget, public app::JobTimer {
    Q_OBJECT
public:
    JobWindow(int slot, app::Program& program, QWidget* parent = nullptr);
    ~JobWindow() override;

    int slot() const { return slot_; }
    app::JobKind kind() const;
    app::JobRecord& record();
    app::JobRun& run();

    // The caption: file, " - ", "データディスクジョブ1", " *" while changed.
    QString caption() const;
    // The drives and options changed elsewhere (drive pane, options window): refill the
    // recorder line and the speed list, and let the kind refresh its own view.
    virtual void refreshFromDrives();
    // The fields are copied from the controls into the record (before a save or a start).
    virtual void storeFields();
    // Editing on or off while the job runs or waits (JobEnableDisable).
    virtual void enableEditing(bool on);
    // Asked before the window closes: false keeps it open while work of its own winds down
    // (the window closes itself once that has ended).
    virtual bool readyToClose() { return true; }
    // Go/Pause/Stop of tbJob as the job's run status shows them.
    void showToolbarState(app::JobToolbar state);
    app::JobToolbar toolbarState() const { return toolbarState_; }
    // The status line under the progress bar ("実行中 (作成済みディスク:1)").
    void showStatus(const QString& text);
    QString statusText() const;
    app::ProgressSink& progress();

    // JobTimer: the runner arms the window's timer; its tick goes to onTick.
    void start(int32_t ms) override;
    void stop() override;
    bool timerActive() const { return timer_.isActive(); }
    void setTickHandler(std::function<void()> tick) { tick_ = std::move(tick); }

    // The Edit menu of the main window.
    virtual bool commandEnabled(EditCommand command) const;
    void runCommand(EditCommand command);
    virtual void Command_Paste() {}
    virtual void Command_AddFolder() {}
    virtual void Command_Add() {}
    virtual void Command_AddFinder() {}
    virtual void Command_AddFromCD() {}
    virtual void Command_Up() {}
    virtual void Command_Down() {}
    virtual void Command_Delete() {}
    virtual void Command_DeleteAll() {}
    virtual void Command_Modify() {}
    virtual void Command_Properties() {}
    virtual void Command_Pregap() {}
    virtual void Command_Play() {}
    virtual void Command_Options() {}
    virtual void Command_CDText() {}
    virtual void Command_Refresh() {}
    virtual void Command_FileVerify() {}
    virtual void Command_CheckNames() {}

signals:
    void goClicked();
    void pauseClicked();
    void stopClicked();
    // A field changed: the job is marked changed and the caption follows.
    void changed();

protected:
    app::Program& program() const { return program_; }
    // The kind's own toolbar buttons go here.
    QToolBar* editToolbar() const { return tbEdit_; }
    // The area below the common fields where the kind's editor lays out its controls.
    QVBoxLayout* body() const { return body_; }
    void markChanged();
    bool loading() const { return loading_; }
    void setLoading(bool on) { loading_ = on; }
    // Fills the common controls from the record (on load).
    void loadFields();

private:
    void buildFrame();
    void onActionChosen(int index);
    int slot_;
    app::Program& program_;
    bool loading_ = false;
    app::JobToolbar toolbarState_ = app::JobToolbar::Ready;
    QTimer timer_;
    std::function<void()> tick_;
    QLabel* recorders_ = nullptr;
    QSpinBox* copies_ = nullptr;
    QComboBox* speed_ = nullptr;
    QComboBox* action_ = nullptr;
    QComboBox* verify_ = nullptr;
    QToolBar* tbEdit_ = nullptr;
    QToolBar* tbJob_ = nullptr;
    QToolButton* go_ = nullptr;
    QToolButton* pause_ = nullptr;
    QToolButton* stop_ = nullptr;
    JobProgressBar* bar_ = nullptr;
    QLabel* status_ = nullptr;
    QVBoxLayout* body_ = nullptr;
};

}  // namespace vardo::gui
