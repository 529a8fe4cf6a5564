// The job runner's decisions, free of any engine or window: which pass comes next, the
// operation flags of a pass, how many recorders a round uses, how a job ends and the texts
// that say so, which running job a new one collides with, and the shared locks.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardo::app {

struct JobRecord;
struct DriveRecord;

enum class Pass : int32_t { None = 0, Test = 31, Write = 32, Verify = 33 };

// What a job does to each disc (`action`, the action list's index).
enum class JobAction : int32_t {
    TestOnly = 0,
    TestThenWrite = 1,
    Write = 2,
    TestWriteVerify = 3,
    WriteThenVerify = 4,
    VerifyOnly = 5,
};
inline bool isVerifyOnly(int32_t action) { return action == int32_t(JobAction::VerifyOnly); }
// Actions 3 and 4 verify; the verify list matters only for them.
inline bool actionVerifies(int32_t action) {
    return action == int32_t(JobAction::TestWriteVerify) || action == int32_t(JobAction::WriteThenVerify);
}

// The action list (index = `action`).
std::string_view actionText(int32_t action);
// The first pass of a disc.
Pass firstPass(int32_t action);
// `verify` is the list index: every 1, 2, 3, 5 or 10 discs.
int32_t verifyInterval(int32_t verify);
bool verifiesDisc(int32_t verify, int32_t discNumber);

struct PassOutcome {
    Pass pass = Pass::None;
    bool stopped = false;
    int32_t good = 0;    // recorders that ended the pass well
    int32_t failed = 0;
};
// The action with its verify pass left out (3 becomes 1, 4 becomes 2).
int32_t withoutVerify(int32_t action);
// The pass after `done`, or Pass::None when the disc is complete.
Pass nextPass(int32_t action, int32_t verify, int32_t discNumber, const PassOutcome& done);

std::string_view passText(Pass p);

struct OpFlagInput {
    Pass pass = Pass::Write;
    bool reuseTree = false;          // a later pass or disc of a data job
    bool underrunProtection = false;
    int32_t writeMethod = 2;         // of the medium found in the first recorder
    int32_t trackImageBlock = 2048;  // 2336 and 2352 mark raw track images
};
int32_t opFlags(const OpFlagInput& in);
// Underrun protection is used by the option (1 always, 2 with a single recorder) when the
// first recorder has it.
bool useUnderrunProtection(int32_t burnProofMode, int32_t recorderCount, int32_t firstRecorderProtection);

int32_t activeRecorderCount(int32_t discsRemaining, int32_t recorderCount);
int32_t discsRemaining(int32_t copies, int32_t good, int32_t failed, bool countOnlyGood);

struct JobEnd {
    int32_t runStatus = 0;   // 1 finished, 2 with errors, 3 failed, 4 stopped
    int32_t logCode = 0;     // 109, 202, 311, 312, 201
    std::string_view text;
};
JobEnd jobEnd(int32_t good, int32_t failed, bool stopped, bool error);
// A run whose discs lack files the mastering engine could not read whole (or that changed
// after the scan): finished, but with errors.
JobEnd jobEndWithUnwrittenFiles();
inline constexpr std::string_view kMsgFileNotWritten = "ファイル%1は読み取り中に変更されたか、読み取れなかったため正しく書き込まれていません";
inline constexpr std::string_view kMsgFilesNotWritten = "正しく書き込まれなかったファイル:";
// A data job that continues a session the disc does not hold, or cannot be read.
inline constexpr std::string_view kMsgNoSessionToLoad =
    "ディスクに読み込むセッションがありません (トラック %1)。マルチセッションの設定を確認してください。";
inline constexpr std::string_view kMsgSessionNotLoaded = "前のセッションを読み込めませんでした (エラー%1)。書き込みを中止しました。";
// The mastering engine's CR LF list of such files, one name each.
std::vector<std::string> unwrittenFiles(std::string_view list);

// "ジョブ%1 <result><<<<<<<作成済みディスク:%1, 失敗ディスク:%1, 作成するディスク:%1>>>>>>>".
std::string finalLogLine(int32_t slot, std::string_view result, int32_t good, int32_t failed, int32_t remaining);
// The job status line: the status, then the counters in parentheses.
std::string progressLine(std::string_view status, int32_t good, int32_t failed, int32_t remaining);
// A log message that names its job: the text, three blanks and "ジョブ%1".
std::string jobEventText(std::string_view text, int32_t slot);

// The drives a job takes: the source of a copy and its recorders (drive list indices).
std::vector<int32_t> jobDrives(const JobRecord& job);

enum class StartCollision { None, SharedBus, SharedDrive };
// How a job to start meets the jobs already queued or running.
StartCollision startCollision(const JobRecord& job, std::span<const JobRecord* const> others,
                              std::span<const DriveRecord> drives);

// The packet-writing lock, counted over all jobs. Each job remembers whether it holds a
// count, so that a job refused before taking it never gives back another job's count.
class PacketWritingLock {
public:
    // Nothing keeps optical drives from the packet-writing software on this system, so
    // taking never has to be refused; the count still tells when jobs run.
    bool take(int32_t slot);
    void release(int32_t slot);
    int32_t count() const { return int32_t(holders_.size()); }
    bool holds(int32_t slot) const;

private:
    std::vector<int32_t> holders_;
};

}  // namespace vardo::app
