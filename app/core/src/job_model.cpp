/*
 * Keeps the table of open jobs and the rules for starting a new one. JobTable numbers its slots
 * from 1, and a slot is taken while its record has a nonzero kind. newJobSlot reuses the lowest
 * free slot before growing, claimSlot takes a chosen slot, and releaseSlot shrinks the table or
 * clears the slot. newJob fills a record from NewJobDefaults, picks drives through
 * chooseNewJobDrives and names the job from its kind's window prefix and a running counter. The
 * rest builds window and list texts, checks whether a job fits a blank, and decides whether a job
 * window may close.
 */
#include "vardo/app/job_model.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "vardo/base/format_message.h"

namespace vardo::app {

namespace {

// jobKindInfo looks kinds up here. A kind without a row, such as the legacy data kind, gets
// nullptr, and newJob refuses it.
constexpr JobKindInfo kKinds[] = {
    {JobKind::Copy, "バックアップジョブ", "ディスクバックアップ(&C)", 'C', "btbCopyJob"},
    {JobKind::Stream, "ストリームジョブ", "ストリーム(T)", 'T', "btbStreamJob"},
    {JobKind::Image, "イメージジョブ", "イメージファイルから作成(&I)", 'I', "btbGCDJob"},
    {JobKind::Data, "データディスクジョブ", "データディスク(&D)", 'D', "btbDataJob"},
    {JobKind::Audio, "オーディオCDジョブ", "オーディオCD(&A)", 'A', "btbAudioJob"},
    {JobKind::VideoCd, "VideoCDジョブ", "VideoCD(&V)", 'K', "btbVideoJob"},
    {JobKind::Server, "サーバジョブ", "サーバーモード(&E)", 'E', "btbServerJob"},
};

// Folds only ASCII A to Z, so all other bytes must match exactly; findJobFile compares job file
// paths this way.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); };
               return lower(x) == lower(y);
           });
}

// This is the same message openJobFile gives when the table is full.
std::string tooManyJobsText() { return formatMessage(kMsgTooManyJobs, {"32", "16"}); }

// An empty label never matches, so an unset last-used label falls back to the caller's default.
int findDriveByLabel(std::span<const DriveRecord> drives, std::string_view label) {
    if (label.empty()) return -1;
    for (size_t i = 0; i < drives.size(); ++i)
        if (fullLabel(drives[i]) == label) return int(i);
    return -1;
}

int firstRecorder(std::span<const DriveRecord> drives) {
    for (size_t i = 0; i < drives.size(); ++i)
        if (drives[i].isRecorder()) return int(i);
    return -1;
}

// A list longer than kMaxRecorders is cut to that many entries, and every unused entry is set to
// -1.
void setRecorders(JobRecord& job, std::span<const int> list) {
    job.recorders.fill(-1);
    job.recorderCount = int32_t(std::min<size_t>(list.size(), kMaxRecorders));
    for (int i = 0; i < job.recorderCount; ++i) job.recorders[size_t(i)] = list[size_t(i)];
}

// With newJobDrives 2, it takes every recorder of the first recorder's driveClass when there are
// at least two. Otherwise it falls back to the rule for 1: the last-used recorder by label, or
// else the first recorder. Copies follow the number of recorders chosen, and any other
// newJobDrives value leaves drives and copies untouched. With a non-empty drive list, copy jobs
// also get a reader even when no recorder was found.
void chooseNewJobDrives(JobRecord& job, JobKind kind, const NewJobDefaults& o, std::span<const DriveRecord> drives) {
    if (o.newJobDrives != 1 && o.newJobDrives != 2) return;
    bool chosen = false;
    if (o.newJobDrives == 2) {
        int first = firstRecorder(drives);
        if (first >= 0) {
            // Only recorders join: a reader may share the command-set class of a recorder
            // model, and it cannot write a disc.
            std::vector<int> same;
            for (size_t i = 0; i < drives.size(); ++i)
                if (drives[i].isRecorder() && drives[i].driveClass == drives[size_t(first)].driveClass)
                    same.push_back(int(i));
            if (same.size() >= 2) {
                setRecorders(job, same);
                job.copies = int32_t(same.size());
                chosen = true;
            }
        }
    }
    if (!chosen) {
        int r = findDriveByLabel(drives, o.lastRecorderLabel);
        if (r < 0) r = firstRecorder(drives);
        if (r >= 0) {
            int one[] = {r};
            setRecorders(job, one);
            job.copies = 1;
        }
    }
    if (kind == JobKind::Copy && !drives.empty()) {
        int reader = findDriveByLabel(drives, o.lastReaderLabel);
        // With no matching label the reader is drive 0, whatever kind of drive that is.
        if (reader < 0) reader = 0;
        job.reader = reader;
        if (job.hasRecorder(reader)) job.copyViaHardDisk = -1;
    }
}

}  // namespace

