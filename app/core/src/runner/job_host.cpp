/*
 * Routes each job slot's start, pause, stop and tick to a per-slot ServerJob or StreamJob for
 * those kinds, or to the shared JobRunner for every other kind. It builds the runner's environment
 * from the RunnerParts and the views. It wraps the caller's prompter so the drive pane is brought
 * up to date before any message is shown. After each public call it compares every drive's status
 * text with the one last shown and asks for a redraw of only the drives whose text changed. Server
 * and stream loops are created at their first start and reused while the slot still holds a job of
 * that kind.
 */
#include "vardo/app/job_host.h"

#include "vardo/app/event_log.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/job_model.h"
#include "vardo/app/prompter.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/settings.h"
#include "qosub.h"

namespace vardo::app {

// The order matters: a status below kQueued is Ready, then a pending stop wins over a pause. A
// queued job and a paused one (nonzero pauseCounter) share a state.
JobToolbar toolbarStateOf(const JobRun& run) {
    if (run.runStatus < kQueued) return JobToolbar::Ready;
    if (run.stopRequested) return JobToolbar::Stopping;
    if (run.runStatus == kQueued || run.pauseCounter) return JobToolbar::PausedOrQueued;
    return JobToolbar::Running;
}

// A message stops the program's work until it is answered: the drive pane shows what the
// runner wrote before it (a job's result message, not the statuses of a disc long done).
class JobHost::ShowingPrompter final : public Prompter {
public:
    ShowingPrompter(JobHost& host, Prompter& prompter) : host_(host), prompter_(prompter) {}
    void tell(std::string_view text, MessageIcon icon) override {
        // Drawn first, because the message blocks until it is answered.
        host_.showChangedDriveStatus();
        prompter_.tell(text, icon);
    }
    Answer ask(std::string_view text, Buttons buttons, MessageIcon icon, Answer defaultAnswer) override {
        host_.showChangedDriveStatus();
        return prompter_.ask(text, buttons, icon, defaultAnswer);
    }

private:
    JobHost& host_;
    Prompter& prompter_;
};

JobHost::JobHost(RunnerParts parts, JobViews& views, Prompter& prompter, RunClock& clock, Beeper& beeper)
    : parts_(std::move(parts)), views_(views), prompter_(std::make_unique<ShowingPrompter>(*this, prompter)), clock_(clock) {
    const QoBindings& qo = parts_.qo;
    // The callbacks reach the views and the Qo bindings by reference, so both must outlive the
    // runner. The prompter handed in is the wrapping one, so the runner's messages refresh the
    // drive pane too; lock_ is this host's own member, shared with the runner.
    RunnerEnvironment env{
        parts_.jobs, parts_.drives, parts_.engine, parts_.extra, parts_.write, parts_.robot, clock, *prompter_, beeper,
        parts_.log, parts_.settings, lock_, [&views](int32_t slot) -> ProgressSink& { return views.progress(slot); },
        [&views](int32_t slot) -> JobTimer& { return views.timer(slot); },
        [&qo](int32_t tree) { return makeQoMasteringTarget(qo, tree); },
        [&views](const std::string& list, bool truncated) { return views.confirmNameErrors(list, truncated); },
        parts_.saveLog, parts_.robotHasPrinter, parts_.applicationTitle,
        [&views](int32_t ctx, const DriveRecord& d, std::string_view prompt, int32_t wanted) {
            return views.askForDisc(ctx, d, prompt, wanted);
        }};
    env.printLabel = parts_.printLabel;
    env.printStatus = parts_.printStatus;
    env.openTempOptions = [&views] { return views.openTempOptions(); };
    runner_ = std::make_unique<JobRunner>(std::move(env));
    // The shown texts start as the current ones, so the first comparison redraws only drives
    // changed since construction.
    for (const DriveRecord& d : parts_.drives) shownStatus_.push_back(d.statusText);
}

JobHost::~JobHost() = default;

bool JobHost::start(int32_t slot) {
    // Each public call does the job step and then redraws changed drives; the inner *Job methods
    // do the work alone.
    const bool started = startJob(slot);
    showChangedDriveStatus();
    return started;
}

bool JobHost::startJob(int32_t slot) {
    const int32_t kind = parts_.jobs.record(slot).kind;
    auto timer = [this](int32_t s) -> JobTimer& { return views_.timer(s); };
    if (kind == int32_t(JobKind::Server)) {
        // operator[] makes an empty entry for a new slot. serverOf gives null for that entry, and
        // for one left from a job of another kind, and either way a new ServerJob replaces it.
        auto& server = servers_[slot];
        if (!serverOf(slot))
            server = std::make_unique<ServerJob>(
                ServerJobEnvironment{parts_.jobs, *runner_, parts_.drives, parts_.log, *prompter_, timer,
                                     [](const std::string& folder) { return IsFolderWritable(folder.c_str()) == 1; }},
                slot);
        return server->go();
    }
    if (kind == int32_t(JobKind::Stream)) {
        auto& stream = streams_[slot];
        // Same reuse rule as for servers: the loop is rebuilt unless the slot still holds a stream
        // job with its loop.
        if (!streamOf(slot))
            stream = std::make_unique<StreamJob>(
                StreamJobEnvironment{parts_.jobs, parts_.drives, parts_.engine, parts_.write, parts_.robot, clock_,
                                     *prompter_, parts_.log, parts_.settings, timer,
                                     [this](int32_t s) -> ProgressSink& { return views_.progress(s); }, parts_.saveLog, {}},
                slot);
        return stream->start();
    }
    // Every kind other than server and stream goes to the shared runner.
    return runner_->start(slot);
}

void JobHost::pause(int32_t slot) {
    pauseJob(slot);
    showChangedDriveStatus();
}

void JobHost::pauseJob(int32_t slot) {
    // A server or stream loop of this slot takes the call; otherwise the shared runner does.
    if (auto* server = serverOf(slot)) return server->pause();
    if (auto* stream = streamOf(slot)) return stream->pause();
    runner_->pause(slot);
}

void JobHost::stop(int32_t slot) {
    stopJob(slot);
    showChangedDriveStatus();
}

void JobHost::stopJob(int32_t slot) {
    if (auto* server = serverOf(slot)) return server->stop();
    if (auto* stream = streamOf(slot)) return stream->stop();
    runner_->stop(slot);
}

void JobHost::tick(int32_t slot) {
    tickJob(slot);
    showChangedDriveStatus();
}

void JobHost::tickJob(int32_t slot) {
    if (auto* server = serverOf(slot)) return server->tick();
    if (auto* stream = streamOf(slot)) return stream->tick();
    runner_->tick(slot);
}

// A slot closed and opened again may hold a job of another kind: the loop goes with the kind.
ServerJob* JobHost::serverOf(int32_t slot) const {
    auto it = servers_.find(slot);
    // A stale map entry is not erased here, only ignored, and the next start of that kind replaces
    // it.
    if (it == servers_.end() || !parts_.jobs.inUse(slot) || parts_.jobs.record(slot).kind != int32_t(JobKind::Server))
        return nullptr;
    return it->second.get();
}

StreamJob* JobHost::streamOf(int32_t slot) const {
    auto it = streams_.find(slot);
    if (it == streams_.end() || !parts_.jobs.inUse(slot) || parts_.jobs.record(slot).kind != int32_t(JobKind::Stream))
        return nullptr;
    return it->second.get();
}

const ServerJob* JobHost::serverJob(int32_t slot) const { return serverOf(slot); }
const StreamJob* JobHost::streamJob(int32_t slot) const { return streamOf(slot); }

std::string JobHost::statusLine(int32_t slot) const {
    if (!parts_.jobs.inUse(slot)) return {};
    // A waiting server shows a fixed text rather than the runner's status line.
    if (auto* server = serverOf(slot); server && server->state() == ServerJob::State::Waiting)
        return std::string(kServerWaitingText);
    if (auto* stream = streamOf(slot)) return stream->statusText();
    return runner_->statusLine(slot);
}

JobToolbar JobHost::toolbarState(int32_t slot) const {
    // A waiting server is shown as running whatever its job run's status says.
    if (auto* server = serverOf(slot); server && server->state() == ServerJob::State::Waiting) return JobToolbar::Running;
    return parts_.jobs.inUse(slot) ? toolbarStateOf(parts_.jobs.at(slot).run) : JobToolbar::Ready;
}

void JobHost::showChangedDriveStatus() {
    // A rescan refills the drive list in place; a list of another length is shown whole.
    const auto& drives = parts_.drives;
    // New entries start as a single NUL character, so added drives compare unequal and are drawn;
    // a shorter list drops its tail.
    shownStatus_.resize(drives.size(), std::string(1, '\0'));
    for (size_t i = 0; i < drives.size(); ++i) {
        if (shownStatus_[i] == drives[i].statusText) continue;
        shownStatus_[i] = drives[i].statusText;
        // The new text is recorded even when no redraw callback is set, so it is not reported
        // again later.
        if (parts_.showDriveStatus) parts_.showDriveStatus(int(i));
    }
}

// Active means running plus queued, as counted by the job list.
int32_t JobHost::activeJobs() const { return parts_.jobs.countRunningJobs() + parts_.jobs.countQueuedJobs(); }

}  // namespace vardo::app
