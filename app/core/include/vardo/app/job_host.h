// The job runner inside the program: one runner over the program's jobs, drives and engine,
// each open job's window lending it a timer and a progress bar. The windows only forward
// Go/Pause/Stop and the timer's ticks and show what the host reports.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vardo/app/command_states.h"
#include "vardo/app/job_runner.h"
#include "vardo/app/run_support.h"
#include "vardo/app/server_job.h"
#include "vardo/app/stream_job.h"

namespace vardo::app {

class DriveEngine;
class EventLog;
class JobTable;
class Prompter;
class RobotController;
class WriteEngine;
struct DriveRecord;
struct JobRun;
struct QoBindings;
struct Settings;

// What the program lends the runner; valid while the program runs (the drive list is
// refilled in place by a rescan).
struct RunnerParts {
    JobTable& jobs;
    std::vector<DriveRecord>& drives;
    DriveEngine& engine;
    RecorderEngine& extra;
    WriteEngine& write;
    RobotController* robot = nullptr;
    EventLog& log;
    const Settings& settings;
    const QoBindings& qo;
    bool robotHasPrinter = false;
    std::string applicationTitle;
    std::function<void()> saveLog;
    // Labels for the discs the robot takes to its printer (RunnerEnvironment::printLabel) and
    // the status of that printing; null: none printed.
    std::function<bool(const std::string& labelFile, int32_t creation, int32_t round)> printLabel;
    std::function<void(int32_t slot, std::string_view status)> printStatus;
    // A drive's status text (statusText of its record) changed: the drive pane shows it.
    std::function<void(int drive)> showDriveStatus;
};

// The job windows as the host sees them.
class JobViews {
public:
    virtual ~JobViews() = default;
    virtual JobTimer& timer(int32_t slot) = 0;
    virtual ProgressSink& progress(int32_t slot) = 0;
    // The disc prompt (AskForDisc): true once a wanted disc is in, false when cancelled.
    // `wanted`: 1 a blank disc, 2 a written one, 3 a blank or appendable one.
    virtual bool askForDisc(int32_t ctx, const DriveRecord& drive, std::string_view prompt, int32_t wanted) = 0;
    // The name check dialog of a data job's build: true to go on without the listed files.
    virtual bool confirmNameErrors(const std::string& list, bool truncated) = 0;
    // No room in the temporary folder: the options on their TEMP page; true when closed
    // with OK (the room is looked at again).
    virtual bool openTempOptions() { return false; }
};

// Go/Pause/Stop of a job window's tbJob, from the job's run state.
JobToolbar toolbarStateOf(const JobRun& run);

class JobHost {
public:
    JobHost(RunnerParts parts, JobViews& views, Prompter& prompter, RunClock& clock, Beeper& beeper);
    ~JobHost();

    bool start(int32_t slot);
    void pause(int32_t slot);
    void stop(int32_t slot);
    void tick(int32_t slot);
    // "実行中 (作成済みディスク:1)" and the like; empty for a job that never ran.
    std::string statusLine(int32_t slot) const;
    JobToolbar toolbarState(int32_t slot) const;
    // Jobs that run or wait in the queue.
    int32_t activeJobs() const;
    const PacketWritingLock& lock() const { return lock_; }

    // The server job of a slot, once it was started (its waiting state and orders).
    const ServerJob* serverJob(int32_t slot) const;
    const StreamJob* streamJob(int32_t slot) const;

private:
    class ShowingPrompter;
    ServerJob* serverOf(int32_t slot) const;
    StreamJob* streamOf(int32_t slot) const;
    // Shows every drive whose status text the last step changed.
    void showChangedDriveStatus();
    bool startJob(int32_t slot);
    void pauseJob(int32_t slot);
    void stopJob(int32_t slot);
    void tickJob(int32_t slot);
    RunnerParts parts_;
    JobViews& views_;
    std::unique_ptr<Prompter> prompter_;
    RunClock& clock_;
    std::vector<std::string> shownStatus_;
    PacketWritingLock lock_;
    std::unique_ptr<JobRunner> runner_;
    // Server and stream jobs run their own loops on the window's timer.
    std::map<int32_t, std::unique_ptr<ServerJob>> servers_;
    std::map<int32_t, std::unique_ptr<StreamJob>> streams_;
};

}  // namespace vardo::app
