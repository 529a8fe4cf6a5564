#include "vardo/app/job_host.h"

#include "vardo/app/event_log.h"
#include "vardo/app/job_model.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/settings.h"

namespace vardo::app {

ToolbarState toolbarStateOf(const JobRun& run) {
    if (run.runStatus < kQueued) return ToolbarState::Ready;
    if (run.stopRequested) return ToolbarState::Stopping;
    if (run.runStatus == kQueued || run.pauseCounter) return ToolbarState::Paused;
    return ToolbarState::Running;
}

JobHost::JobHost(RunnerParts parts, JobViews& views, Prompter& prompter, RunClock& clock, Beeper& beeper)
    : parts_(std::move(parts)) {
    const QoBindings& qo = parts_.qo;
    RunnerEnvironment env{
        parts_.jobs, parts_.drives, parts_.engine, parts_.extra, parts_.write, parts_.robot, clock, prompter, beeper,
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
    runner_ = std::make_unique<JobRunner>(std::move(env));
}

JobHost::~JobHost() = default;

bool JobHost::start(int32_t slot) { return runner_->start(slot); }
void JobHost::pause(int32_t slot) { runner_->pause(slot); }
void JobHost::stop(int32_t slot) { runner_->stop(slot); }
void JobHost::tick(int32_t slot) { runner_->tick(slot); }

std::string JobHost::statusLine(int32_t slot) const {
    if (!parts_.jobs.inUse(slot)) return {};
    return runner_->statusLine(slot);
}

ToolbarState JobHost::toolbarState(int32_t slot) const {
    return parts_.jobs.inUse(slot) ? toolbarStateOf(parts_.jobs.at(slot).run) : ToolbarState::Ready;
}

int32_t JobHost::activeJobs() const { return parts_.jobs.countRunningJobs() + parts_.jobs.countQueuedJobs(); }

}  // namespace vardo::app
