/*
 * Implements the shell's JobCommands by forwarding each call to JobWindows and adapting where the
 * two sides differ. A slot at or below zero means no job: save does nothing, active() reports -1,
 * and the state queries return defaults. Recent files are counted from one by the menu but from
 * zero by JobWindows, and edit commands arrive as names that are mapped to EditCommand values.
 * tell() calls the changed callback, when one is set, whenever JobWindows reports a change to the
 * job list or to a run state.
 */
#include "jobs/job_commands_adapter.h"

#include <array>
#include <utility>

#include "jobs/job_window.h"
#include "vardo/app/job_host.h"
#include "vardo/app/job_model.h"
#include "vardo/app/program.h"

namespace vardo::gui {
namespace {

// The Edit menu's command names as the main window routes them.
constexpr std::array<std::pair<std::string_view, EditCommand>, 18> kEditCommands{{
    {"Command_Paste", EditCommand::Paste},         {"Command_AddFolder", EditCommand::AddFolder},
    {"Command_Add", EditCommand::Add},             {"Command_AddFinder", EditCommand::AddFinder},
    {"Command_AddFromCD", EditCommand::AddFromCD}, {"Command_Up", EditCommand::Up},
    {"Command_Down", EditCommand::Down},           {"Command_Delete", EditCommand::Delete},
    {"Command_DeleteAll", EditCommand::DeleteAll}, {"Command_Modify", EditCommand::Modify},
    {"Command_Properties", EditCommand::Properties}, {"Command_Pregap", EditCommand::Pregap},
    {"Command_Play", EditCommand::Play},           {"Command_Options", EditCommand::Options},
    {"Command_CDText", EditCommand::CDText},       {"Command_Refresh", EditCommand::Refresh},
    {"Command_FileVerify", EditCommand::FileVerify}, {"Command_CheckNames", EditCommand::CheckNames},
}};

}  // namespace

JobCommandsAdapter::JobCommandsAdapter(JobWindows& windows, app::Program& program)
    : windows_(windows), program_(program) {
    // Connected without a context object, so the lambdas run for as long as windows_ exists and
    // need the adapter to outlive it.
    QObject::connect(&windows_, &JobWindows::jobsChanged, [this] { tell(); });
    QObject::connect(&windows_, &JobWindows::runStateChanged, [this](int) { tell(); });
}

void JobCommandsAdapter::tell() const {
    // changed may be unset; then nothing is called.
    if (changed) changed();
}

void JobCommandsAdapter::newJob(app::JobKind kind) { windows_.newJob(kind); }
void JobCommandsAdapter::open() { windows_.openWithDialog(); }
void JobCommandsAdapter::openFile(const std::filesystem::path& file) { windows_.open(file); }
void JobCommandsAdapter::save() {
    if (const int slot = windows_.active(); slot > 0) windows_.save(slot);
}
void JobCommandsAdapter::saveAs() {
    if (const int slot = windows_.active(); slot > 0) windows_.saveAs(slot);
}
void JobCommandsAdapter::loadWorkspace(int n) { windows_.loadWorkspace(n); }
void JobCommandsAdapter::saveWorkspace(int n) { windows_.saveWorkspace(n); }
// The menu's first recent file is entry 0 in JobWindows.
void JobCommandsAdapter::openRecent(int n) { windows_.openRecent(n - 1); }
bool JobCommandsAdapter::closeAll() { return windows_.closeAll(); }

int JobCommandsAdapter::active() const {
    const int slot = windows_.active();
    return slot > 0 ? slot : -1;
}

void JobCommandsAdapter::activate(int slot) { windows_.activate(slot); }
void JobCommandsAdapter::go() { windows_.go(); }
void JobCommandsAdapter::pause() { windows_.pause(); }
void JobCommandsAdapter::stop() { windows_.stop(); }

void JobCommandsAdapter::edit(std::string_view command) {
    for (const auto& [name, code] : kEditCommands)
        if (name == command) return windows_.runCommand(code);
}

app::JobToolbar JobCommandsAdapter::toolbarState(int slot) const {
    // A slot without a window reports Ready, the same as an idle job.
    if (slot <= 0 || !windows_.window(slot)) return app::JobToolbar::Ready;
    return app::toolbarStateOf(program_.jobs().run(slot));
}

JobEditFacts JobCommandsAdapter::editFacts(int slot) const {
    JobEditFacts facts;
    if (slot <= 0 || !windows_.window(slot)) return facts;
    // The facts are derived from command enablement: DeleteAll enabled means entries exist, Delete
    // enabled means a selection.
    facts.hasEntries = windows_.commandEnabled(EditCommand::DeleteAll);
    facts.hasSelection = windows_.commandEnabled(EditCommand::Delete);
    facts.optionsEnabled = windows_.commandEnabled(EditCommand::Options);
    return facts;
}

void JobCommandsAdapter::settingsChanged() { windows_.drivesChanged(); }

// The slot is ignored; drives are refreshed only when the selection really changed.
void JobCommandsAdapter::drivesChosen(int, const app::SelectionResult& result) {
    if (result.changed) windows_.drivesChanged();
}

}  // namespace vardo::gui
