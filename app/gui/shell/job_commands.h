// What the main window asks of the job windows: new, open, save, workspaces, the recent
// list, Go/Pause/Stop and the active window's edit commands. The job windows' owner
// implements it; the main window routes its menus, toolbar and job list here.
#pragma once
#include <filesystem>
#include <functional>
#include <string_view>

#include "vardo/app/command_states.h"
#include "vardo/app/job_model.h"

namespace vardo::gui {

// What the Edit menu needs to know of the active job window.
struct JobEditFacts {
    bool hasSelection = false;
    bool hasEntries = false;
    bool optionsEnabled = true;
};

class JobCommands {
public:
    virtual ~JobCommands() = default;
    virtual void newJob(app::JobKind kind) = 0;
    virtual void open() = 0;                                  // asks for a job file
    virtual void openFile(const std::filesystem::path& file) = 0;
    virtual void save() = 0;
    virtual void saveAs() = 0;
    virtual void loadWorkspace(int n) = 0;  // 1..8
    virtual void saveWorkspace(int n) = 0;
    virtual void openRecent(int n) = 0;     // 1..8
    // Closes every job whose operator lets it go; false when one stays open.
    virtual bool closeAll() = 0;
    virtual int active() const = 0;  // the active job's slot, -1 without one
    virtual void activate(int slot) = 0;
    virtual void go() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // The active window's "Command_Paste" ... "Command_Refresh".
    virtual void edit(std::string_view command) = 0;
    virtual app::JobToolbar toolbarState(int slot) const = 0;
    virtual JobEditFacts editFacts(int slot) const = 0;
    // The drive pane changed the active job's reader or recorders.
    virtual void drivesChosen(int slot, const app::SelectionResult& result) = 0;
    // The options changed: the open job windows show them (speeds, DVD folder check, marks).
    virtual void settingsChanged() {}

    // Told after anything the main window shows changed: a job opened, closed, activated,
    // started, paused or ended.
    std::function<void()> changed;
};

}  // namespace vardo::gui
