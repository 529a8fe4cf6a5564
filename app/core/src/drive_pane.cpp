// What the drive pane shows and how the operator picks readers and recorders.
#include <algorithm>
#include <set>

#include "vardo/app/drive_manager.h"
#include "vardo/app/job_model.h"
#include "vardo/app/prompter.h"
#include "vardo/base/format_message.h"

namespace vardo::app {

// Walks the drives forward or backward, writes each one's 1-based pane position into its record
// and keeps its original index in the item. The icon is bumped by one when the item just before
// shares the host adapter: adapters 0, 0, 1 in forward order give base, base+1, base.
std::vector<PaneItem> drivePaneOrder(std::span<DriveRecord> drives, bool reversed) {
    std::vector<PaneItem> items;
    int n = int(drives.size());
    for (int k = 0; k < n; ++k) {
        int i = reversed ? n - 1 - k : k;
        int32_t base = drives[size_t(i)].icon;
        if (!items.empty() && drives[size_t(items.back().drive)].hostAdapter == drives[size_t(i)].hostAdapter) ++base;
        drives[size_t(i)].listPosition = k + 1;
        items.push_back({i, base});
    }
    return items;
}

// The role is 1 for reader, 2 for recorder and 3 for both. A role in the active job gives 10, 20
// or 30 and wins; otherwise the first other job with a role gives 40, 50 or 60; null entries and
// the active job are skipped, and 0 means no role.
int32_t driveRoleOffset(int drive, const JobRecord* active, std::span<const JobRecord* const> others) {
    auto role = [drive](const JobRecord& j) {
        int r = 0;
        if (j.reader == drive) r += 1;
        if (j.hasRecorder(drive)) r += 2;
        return r;
    };
    if (active)
        if (int r = role(*active)) return 10 * r;
    for (const JobRecord* j : others)
        if (j && j != active)
            if (int r = role(*j)) return 30 + 10 * r;
    return 0;
}

// Small icons show the robot name for robot-managed drives, otherwise the address.
std::string drivePaneText(const DriveRecord& d, bool largeIcons) {
    if (largeIcons) return addressLabel(d) + " " + d.description;
    return d.robotManaged() ? d.robotName : addressLabel(d);
}

// Status text comes first with the drive's name in brackets; with no status the plain name or
// address and description is shown.
std::string largeIconStatusText(const DriveRecord& d) {
    if (d.robotManaged()) return d.statusText.empty() ? d.robotName : d.statusText + " (" + d.robotName + ")";
    if (d.statusText.empty()) return addressLabel(d) + " " + d.description;
    return d.statusText + " (" + d.description + ")";
}

// Returns false when the text is already shown, so callers can skip a redraw.
bool setDriveStatus(DriveRecord& d, std::string_view text) {
    if (d.statusText == text) return false;
    d.statusText = std::string(text);
    return true;
}

// Refused once the job is queued or further along; an out-of-range drive returns neither refused
// nor changed. Picking the current reader clears it; picking a drive that is also a recorder
// resets copyViaHardDisk to -1.
SelectionResult toggleReader(JobRecord& job, int32_t runStatus, std::span<const DriveRecord> drives, int drive) {
    SelectionResult res;
    if (runStatus >= kQueued) {
        res.refused = true;
        return res;
    }
    if (drive < 0 || drive >= int(drives.size())) return res;
    if (job.reader == drive) {
        job.reader = -1;
    } else {
        job.reader = drive;
        if (job.hasRecorder(drive)) job.copyViaHardDisk = -1;
    }
    res.changed = true;
    res.lastLabel = fullLabel(drives[size_t(drive)]);
    return res;
}

namespace {

// Only jobs of other kinds keep their copy count tied to the number of recorders.
bool followsCount(const JobRecord& job) {
    return job.kind != int32_t(JobKind::Stream) && job.kind != int32_t(JobKind::Server);
}

// Shifts later recorders left and blanks the freed last slot. Example: recorders [2,5,7], count 3,
// copies 3; removing 5 gives [2,7,-1], count 2, copies 2. Copies follow only when they equalled
// the old count.
void removeRecorder(JobRecord& job, int drive) {
    int n = std::clamp(job.recorderCount, 0, kMaxRecorders);
    auto end = job.recorders.begin() + n;
    auto it = std::find(job.recorders.begin(), end, drive);
    if (it == end) return;
    std::move(it + 1, end, it);
    job.recorders[size_t(n - 1)] = -1;
    int oldCount = n;
    job.recorderCount = n - 1;
    if (job.copies == oldCount && followsCount(job)) job.copies = job.recorderCount;
}

}  // namespace

// Handles the selected drives in order: a recorder already chosen is removed, any other is checked
// and added. A refusal message or a full recorder list stops the rest of the selection, and
// changes made before it are kept.
SelectionResult toggleRecorders(JobRecord& job, int32_t runStatus, std::span<const DriveRecord> drives,
                                std::span<const int> selected, DriveMix mix, Prompter& prompter) {
    SelectionResult res;
    if (runStatus >= kQueued) {
        res.refused = true;
        return res;
    }
    for (int drive : selected) {
        if (drive < 0 || drive >= int(drives.size())) continue;
        const DriveRecord& d = drives[size_t(drive)];
        if (job.hasRecorder(drive)) {
            removeRecorder(job, drive);
            res.changed = true;
            if (job.recorderCount == 0) res.speedListDrive = -1;
            continue;
        }
        if (job.kind == int32_t(JobKind::Stream) && !d.robotManaged()) {
            prompter.tell(kMsgStreamNeedsRobot, MessageIcon::Information);
            break;
        }
        // New drives are checked against the first recorder only, which the sorted order makes the
        // lowest index.
        if (job.recorderCount > 0) {
            int firstDrive = job.recorders[0];
            if (firstDrive >= 0 && firstDrive < int(drives.size())) {
                const DriveRecord& first = drives[size_t(firstDrive)];
                if (first.robotManaged() != d.robotManaged()) {
                    prompter.tell(kMsgRobotMix, MessageIcon::Information);
                    break;
                }
                std::string_view refusal;
                if (mix == DriveMix::SameModel && first.driveClass != d.driveClass) refusal = kMsgSameModel;
                if (mix == DriveMix::SameModelAndFirmware &&
                    (first.driveClass != d.driveClass || first.revision != d.revision))
                    refusal = kMsgSameFirmware;
                if (!refusal.empty()) {
                    prompter.tell(std::string(refusal) + "\n\n" + std::string(kMsgMixNote), MessageIcon::Information);
                    break;
                }
            }
        }
        if (job.recorderCount >= kMaxRecorders) break;
        int n = job.recorderCount;
        auto end = job.recorders.begin() + n;
        // Keeps recorders sorted by index. Example: [2,7] plus 5 finds 7, shifts it right and
        // gives [2,5,7]; the count check above leaves room for the shift.
        auto pos = std::find_if(job.recorders.begin(), end, [drive](int32_t r) { return r > drive; });
        std::move_backward(pos, end, end + 1);
        *pos = drive;
        job.recorderCount = n + 1;
        // A job whose copies equalled the old count keeps one copy per recorder.
        if (job.copies == n && followsCount(job)) job.copies = job.recorderCount;
        if (job.reader == drive) job.copyViaHardDisk = -1;
        // The speed list follows the first recorder only; later additions keep the earlier value.
        res.speedListDrive = job.recorderCount == 1 ? drive : res.speedListDrive;
        res.lastLabel = fullLabel(d);
        res.changed = true;
    }
    return res;
}

// Counts of two or more are shown as the bare number.
std::string recorderCountText(const JobRecord& job) {
    if (job.recorderCount <= 0) return "レコーダ未選択";
    if (job.recorderCount == 1) return "1 レコーダ選択";
    return std::to_string(job.recorderCount);
}

std::string readerText(const JobRecord& job, std::span<const DriveRecord> drives) {
    if (job.reader < 0 || job.reader >= int(drives.size())) return "(未選択)";
    const DriveRecord& d = drives[size_t(job.reader)];
    return d.description + " - " + (d.robotManaged() ? d.robotName : addressLabel(d));
}

// "Max" is always the first item. Speeds come from each list whose paired bit is set in the
// drive's capabilities; a failing list is skipped, values of zero or less are dropped, and the set
// removes duplicates and sorts fastest first. Example: lists 48,40 and 40,24 give Max, 48x, 40x,
// 24x.
std::vector<SpeedItem> speedList(DriveEngine& engine, std::span<const DriveRecord> drives, int drive) {
    std::vector<SpeedItem> items{{"Max", kMaxSpeed}};
    if (drive < 0 || drive >= int(drives.size())) return items;
    const DriveRecord& d = drives[size_t(drive)];
    std::set<int32_t, std::greater<>> speeds;
    auto gather = [&](int32_t bit, DriveEngine::SpeedList which) {
        if (!(d.capabilities & bit)) return;
        std::vector<int32_t> list;
        if (engine.getSpeeds(d.engineDrive, which, list) < 0) return;
        for (int32_t s : list)
            if (s > 0) speeds.insert(s);
    };
    gather(0x2, DriveEngine::SpeedList::WriteCD);
    gather(0x4, DriveEngine::SpeedList::ReWriteCD);
    gather(0x200, DriveEngine::SpeedList::WriteDVD);
    gather(0x400, DriveEngine::SpeedList::ReWriteDVD);
    for (int32_t s : speeds) items.push_back({std::to_string(s) + "x", uint32_t(s)});
    return items;
}

// A speed not on the list selects index 0, the "Max" item.
size_t selectSpeed(std::span<const SpeedItem> items, uint32_t speed) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].data == speed) return i;
    return 0;
}

