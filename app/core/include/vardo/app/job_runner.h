// The job runner: checks a job, queues it behind running jobs or starts it, and turns it into
// discs as a state machine driven by the job's timer. Every outside effect goes through the
// environment's interfaces, so that it runs the same in the program, in `vardo run` and in tests.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vardo/app/folder_scanner.h"
#include "vardo/app/run_support.h"
#include "vardo/app/runner_decisions.h"
#include "vardo/app/workspace.h"

namespace vardo::app {

namespace runner {
class JobKindRunner;
struct KindContext;
}  // namespace runner

class DriveEngine;
class EventLog;
class JobTable;
class Prompter;
class RobotController;
class WriteEngine;
struct DriveRecord;
struct Settings;

class JobTimer {
public:
    virtual ~JobTimer() = default;
    virtual void start(int32_t ms) = 0;
    virtual void stop() = 0;
};

struct RunnerEnvironment {
    JobTable& jobs;
    std::vector<DriveRecord>& drives;
    DriveEngine& engine;
    RecorderEngine& extra;
    WriteEngine& write;
    RobotController* robot = nullptr;  // null without a connected robot
    RunClock& clock;
    Prompter& prompter;
    Beeper& beeper;
    EventLog& log;
    const Settings& settings;
    PacketWritingLock& lock;
    std::function<ProgressSink&(int32_t slot)> progress;
    std::function<JobTimer&(int32_t slot)> timer;
    std::function<std::unique_ptr<MasteringTarget>(int32_t tree)> masteringTarget;
    // The name check dialog of a build: true to go on without the listed files.
    std::function<bool(const std::string& errorList, bool truncated)> confirmNameErrors;
    std::function<void()> saveLog;
    bool robotHasPrinter = false;
    std::string applicationTitle = "VardoCD";
    // The disc prompt (engine context, drive, prompt, wanted: 1 blank, 2 written, 3 blank or
    // appendable): true once such a disc is in. Without it a missing disc refuses the start.
    std::function<bool(int32_t ctx, const DriveRecord& drive, std::string_view prompt, int32_t wanted)> askForDisc = nullptr;
    // Prints the job's label for one disc the robot took to its printer (label file, creation
    // number, round number): true when printed. Null: the robot's printer gets no labels of ours.
    std::function<bool(const std::string& labelFile, int32_t creation, int32_t round)> printLabel = nullptr;
    // The label printing's status line (frmPrintJob); an empty text when it ends.
    std::function<void(int32_t slot, std::string_view status)> printStatus = nullptr;
    // Free KB of the volume holding a folder, -1 when unknown; without it the file system
    // is asked.
    std::function<int64_t(const std::string& folder)> freeKB = nullptr;
    // No room in the temporary folder: the options open on their TEMP page; true when they
    // were closed with OK, and the room is looked at again. Without it the start is refused.
    std::function<bool()> openTempOptions = nullptr;
};

// Engine result of a job that ended on an error before any pass.
inline constexpr std::string_view kMsgNoRecorderChosen = "書き込み先ドライブを1つ以上選択する必要があります。書き込み先ドライブ上でダブルクリックしてください。";
inline constexpr std::string_view kMsgEmptyJob = "ジョブリストが空です。";
inline constexpr std::string_view kMsgMissingEntries =
    "一部のファイル、またはフォルダが見つかりませんでした。ジョブリストの「!」が付いた項目を確認してください。";
inline constexpr std::string_view kMsgRecorderInExplorer =
    "このジョブで選択されたレコーダの[ディスクエクスプローラとドライブプロパティ] ダイアログは開かれています。このドライブを書き込みに使用する場合はこのダイアログは閉じなければなりません。";
inline constexpr std::string_view kMsgTooLarge = "ソースのファイルサイズがディスクの書き込み可能な容量を超えています。";

class JobRunner {
public:
    explicit JobRunner(RunnerEnvironment env);
    ~JobRunner();

    // The "作成" command; false when the job was refused or cancelled.
    bool start(int32_t slot);
    void pause(int32_t slot);
    void stop(int32_t slot);
    // The job timer's tick: does one step and re-arms the timer itself.
    void tick(int32_t slot);

    // The job's status line ("実行中 (作成済みディスク:1)").
    std::string statusLine(int32_t slot) const;
    bool running(int32_t slot) const;

private:
    struct Job;
    Job& job(int32_t slot);
    bool refuse(int32_t slot, std::string_view message);
    bool checkKind(int32_t slot);
    runner::KindContext context(int32_t slot);
    runner::JobKindRunner& kind(int32_t slot);
    void claimDrives(int32_t slot);
    void releaseJobDrives(int32_t slot);
    void beginRun(int32_t slot);
    void arm(int32_t slot, int32_t ms);
    void startOfDisc(int32_t slot);
    void startRound(int32_t slot);
    void prepareRound(int32_t slot);
    bool checkMedium(int32_t slot);
    void startPass(int32_t slot, Pass pass);
    void pollPass(int32_t slot);
    void pollSourceRead(int32_t slot);
    void endOfDisc(int32_t slot);
    void finishRound(int32_t slot);
    void printLabels(int32_t slot, int32_t count);
    void afterRound(int32_t slot);
    void endJob(int32_t slot, bool error);
    // A job that runs with nobody at the machine (a server's order): its messages go to the
    // log, never into a box that waits for a click.
    bool unattended(int32_t slot) const;
    void log(int32_t slot, int32_t code, std::string_view text);
    std::string tempFile(int32_t slot, TempKind kind, int track = 0);
    std::vector<int32_t> activeEngineDrives(int32_t slot);

    RunnerEnvironment env_;
    std::map<int32_t, std::unique_ptr<Job>> jobs_;
};

}  // namespace vardo::app