bool JobRecord::hasRecorder(int32_t drive) const {
    // Clamping keeps the search inside the array even when recorderCount is out of range.
    int n = std::clamp(recorderCount, 0, kMaxRecorders);
    return std::find(recorders.begin(), recorders.begin() + n, drive) != recorders.begin() + n;
}

std::span<const JobKindInfo> jobKinds() { return kKinds; }

const JobKindInfo* jobKindInfo(int32_t kind) {
    for (const auto& k : kKinds)
        if (int32_t(k.kind) == kind) return &k;
    return nullptr;
}

bool JobTable::inUse(int slot) const {
    return slot >= 1 && slot <= slotCount() && slots_[size_t(slot)].record.kind != 0;
}

JobSlot& JobTable::at(int slot) {
    // Throws std::out_of_range for 0 and for any slot past the end; inUse is the test that does
    // not throw.
    if (slot < 1 || slot > slotCount()) throw std::out_of_range("job slot");
    return slots_[size_t(slot)];
}

const JobSlot& JobTable::at(int slot) const {
    if (slot < 1 || slot > slotCount()) throw std::out_of_range("job slot");
    return slots_[size_t(slot)];
}

int JobTable::countJobs() const { return int(openSlots().size()); }

// Any status above kQueued counts as running; a queued job is counted only by countQueuedJobs.
int JobTable::countRunningJobs() const {
    int n = 0;
    for (int s : openSlots()) n += slots_[size_t(s)].run.runStatus > kQueued;
    return n;
}

int JobTable::countQueuedJobs() const {
    int n = 0;
    for (int s : openSlots()) n += slots_[size_t(s)].run.runStatus == kQueued;
    return n;
}

std::vector<int> JobTable::openSlots() const {
    std::vector<int> out;
    for (int s = 1; s <= slotCount(); ++s)
        if (inUse(s)) out.push_back(s);
    return out;
}

void JobTable::clearSlot(int slot) { at(slot) = JobSlot{}; }

// Returns 0 with error set when the table is at its limit or cannot grow. Otherwise it returns the
// lowest free slot, cleared, or a new slot at the end.
int JobTable::newJobSlot(std::string* error) {
    if (atLimit()) {
        if (error) *error = tooManyJobsText();
        return 0;
    }
    for (int s = 1; s <= slotCount(); ++s)
        if (!inUse(s)) {
            clearSlot(s);
            return s;
        }
    try {
        slots_.emplace_back();
    } catch (const std::bad_alloc&) {
        if (error) *error = std::string(kMsgCannotGrow);
        return 0;
    }
    return slotCount();
}

bool JobTable::claimSlot(int slot, std::string* error) {
    if (atLimit()) {
        if (error) *error = tooManyJobsText();
        return false;
    }
    // The limit here is jobLimit, not the current size: claiming slot 7 in a table of 4 slots
    // first adds slots 5, 6 and 7, all free.
    if (slot < 1 || slot > jobLimit()) {
        if (error) *error = "job slot " + std::to_string(slot) + " is outside 1.." + std::to_string(jobLimit());
        return false;
    }
    if (inUse(slot)) {
        if (error) *error = "job slot " + std::to_string(slot) + " holds an open job";
        return false;
    }
    try {
        while (slotCount() < slot) slots_.emplace_back();
    } catch (const std::bad_alloc&) {
        if (error) *error = std::string(kMsgCannotGrow);
        return false;
    }
    clearSlot(slot);
    return true;
}

// Only the last slot is removed, and only while the table is larger than kInitialSlots. Any other
// slot is cleared in place so the other jobs keep their numbers.
void JobTable::releaseSlot(int slot) {
    if (slot == slotCount() && slotCount() > kInitialSlots)
        slots_.pop_back();
    else
        clearSlot(slot);
}

