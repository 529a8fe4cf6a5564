// A server job waiting on its folder: every 5000 ms it looks for a complete order, takes it,
// and has the runner write the order's image as an image job would; when the write ends the
// order's files go (or, when its discs were not made, stay set aside) and the waiting goes
// on. While it waits nobody needs to be at the machine: what goes wrong with one order is
// logged and the next one is taken, no question waits for a click.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vardo/app/server_folder.h"

namespace vardo::app {

class EventLog;
class JobRunner;
class JobTable;
class JobTimer;
class Prompter;
struct DriveRecord;

inline constexpr int32_t kServerPollMs = 5000;
inline constexpr std::string_view kServerWaitingText = "待機中";

struct ServerJobEnvironment {
    JobTable& jobs;
    JobRunner& runner;
    std::vector<DriveRecord>& drives;
    EventLog& log;
    Prompter& prompter;  // only for the refusals of the Go command, which the operator gave
    std::function<JobTimer&(int32_t slot)> timer;
    // The folder check (IsFolderWritable).
    std::function<bool(const std::string& folder)> folderWritable;
};

class ServerJob {
public:
    enum class State { Idle, Waiting, Writing };
    ServerJob(ServerJobEnvironment env, int32_t slot);

    // btbGo: the checks, then waiting. False when refused (already told).
    bool go();
    // btbStop: ends the waiting, or stops the running write (its order goes back to the folder).
    void stop();
    // btbPause: pauses a running write.
    void pause();
    // The slot's timer: a look into the folder while waiting, a runner step while writing.
    void tick();

    State state() const { return state_; }
    int32_t slot() const { return slot_; }
    // The order being written, when there is one.
    const TakenOrder* order() const { return writing_ ? &order_ : nullptr; }
    int32_t ordersWritten() const { return written_; }
    int32_t ordersFailed() const { return failed_; }

private:
    void lookForOrder();
    void orderEnded();
    void wait();
    void note(int32_t code, std::string_view text);

    ServerJobEnvironment env_;
    int32_t slot_;
    State state_ = State::Idle;
    bool writing_ = false;
    bool stopAfterWrite_ = false;
    TakenOrder order_;
    int32_t written_ = 0;
    int32_t failed_ = 0;
};

}  // namespace vardo::app
