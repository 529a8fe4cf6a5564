// A stream job: a robot's input bin of mixed discs, a master followed by the blanks to be
// written with it. Each master is read into a temporary global image by one of the job's
// recorders, the blanks that follow it are written with that image, and the next master
// takes over. The window's timer drives the run (TimerStream); every wait runs on the run
// clock, so tests move it instead of waiting. The temporary image goes on every way out.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vardo::app {

class DriveEngine;
class EventLog;
class JobTable;
class JobTimer;
class ProgressSink;
class Prompter;
class RobotController;
class RunClock;
class WriteEngine;
struct DriveRecord;
struct Settings;

// CheckDiscStream's answers.
inline constexpr int32_t kStreamBlank = 1;
inline constexpr int32_t kStreamMaster = 2;
inline constexpr int32_t kStreamNotReady = 0;   // not ready yet, and not waiting (any more)
inline constexpr int32_t kStreamNoDisc = -1;    // the robot found the bin empty, or the drive holds nothing
inline constexpr int32_t kStreamUnreadable = -2;
inline constexpr int32_t kStreamTimedOut = -3;  // not ready within 60 s, or a blank that cannot be written
inline constexpr int32_t kStreamReadyWaitMs = 60000;

inline constexpr std::string_view kMsgStreamMustStartWithMaster = "ストリームジョブの入力ビンは、マスタディスクで始動する必要があります。";
inline constexpr std::string_view kMsgStreamNoTempRoom = "グローバルイメージを保存するための空き領域がTEMPフォルダにありません";
// The bin is only reached through a robot; without one a stream job does not start.
inline constexpr std::string_view kMsgStreamWithoutRobot = "ストリームジョブには、ディスクロボットが必要です。";
inline constexpr std::string_view kMsgStreamBinEnd =
    "ストリームジョブ%1が入力ビンの一番最後に到達しました。継続する場合は、さらにディスクを追加して、Yesを押します。継続しない場合は、Noを押してジョブを終了します。";

struct StreamJobEnvironment {
    JobTable& jobs;
    std::vector<DriveRecord>& drives;
    DriveEngine& engine;
    WriteEngine& write;
    RobotController* robot = nullptr;  // the job needs one
    RunClock& clock;
    Prompter& prompter;
    EventLog& log;
    const Settings& settings;
    std::function<JobTimer&(int32_t slot)> timer;
    std::function<ProgressSink&(int32_t slot)> progress;
    std::function<void()> saveLog;
    // Free KB of the volume holding a path; -1 when unknown.
    std::function<int64_t(const std::string& path)> freeKB;
};

class StreamJob {
public:
    StreamJob(StreamJobEnvironment env, int32_t slot);
    ~StreamJob();
    StreamJob(const StreamJob&) = delete;
    StreamJob& operator=(const StreamJob&) = delete;

    // Go: false when refused (already told).
    bool start();
    void stop();
    void pause();
    // TimerStream.
    void tick();
    bool running() const;

    // CheckDiscStream for the job's `recorder`-th recorder.
    int32_t checkDisc(int32_t recorder, bool waitReady);

    int32_t discsMade() const;
    int32_t discsFailed() const;
    // The blanks written with each master, in the order the masters were read.
    const std::vector<int32_t>& blanksPerMaster() const;
    const std::string& tempImage() const;
    const std::string& statusText() const;

    struct Run;  // the run's state, inside stream_job.cpp

private:
    void pollMoves();
    void startRound();
    void checkRound();
    void startRead(size_t recorder);
    void readFailed(int32_t result);
    void pollRead();
    void startWrite();
    void pollWrite();
    void endRound();
    void beginEnd();
    void finish();

    StreamJobEnvironment env_;
    int32_t slot_;
    std::unique_ptr<Run> r_;
};

}  // namespace vardo::app
