/*
 * Works out the enabled, visible and checked state of the job, drive and edit commands from plain
 * descriptions of the current job, drive selection and edit context. Each builder starts from
 * allOff over its own name table, so its result holds an entry for every name of that table, and
 * then switches on only what its input allows. jobCommandStates takes the toolbar buttons from
 * jobButtons, so the job menu and the buttons agree. The three name functions expose the same
 * tables, letting callers walk every command of a group.
 */
#include "vardo/app/command_states.h"

#include <algorithm>
#include <initializer_list>
#include <set>

#include "vardo/app/job_model.h"

namespace vardo::app {

namespace {

// Job command names; allOff and jobCommandNames both read this table, so a name added here starts
// off and is also listed to callers.
constexpr const char* kJobNames[] = {"mnuSaveJob", "btbSave", "mnuSaveJobAs", "mnuSaveWorkspace", "mnuJobUp",
                                     "mnuJobDown", "mnuGo",   "mnuPause",     "mnuStop"};

// Drive command names, covering the menu entries and their toolbar twins.
constexpr const char* kDriveNames[] = {
    "mnuEject",         "btbEject",        "mnuCloseTray",       "btbCloseTray",        "mnuQuickCheck",
    "mnuRoboLoad",      "btbRoboLoad",     "mnuRoboUnload",      "btbRoboUnload",       "mnuRoboReject",
    "btbRoboReject",    "mnuRoboServices", "btbRoboServices",    "mnuRoboMovements",    "btbRoboMovements",
    "mnuErase",         "mnuEraseQuick",   "mnuEraseFull",       "btbErase",            "mnuSelectRecorder",
    "btbSelRec",        "mnuDiscExplorer", "mnuDriveGlobalImage", "mnuDriveTrackImage", "btbDiscInfo",
    "mnuDriveExplorer", "mnuDriveProperties", "mnuBattery",      "mnuSelectReader",     "btbSelRead"};

// Edit menu command names; editMenuStates hides all of them before it reveals the ones the job
// kind uses.
constexpr const char* kEditNames[] = {
    "mnuEdit",        "mnuPaste",      "mnuAddFolder",   "mnuAddFile",       "mnuAddFinder",    "mnuAddFromCD",
    "mnuEntryUp",     "mnuEntryDown",  "mnuDelete",      "mnuDeleteAll",     "mnuModify",       "mnuProperties",
    "mnuPregap",      "mnuPlay",       "mnuJobOptions",  "mnuCDText",        "mnuRefresh",      "mnuEditTools",
    "mnuFileVerify",  "mnuCheckNames", "mnuJobTrackImage", "mnuJobGlobalImage", "mnuSendRemote", "mnuSelectFaceFile",
    "mnuDltDataJob"};

// Every name of `names` off (and shown), so that a result always covers its whole table.
template <size_t N>
CommandStates allOff(const char* const (&names)[N]) {
    CommandStates out;
    // Assignment rather than insertion means a name listed twice still leaves a single entry.
    for (const char* n : names) out[n] = CommandState{};
    return out;
}

void enable(CommandStates& s, std::initializer_list<const char*> names, bool on = true) {
    // Only the enabled flag is written, and visible and checked keep their values; pass on=false
    // to switch a whole group off.
    for (const char* n : names) s[n].enabled = on;
}

}  // namespace

JobButtons jobButtons(JobToolbar state) {
    // Maps each toolbar state to the go, pause and stop button states that jobCommandStates copies
    // into the menu.
    switch (state) {
    case JobToolbar::Ready: return {{false, true}, {false, false}, {false, false}};
    case JobToolbar::Running: return {{true, false}, {false, true}, {false, true}};
    case JobToolbar::PausedOrQueued: return {{true, false}, {true, true}, {false, true}};
    case JobToolbar::Stopping: return {{true, false}, {false, false}, {true, false}};
    }
    // Reached only for a value outside the listed enumerators, which gives value-initialised
    // buttons.
    return {};
}

CommandStates jobCommandStates(const JobCommandInput& in) {
    CommandStates s = allOff(kJobNames);
    // A negative slot means no job is active, so every job command stays off.
    if (in.activeSlot < 0) return s;
    enable(s, {"mnuSaveJob", "btbSave", "mnuSaveJobAs", "mnuSaveWorkspace"});
    // listIndex counts from 0 within listCount rows: with listCount 3, index 0 gives up off and
    // down on, and index 2 gives up on and down off; with listCount 1 both stay off.
    const bool listed = in.listIndex >= 0 && in.listIndex < in.listCount;
    s["mnuJobUp"].enabled = listed && in.listIndex > 0;
    s["mnuJobDown"].enabled = listed && in.listIndex < in.listCount - 1;
    // Go, pause and stop follow the toolbar, and the pressed state of pause becomes the menu check
    // mark.
    const JobButtons b = jobButtons(in.toolbar);
    s["mnuGo"].enabled = b.go.enabled;
    s["mnuPause"].enabled = b.pause.enabled;
    s["mnuPause"].checked = b.pause.pressed;
    s["mnuStop"].enabled = b.stop.enabled;
    return s;
}

CommandStates driveCommandStates(const DriveCommandInput& in) {
    CommandStates s = allOff(kDriveNames);
    std::vector<const DriveRecord*> sel;
    // Indices outside in.drives are dropped, so n counts only real drives; an index repeated in
    // the selection is kept twice.
    for (int i : in.selected)
        if (i >= 0 && i < int(in.drives.size())) sel.push_back(&in.drives[size_t(i)]);
    const size_t n = sel.size();
    // Visibility is decided before the empty-selection return because it matters with nothing
    // selected too, when both items end up hidden.
    s["mnuQuickCheck"].visible = in.detailsView && n >= 1;
    // n == 1 is tested first, so sel[0] is read only when it exists.
    s["mnuBattery"].visible = n == 1 && sel[0]->hasBattery != 0;
    if (n == 0) return s;

    const DriveRecord& first = *sel[0];
    // Group commands need every selected drive to agree: two robot drives in different slots
    // enable load, unload and reject, but not services or movements.
    const bool allRobot = std::all_of(sel.begin(), sel.end(), [](auto* d) { return d->robotManaged(); });
    const bool oneSlot =
        std::all_of(sel.begin(), sel.end(), [&](auto* d) { return d->robotSlot == first.robotSlot; });
    const bool allRewritable = std::all_of(sel.begin(), sel.end(), [](auto* d) { return d->isRewritable(); });

    enable(s, {"mnuEject", "btbEject", "mnuCloseTray", "btbCloseTray"});
    s["mnuQuickCheck"].enabled = in.detailsView;
    enable(s, {"mnuRoboLoad", "btbRoboLoad", "mnuRoboUnload", "btbRoboUnload", "mnuRoboReject", "btbRoboReject"},
           allRobot);
    enable(s, {"mnuRoboServices", "btbRoboServices", "mnuRoboMovements", "btbRoboMovements"}, allRobot && oneSlot);
    enable(s, {"mnuErase", "mnuEraseQuick", "mnuEraseFull", "btbErase"}, allRewritable);
    // Only the capability bits of the first selected drive decide whether a recorder can be
    // picked, and only while a job is open.
    const bool writes = (first.capabilities & 0x6) != 0 || (first.capabilities & 0x600) != 0;
    enable(s, {"mnuSelectRecorder", "btbSelRec"}, in.jobOpen && writes);

    // Disc, image and property commands act on one drive, so they need exactly one selection.
    if (n == 1) {
        enable(s, {"mnuDiscExplorer", "mnuDriveGlobalImage", "mnuDriveTrackImage", "btbDiscInfo", "mnuDriveExplorer",
                   "mnuDriveProperties"});
        s["mnuBattery"].enabled = first.hasBattery != 0;
        enable(s, {"mnuSelectReader", "btbSelRead"}, in.activeJobIsCopy);
    }
    return s;
}

CommandStates editMenuStates(const EditMenuInput& in) {
    CommandStates s = allOff(kEditNames);
    // Every edit command starts hidden; only the edit menu itself and the delete-data-job item are
    // visible in all cases.
    for (auto& [name, state] : s) state.visible = false;
    s["mnuEdit"].visible = true;
    s["mnuDltDataJob"].visible = true;
    const auto kind = JobKind(in.kind);
    // Delete data job is judged before the early return, so it is enabled exactly for a data job
    // that is neither running nor queued.
    s["mnuDltDataJob"].enabled = kind == JobKind::Data && !in.runningOrQueued;
    // These kinds, and any busy job, return here with the edit menu shown but disabled and
    // everything else hidden.
    if (kind == JobKind::Free || kind == JobKind::Stream || kind == JobKind::Server || in.runningOrQueued) return s;
    s["mnuEdit"].enabled = true;

    // shown gathers the commands to reveal for the job kind; a kind not listed leaves it empty, so
    // only the edit menu itself comes on.
    std::set<std::string> shown;
    switch (kind) {
    case JobKind::Copy:
        shown = {"mnuRefresh"};
        if (in.robotHasPrinter) shown.insert("mnuSelectFaceFile");
        break;
    case JobKind::Image: shown = {"mnuAddFile", "mnuAddFinder", "mnuJobOptions", "mnuSelectFaceFile"}; break;
    case JobKind::Data:
        shown = {"mnuPaste",      "mnuAddFolder",      "mnuAddFile",       "mnuDelete",         "mnuDeleteAll",
                 "mnuModify",     "mnuProperties",     "mnuEditTools",     "mnuFileVerify",     "mnuCheckNames",
                 "mnuJobOptions", "mnuSelectFaceFile", "mnuRefresh",       "mnuJobTrackImage",  "mnuJobGlobalImage",
                 "mnuSendRemote"};
        break;
    case JobKind::Audio:
        shown = {"mnuPaste",    "mnuAddFile", "mnuAddFinder",  "mnuAddFromCD", "mnuEntryUp", "mnuEntryDown",
                 "mnuDelete",   "mnuDeleteAll", "mnuPregap",   "mnuPlay",      "mnuJobOptions", "mnuSelectFaceFile",
                 "mnuRefresh"};
        if (in.cdTextWriterPresent) shown.insert("mnuCDText");
        break;
    case JobKind::VideoCd:
        shown = {"mnuPaste",     "mnuAddFile", "mnuAddFinder", "mnuEntryUp",        "mnuEntryDown",
                 "mnuDelete",    "mnuDeleteAll", "mnuPlay",    "mnuSelectFaceFile", "mnuRefresh"};
        break;
    default: break;
    }
    // Each revealed name gets its whole state replaced, which undoes the earlier hiding for these
    // names alone.
    for (const auto& name : shown) s[name] = CommandState{true, true, false};
    // Commands on list entries want an entry to act on.
    for (const char* n : {"mnuDelete", "mnuModify", "mnuEntryUp", "mnuEntryDown", "mnuProperties"})
        if (shown.count(n)) s[n].enabled = in.hasSelection;
    // Delete all needs at least one entry rather than a selection.
    if (shown.count("mnuDeleteAll")) s["mnuDeleteAll"].enabled = in.hasEntries;
    // Job options is written for every kind, and comes out off whenever the kind does not show it.
    s["mnuJobOptions"].enabled = shown.count("mnuJobOptions") && in.optionsEnabled;
    return s;
}

// The spans view the same tables the builders start from, in table order.
std::span<const char* const> jobCommandNames() { return kJobNames; }
std::span<const char* const> driveCommandNames() { return kDriveNames; }
std::span<const char* const> editCommandNames() { return kEditNames; }

}  // namespace vardo::app