// exceptSlot lets a slot ignore its own file. The result is the first matching slot, or 0.
int JobTable::findJobFile(std::string_view path, int exceptSlot) const {
    for (int s : openSlots())
        if (s != exceptSlot && equalsNoCase(slots_[size_t(s)].run.jobFile, path)) return s;
    return 0;
}

int JobTable::newJob(JobKind kind, const NewJobDefaults& defaults, std::span<const DriveRecord> drives,
                     std::string* error) {
    // The kind is checked before a slot is taken, so an unknown kind uses up no slot and no
    // counter value.
    const JobKindInfo* info = jobKindInfo(int32_t(kind));
    if (!info) {
        if (error) *error = "unknown job kind " + std::to_string(int(kind));
        return 0;
    }
    int slot = newJobSlot(error);
    if (slot == 0) return 0;
    // One counter serves every kind, so a data job made after two other new jobs is named with 3.
    ++jobCounter_;
    JobSlot& js = at(slot);
    JobRecord& job = js.record;
    // Marks a job that has no file yet.
    js.run.neverSaved = -1;
    job.writeSpeed = defaults.writeSpeed;
    job.action = defaults.action;
    job.verify = defaults.verify;
    // Drives are chosen before kind is set, and the switch below then adjusts the kind-specific
    // fields after the defaults.
    chooseNewJobDrives(job, kind, defaults, drives);
    job.kind = int32_t(kind);
    switch (kind) {
    case JobKind::Image:
    case JobKind::Audio:
    case JobKind::VideoCd: job.cdWriteMethod = 3; break;
    case JobKind::Data:
        // The text "<DATE_TIME>" is stored as it is.
        job.volumeLabel = "<DATE_TIME>";
        job.sessionLink = defaults.sessionLink;
        if (job.action == 5) job.action = 0;  // a data job offers no verify-only run
        break;
    case JobKind::Server: job.serverFolder = defaults.serverFolder; break;
    default: break;
    }
    // Until the job is saved, jobFile holds this name, which is what captions and lists show.
    js.run.jobFile = std::string(info->windowPrefix) + std::to_string(jobCounter_);
    return slot;
}

std::string jobWindowCaption(const JobRun& run, int slot) {
    std::string s = run.jobFile + " - " + formatMessage("ジョブ%1", {std::to_string(slot)});
    if (run.dirty) s += " *";
    return s;
}

std::string jobListText(const JobRun& run, int slot) {
    return std::filesystem::path(run.jobFile).filename().string() + " - " +
           formatMessage("ジョブ%1", {std::to_string(slot)});
}

std::string jobListKey(int slot) {
    char buf[16];
    // Pads to at least two digits: slot 5 gives "05J" and 123 gives "123J". The buffer holds any
    // int.
    std::snprintf(buf, sizeof buf, "%02dJ", slot);
    return buf;
}

// Mode 1 allows overburnSectors beyond the disc's capacity, mode 2 uses the fixed blankSectors and
// ignores the disc, and any other mode uses the capacity alone. For example, a capacity of 359,847
// with 4,000 overburn takes a 362,000-sector job in mode 1 but not in mode 0.
bool jobFits(const BlankSizeOptions& o, int64_t targetCapacity, int64_t jobSize) {
    switch (o.blankSizeMode) {
    case 1: return targetCapacity + o.overburnSectors >= jobSize;
    case 2: return o.blankSectors >= jobSize;
    default: return targetCapacity >= jobSize;
    }
}

// Returns true to keep the job open. A queued or running job stays open with a notice, and a close
// by the system or a job with no changes closes at once. Yes closes only if the save cleared
// dirty, No closes without saving, and Cancel or any other answer keeps it open.
bool closeJobQuery(JobTable& table, int slot, bool closedBySystem, Prompter& prompter,
                   const std::function<void(int)>& save) {
    JobRun& run = table.run(slot);
    if (run.runStatus >= kQueued) {
        prompter.tell(kMsgStopJobFirst, MessageIcon::Information);
        return true;
    }
    if (closedBySystem || !run.dirty) return false;
    switch (prompter.ask(formatMessage(kMsgSaveChanges, {run.jobFile}), Buttons::YesNoCancel, MessageIcon::Question,
                         Answer::Yes)) {
    case Answer::No: return false;
    case Answer::Yes:
        save(slot);
        return table.run(slot).dirty != 0;
    default: return true;
    }
}

}  // namespace vardo::app
