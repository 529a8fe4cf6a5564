// What each job kind brings to the runner: its start checks, the engine operation of each
// pass and what it leaves to clean up. The state machine in job_runner.cpp keeps ticking,
// rounds and passes the same for every kind.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vardo/app/job_model.h"
#include "vardo/app/job_runner.h"
#include "vardo/app/runner_decisions.h"
#include "vardo/app/workspace.h"

namespace vardo::app::runner {

// The progress bar's pass colours.
inline constexpr Rgb kTestColour{0, 255, 0}, kWriteColour{255, 255, 128}, kVerifyColour{0, 255, 255},
    kWaitColour{0, 0, 0}, kReadColour{255, 0, 255};
inline constexpr int32_t kBlankDisc = 187;

// One job's view of the runner, handed to its kind at every step.
struct KindContext {
    RunnerEnvironment& env;
    int32_t slot;
    JobRecord& rec;
    JobRun& run;
    // Tells `message` (unless empty), returns the job to idle and gives false.
    std::function<bool(std::string_view message)> refuse;
    std::function<void(int32_t code, std::string_view text)> log;
    std::function<std::string(TempKind kind, int track)> makeTempFile;
    // The job's status line text.
    std::function<void(std::string_view status)> setStatus;

    // A temporary file of the job, deleted when the job ends; `track` numbers track files.
    std::string tempFile(TempKind kind, int track = 0) const { return makeTempFile(kind, track); }
    // The temporary folder of the settings (the system's when none is set).
    std::string tempFolder() const;
    // Makes sure the temporary folder has `neededKB` free: without room the operator may
    // open the options on their TEMP page and the room is looked at again; false (told)
    // when the start is given up.
    bool ensureTempRoom(int64_t neededKB);
};

// startPass gives this when the kind stopped the job before any engine operation.
inline constexpr int32_t kPassStopped = 81;
// startPass gives this when the kind failed the job before any engine operation (already told).
inline constexpr int32_t kPassFailed = -100000;

// The engine operation a pass starts with.
struct PassStart {
    Pass pass = Pass::Write;
    std::span<const int32_t> drives;  // engine drives of the working recorders
    int32_t buffers = 0;
    int32_t medium = 0;  // of the first recorder's disc
};

class JobKindRunner {
public:
    virtual ~JobKindRunner() = default;
    // The kind's start checks: records jobSize, sourceTracks and the source's kind; false
    // when the start is refused (already told through refuse()).
    virtual bool check(KindContext& c) = 0;
    // Before the timer starts, once the job's drives are claimed; false refuses the run.
    virtual bool beforeRun(KindContext&) { return true; }
    // The details of log 115.
    virtual std::string details(const KindContext& c) const = 0;
    // At the job's start, before the first round: the kind may read its source first (run
    // status 13) before the rounds begin.
    enum class SourceRead { None, Started, Failed };
    virtual SourceRead startSourceRead(KindContext&) { return SourceRead::None; }
    // The action the passes follow (a kind may leave a pass out).
    virtual int32_t passAction(const KindContext& c) const { return c.rec.action; }
    // The pass's operation flags beyond the pass, the method and underrun protection.
    virtual bool reusesTree() const { return false; }
    virtual int32_t trackImageBlock(const KindContext&) const { return 2048; }
    // Starts the engine operation of a pass: the engine's result (negative fails the job).
    virtual int32_t startPass(KindContext& c, const PassStart& p) = 0;
    // The drive list index of a source read during the passes (a direct copy), or -1.
    virtual int32_t passSource(const KindContext&) const { return -1; }
    // The end of the job: what the kind made for it goes.
    virtual void cleanUp(KindContext&) {}
};

std::unique_ptr<JobKindRunner> makeKindRunner(JobKind kind);

// Shared by the kinds.
std::string num(int64_t n);
std::unique_ptr<JobKindRunner> makeDataKind();
std::unique_ptr<JobKindRunner> makeImageKind();
std::unique_ptr<JobKindRunner> makeCopyKind();
std::unique_ptr<JobKindRunner> makeAudioKind();
std::unique_ptr<JobKindRunner> makeVideoCdKind();

}  // namespace vardo::app::runner
