// The main window's job commands carried out by the job windows: the menus, the toolbar,
// the job list and F6/F7/Ctrl+F7 reach the open jobs through this one object.
#pragma once
#include "jobs/job_windows.h"
#include "shell/job_commands.h"

namespace vardo::app {
class Program;
}

namespace vardo::gui {

class JobCommandsAdapter final : public JobCommands {
public:
    JobCommandsAdapter(JobWindows& windows, app::Program& program);

    void newJob(app::JobKind kind) override;
    void open() override;
    void openFile(const std::filesystem::path& file) override;
    void save() override;
    void saveAs() override;
    void loadWorkspace(int n) override;
    void saveWorkspace(int n) override;
    void openRecent(int n) override;
    bool closeAll() override;
    int active() const override;
    void activate(int slot) override;
    void go() override;
    void pause() override;
    void stop() override;
    void edit(std::string_view command) override;
    app::JobToolbar toolbarState(int slot) const override;
    JobEditFacts editFacts(int slot) const override;
    void drivesChosen(int slot, const app::SelectionResult& result) override;
    void settingsChanged() override;

private:
    void tell() const;
    JobWindows& windows_;
    app::Program& program_;
};

}  // namespace vardo::gui
