#include "vardo/app/job_host.h"

#include "vardo/app/event_log.h"
#include "vardo/app/job_model.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/settings.h"
#include "qosub.h"

namespace vardo::app {

ToolbarState toolbarStateOf(const JobRun& run) {
    if (run.runStatus < kQueued) return ToolbarState::Ready;
    if (run.stopRequested) return ToolbarState::Stopping;
    if (run.runStatus == kQueued || run.pauseCounter) return ToolbarState::Paused;
    return ToolbarState::Running;
}

JobHost::JobHost(RunnerParts parts, JobViews& views, Prompter& prompter, RunClock& clock, Beeper& beeper)
    : parts_(std::move(parts)), views_(views), prompter_(prompter), clock_(clock) {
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

bool JobHost::start(int32_t slot) {
    const int32_t kind = parts_.jobs.record(slot).kind;
    auto timer = [this](int32_t s) -> JobTimer& { return views_.timer(s); };
    if (kind == int32_t(JobKind::Server)) {
        auto& server = servers_[slot];
        if (!serverOf(slot))
            server = std::make_unique<ServerJob>(
                ServerJobEnvironment{parts_.jobs, *runner_, parts_.drives, parts_.log, prompter_, timer,
                                     [](const std::string& folder) { return IsFolderWritable(folder.c_str()) == 1; }},
                slot);
        return server->go();
    }
    if (kind == int32_t(JobKind::Stream)) {
        auto& stream = streams_[slot];
        if (!streamOf(slot))
            stream = std::make_unique<StreamJob>(
                StreamJobEnvironment{parts_.jobs, parts_.drives, parts_.engine, parts_.write, parts_.robot, clock_,
                                     prompter_, parts_.log, parts_.settings, timer,
                                     [this](int32_t s) -> ProgressSink& { return views_.progress(s); }, parts_.saveLog, {}},
                slot);
        return stream->start();
    }
    return runner_->start(slot);
}

void JobHost::pause(int32_t slot) {
    if (auto* server = serverOf(slot)) return server->pause();
    if (auto* stream = streamOf(slot)) return stream->pause();
    runner_->pause(slot);
}

void JobHost::stop(int32_t slot) {
    if (auto* server = serverOf(slot)) return server->stop();
    if (auto* stream = streamOf(slot)) return stream->stop();
    runner_->stop(slot);
}

void JobHost::tick(int32_t slot) {
    if (auto* server = serverOf(slot)) return server->tick();
    if (auto* stream = streamOf(slot)) return stream->tick();
    runner_->tick(slot);
}

// A slot closed and opened again may hold a job of another kind: the loop goes with the kind.
ServerJob* JobHost::serverOf(int32_t slot) const {
    auto it = servers_.find(slot);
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
    if (auto* server = serverOf(slot); server && server->state() == ServerJob::State::Waiting)
        return std::string(kServerWaitingText);
    if (auto* stream = streamOf(slot)) return stream->statusText();
    return runner_->statusLine(slot);
}

ToolbarState JobHost::toolbarState(int32_t slot) const {
    if (auto* server = serverOf(slot); server && server->state() == ServerJob::State::Waiting) return ToolbarState::Running;
    return parts_.jobs.inUse(slot) ? toolbarStateOf(parts_.jobs.at(slot).run) : ToolbarState::Ready;
}

int32_t JobHost::activeJobs() const { return parts_.jobs.countRunningJobs() + parts_.jobs.countQueuedJobs(); }

}  // namespace vardo::app
