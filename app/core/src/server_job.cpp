/*
 * Runs one job slot as a server that writes orders from a folder. go() checks the slot's recorders
 * and folder, then a timer makes tick() look for an order, rewrite the slot's job record for it
 * and hand it to the runner. While writing, tick() drives the runner; once the runner stops,
 * orderEnded() deletes, returns or sets aside the order and goes back to waiting. The job record,
 * run record, timer and drive list are shared through env_ and indexed by slot_.
 */
#include "vardo/app/server_job.h"

#include "vardo/app/drive_manager.h"
#include "vardo/app/event_log.h"
#include "vardo/app/job_model.h"
#include "vardo/app/job_runner.h"
#include "vardo/app/prompter.h"
#include "vardo/app/server_order.h"
#include "vardo/base/format_message.h"

namespace vardo::app {

ServerJob::ServerJob(ServerJobEnvironment env, int32_t slot) : env_(std::move(env)), slot_(slot) {}

void ServerJob::note(int32_t code, std::string_view text) { env_.log.add(slot_, code, jobEventText(text, slot_)); }

bool ServerJob::go() {
    if (state_ != State::Idle) return false;
    const JobRecord& rec = env_.jobs.record(slot_);
    auto refuse = [&](std::string_view text) {
        env_.prompter.tell(text, MessageIcon::Error);
        return false;
    };
    if (rec.recorderCount <= 0) return refuse(kMsgNoRecorderChosen);
    for (int32_t i = 0; i < rec.recorderCount; ++i) {
        const int32_t r = rec.recorders[size_t(i)];
        // An index outside the drive list counts as no recorder chosen, and any one recorder in
        // use by the explorer refuses the whole job.
        if (r < 0 || size_t(r) >= env_.drives.size()) return refuse(kMsgNoRecorderChosen);
        if (env_.drives[size_t(r)].usage == int32_t(DriveUsage::InExplorer)) return refuse(kMsgRecorderInExplorer);
    }
    // Refused when no folderWritable check is set, as well as when the check fails.
    if (rec.serverFolder.empty() || !env_.folderWritable || !env_.folderWritable(rec.serverFolder))
        return refuse(kMsgServerFolderInvalid);
    stopAfterWrite_ = false;
    wait();
    return true;
}

void ServerJob::wait() {
    state_ = State::Waiting;
    // Waiting shows as a queued job: the program is not closed under it, and the runner
    // never starts it from its queue.
    env_.jobs.run(slot_).runStatus = kQueued;
    env_.timer(slot_).start(kServerPollMs);
}

void ServerJob::stop() {
    // While writing, the state stays Writing. The next tick sees the runner stopped, and
    // orderEnded then goes to Idle instead of waiting again.
    if (state_ == State::Waiting) {
        env_.timer(slot_).stop();
        env_.jobs.run(slot_).runStatus = kNeverRun;
        state_ = State::Idle;
    } else if (state_ == State::Writing) {
        stopAfterWrite_ = true;
        env_.runner.stop(slot_);
    }
}

void ServerJob::pause() {
    if (state_ == State::Writing) env_.runner.pause(slot_);
}

void ServerJob::tick() {
    if (state_ == State::Waiting) {
        // The timer is stopped before the look; lookForOrder either restarts it through wait() or
        // starts a write.
        env_.timer(slot_).stop();
        lookForOrder();
        return;
    }
    if (state_ != State::Writing) return;
    env_.runner.tick(slot_);
    if (!env_.runner.running(slot_)) orderEnded();
}

void ServerJob::lookForOrder() {
    JobRecord& rec = env_.jobs.record(slot_);
    JobRun& run = env_.jobs.run(slot_);
    auto taken = takeNextOrder(rec.serverFolder, [this](int32_t code, std::string_view text) { note(code, text); });
    if (!taken) {
        wait();
        return;
    }
    order_ = std::move(*taken);
    writing_ = true;
    rec.imageFile = order_.image.string();
    rec.isTrackImage = 0;
    rec.copies = order_.copies;
    const DriveRecord* first = rec.recorderCount > 0 ? &env_.drives[size_t(rec.recorders[0])] : nullptr;
    // The label is printed only when the order has one and the first recorder reports robot
    // features; -1 in printDiscFace asks for printing.
    const bool print = !order_.label.empty() && first && first->robotFeatures != 0;
    rec.printDiscFace = print ? -1 : 0;
    rec.discFaceFile = print ? order_.label.string() : std::string{};
    run.serverOrder = {order_.image.string(), order_.label.string(), order_.control.string()};
    note(kLogOrderTaken, order_.base + " " + formatMessage("作成枚数:%1", {std::to_string(order_.copies)}));
    state_ = State::Writing;
    // Replaces the kQueued set by wait(). If start fails, orderEnded sees kNeverRun and so does
    // not count the order as made.
    run.runStatus = kNeverRun;
    if (!env_.runner.start(slot_)) orderEnded();
}

void ServerJob::orderEnded() {
    JobRecord& rec = env_.jobs.record(slot_);
    JobRun& run = env_.jobs.run(slot_);
    // Example: copies 3, status kFinished and goodDiscs 2 is not made, so the order's files are
    // not deleted.
    const bool made = (run.runStatus == kFinished || run.runStatus == kFinishedWithErrors) && run.goodDiscs >= rec.copies;
    if (made) {
        deleteServerOrder(rec.serverFolder, run.serverOrder);
        ++written_;
        note(kLogOrderWritten, order_.base + " " + formatMessage("作成済みディスク:%1", {std::to_string(run.goodDiscs)}));
    } else if (stopAfterWrite_ && returnOrder(order_)) {
        note(kLogOrderSetAside, order_.base + " " + "ユーザにより中断されました");
    } else {
        // Its discs were not made: the order stays for the operator, out of every server's way.
        setOrderAside(order_.taken);
        ++failed_;
        note(kLogOrderSetAside, formatMessage("ファイル「%1」は書き込まれませんでした。", {order_.image.string()}));
    }
    run.serverOrder = {};
    writing_ = false;
    if (stopAfterWrite_) {
        state_ = State::Idle;
        env_.timer(slot_).stop();
        return;
    }
    // The write's own result stays in the log; the job itself goes on waiting.
    wait();
}

}  // namespace vardo::app