// Keeps the selection order, dropping out-of-range indexes and drives not idle for commands.
std::vector<int> idleDrives(std::span<const DriveRecord> drives, std::span<const int> selected) {
    std::vector<int> out;
    for (int i : selected)
        if (i >= 0 && i < int(drives.size()) && drives[size_t(i)].idleForCommands()) out.push_back(i);
    return out;
}

// Returns false when no selected drive is idle. All statuses are shown before any tray moves, the
// commands run one drive after another, and after a 1000 ms pause the statuses are cleared.
bool trayCommand(DriveEngine& engine, int32_t ctx, std::span<DriveRecord> drives, std::span<const int> selected,
                 bool eject, const TrayUi& ui) {
    std::vector<int> chosen = idleDrives(drives, selected);
    if (chosen.empty()) return false;
    auto show = [&](int drive, std::string_view text) {
        setDriveStatus(drives[size_t(drive)], text);
        if (ui.showStatus) ui.showStatus(drive, text);
    };
    for (int i : chosen) show(i, eject ? "トレイオープン" : "トレイクローズ");
    if (ui.pause) ui.pause(0);
    for (int i : chosen) {
        if (eject) ejectDrive(engine, ctx, drives[size_t(i)]);
        else loadDrive(engine, ctx, drives[size_t(i)]);
    }
    if (ui.pause) ui.pause(1000);
    for (int i : chosen) show(i, "");
    return true;
}

// Tests the drive and unlocks the tray before moving it; the move value depends on whether the
// class is kClassSpecialTray.
void ejectDrive(DriveEngine& engine, int32_t ctx, const DriveRecord& d) {
    engine.testDrive(ctx, d.engineDrive);
    engine.lockTray(ctx, d.engineDrive, 0);
    engine.moveTray(ctx, d.engineDrive, d.driveClass == kClassSpecialTray ? 1 : int32_t(0x80000001u));
}

// Unlike ejecting, the tray lock is left as it is.
void loadDrive(DriveEngine& engine, int32_t ctx, const DriveRecord& d) {
    engine.testDrive(ctx, d.engineDrive);
    engine.moveTray(ctx, d.engineDrive, int32_t(0x80000002u));
}

}  // namespace vardo::app
