// The open job windows inside the main window's MDI area, and the File menu's job commands
// on them: new, open, save, save as, close, close all, workspaces, the recent list, and
// Go/Pause/Stop of the active job. The main window routes its menus and toolbar here and
// listens to `jobsChanged` to keep its command states in step.
#pragma once
#include <QObject>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vardo/app/job_model.h"

class QMdiArea;
class QMdiSubWindow;

namespace vardo::app {
class Beeper;
class JobHost;
class Program;
class Prompter;
class RunClock;
}  // namespace vardo::app

namespace vardo::gui {

class JobWindow;
enum class EditCommand;

class JobWindows : public QObject {
    Q_OBJECT
public:
    JobWindows(QMdiArea& area, app::Program& program, app::Prompter& prompter, QObject* parent = nullptr);
    ~JobWindows() override;

    // A new job of `kind` in its window ("データディスクジョブ1"); the slot, or 0 when refused.
    int newJob(app::JobKind kind);
    // Opens a job file in its window (an open one is brought to the front); 0 when refused.
    // A missing or damaged file is told and leaves the open jobs as they were.
    int open(const std::filesystem::path& path);
    // "ジョブを開く(&O)...": asks for the file first.
    int openWithDialog();
    // Save (Save As for a job never saved) and Save As; false when it stayed unsaved.
    bool save(int slot);
    bool saveAs(int slot);
    // Save As onto a path already chosen (".qoj" added when missing).
    bool saveAs(int slot, const std::filesystem::path& path);
    // Closes a job window, offering to save a changed job; false when it stays open.
    bool close(int slot);
    // "全て閉じる(&A)": refused while jobs run or wait; false when a job stayed open.
    bool closeAll();
    // Workspaces 1-8 of the settings.
    int loadWorkspace(int n);
    bool saveWorkspace(int n);
    // "&1" … "&8", with " *" on the saved ones.
    std::vector<std::string> workspaceMenuTexts() const;
    // "&1  path" for each recent job file, most recent first; openRecent takes its index.
    std::vector<std::string> recentMenuTexts() const;
    int openRecent(int index);

    // The program opened `slot` (command line, second start, workspace): its window is made
    // when missing and brought to the front.
    void show(int slot);
    // The program closed `slot` (rescan, shutdown): its window goes without asking.
    void remove(int slot);

    // The active job window's slot, or 0.
    int active() const;
    JobWindow* window(int slot) const;
    JobWindow* activeWindow() const;
    std::vector<int> openSlots() const;
    void activate(int slot);

    // "作成" (F6), "一時停止(&E)" (F7), "停止" (Ctrl+F7) on the active job.
    void go();
    void pause();
    void stop();
    void go(int slot);
    void pause(int slot);
    void stop(int slot);
    // The Edit menu on the active job window (a no-op where its kind lacks the command).
    void runCommand(EditCommand command);
    bool commandEnabled(EditCommand command) const;
    // Tells every job window that the drive list or its selection changed.
    void drivesChanged();

    // Jobs running or queued: exit and rescan must wait for them.
    bool anyRunning() const;
    // The runner inside the program; null until the engine is up.
    app::JobHost* host();

signals:
    // A job opened, closed, became active, was saved or changed.
    void jobsChanged();
    // A job started, paused, stopped, queued or ended (its tbJob state changed).
    void runStateChanged(int slot);

protected:
    // A job window's close (its close button, Ctrl+F4) asks first.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Views;
    JobWindow* makeWindow(int slot);
    void showCaption(int slot);
    bool queryClose(int slot);
    // After Go/Pause/Stop and each tick: tbJob, the status line, and the signals.
    void afterRunStep(int slot);
    QMdiArea& area_;
    app::Program& program_;
    app::Prompter& prompter_;
    std::unique_ptr<Views> views_;
    std::unique_ptr<app::RunClock> clock_;
    std::unique_ptr<app::Beeper> beeper_;
    std::unique_ptr<app::JobHost> host_;
    std::map<int, QMdiSubWindow*> windows_;
};

}  // namespace vardo::gui
