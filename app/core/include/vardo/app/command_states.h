// Which of the main window's commands are shown, enabled and checked, as pure functions of
// what is selected and what runs. The windows apply the result by control name.
#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "vardo/app/drive_manager.h"

namespace vardo::app {

struct CommandState {
    bool visible = true;
    bool enabled = false;
    bool checked = false;
    bool operator==(const CommandState&) const = default;
};
// By control name ("mnuGo", "btbSave").
using CommandStates = std::map<std::string, CommandState>;

// --- Job commands -----------------------------------------------------------------------

// The job window's Go/Pause/Stop buttons.
enum class JobToolbar : int32_t { Ready = 1, Running = 2, PausedOrQueued = 3, Stopping = 4 };
struct JobButton {
    bool pressed = false;
    bool enabled = false;
    bool operator==(const JobButton&) const = default;
};
struct JobButtons {
    JobButton go, pause, stop;
};
JobButtons jobButtons(JobToolbar state);

struct JobCommandInput {
    int activeSlot = -1;  // -1: no active job
    JobToolbar toolbar = JobToolbar::Ready;
    int listIndex = -1;  // the selected job list item, 0-based
    int listCount = 0;
};
// Save, workspace save, the job list moves and Go/Pause/Stop of the File menu.
CommandStates jobCommandStates(const JobCommandInput& in);

// --- Drive commands ---------------------------------------------------------------------

struct DriveCommandInput {
    std::span<const DriveRecord> drives;
    std::span<const int> selected;  // drive numbers, pane order
    bool detailsView = true;
    bool jobOpen = false;
    bool activeJobIsCopy = false;
};
// The Drive and Robot menus and their toolbar buttons.
CommandStates driveCommandStates(const DriveCommandInput& in);

// --- Edit menu --------------------------------------------------------------------------

struct EditMenuInput {
    int32_t kind = 0;  // JobKind of the active job, 0 without one
    bool runningOrQueued = false;
    bool hasSelection = false;
    bool hasEntries = false;
    bool optionsEnabled = true;  // the job window's options button
    bool robotHasPrinter = false;
    bool cdTextWriterPresent = false;
};
// Every item of the Edit menu ("mnuEdit" itself: the whole menu), and the tape command
// that wants an idle data job.
CommandStates editMenuStates(const EditMenuInput& in);

// The names each function decides, for applying a result over every command it covers.
std::span<const char* const> jobCommandNames();
std::span<const char* const> driveCommandNames();
std::span<const char* const> editCommandNames();

}  // namespace vardo::app
