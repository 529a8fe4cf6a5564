/*
 * Decision helpers for the job runner. They turn a job's action, verify setting and disc counts
 * into its passes, the engine's operation flags, its end status and its log and progress texts.
 * firstPass picks the opening pass. nextPass picks each later pass from the outcome of the last,
 * using verifiesDisc for the verify interval. Before a start, jobDrives and startCollision compare
 * the drives of running jobs. PacketWritingLock keeps the only state here: the slots that
 * currently hold packet writing.
 */
#include "vardo/app/runner_decisions.h"

#include <algorithm>

#include "vardo/app/drive_manager.h"
#include "vardo/app/job_model.h"
#include "vardo/base/format_message.h"

namespace vardo::app {

namespace {

// Indexed by action number; actionText gives an empty view for any index outside the table.
constexpr std::string_view kActions[] = {"テストのみ", "テストと作成", "作成", "テストと作成、ベリファイ", "作成とベリファイ",
                                         "ベリファイのみ"};
// Indexed by the verify setting: every disc, every 2nd, 3rd, 5th or 10th.
constexpr int32_t kVerifyIntervals[] = {1, 2, 3, 5, 10};

}  // namespace

std::string_view actionText(int32_t action) {
    return action >= 0 && action < int32_t(std::size(kActions)) ? kActions[action] : std::string_view{};
}

Pass firstPass(int32_t action) {
    // Any value not listed, unknown ones included, starts with a write pass.
    switch (JobAction(action)) {
        case JobAction::TestOnly:
        case JobAction::TestThenWrite:
        case JobAction::TestWriteVerify: return Pass::Test;
        case JobAction::VerifyOnly: return Pass::Verify;
        default: return Pass::Write;
    }
}

int32_t verifyInterval(int32_t verify) {
    // An out-of-range setting verifies every disc.
    return verify >= 0 && verify < int32_t(std::size(kVerifyIntervals)) ? kVerifyIntervals[verify] : 1;
}

// Disc numbers count from 1, so the first disc is verified at any interval; with interval 5
// (setting 3), discs 1, 6 and 11 are verified.
bool verifiesDisc(int32_t verify, int32_t discNumber) { return (discNumber - 1) % verifyInterval(verify) == 0; }

int32_t withoutVerify(int32_t action) {
    // Only the two verifying write actions change; every other action is returned as it is.
    switch (JobAction(action)) {
        case JobAction::TestWriteVerify: return int32_t(JobAction::TestThenWrite);
        case JobAction::WriteThenVerify: return int32_t(JobAction::Write);
        default: return action;
    }
}

Pass nextPass(int32_t action, int32_t verify, int32_t discNumber, const PassOutcome& done) {
    // A stop ends the sequence whatever pass just ran.
    if (done.stopped) return Pass::None;
    switch (done.pass) {
        case Pass::Test:
            // A recorder that failed its test is left out of the write; the recorders that
            // passed it go on, since a disc only tested is still blank and cannot count as made.
            if (done.good == 0) return Pass::None;
            return action == int32_t(JobAction::TestThenWrite) || action == int32_t(JobAction::TestWriteVerify)
                       ? Pass::Write
                       : Pass::None;
        case Pass::Write:
            // With no good disc after writing, there is nothing to verify.
            if (done.good == 0) return Pass::None;
            return actionVerifies(action) && verifiesDisc(verify, discNumber) ? Pass::Verify : Pass::None;
        // A verify pass, or any other, is followed by nothing.
        default:
            return Pass::None;
    }
}

std::string_view passText(Pass p) {
    switch (p) {
        case Pass::Test: return "テスト中";
        case Pass::Write: return "作成中";
        case Pass::Verify: return "ベリファイ中";
        default: return {};
    }
}

int32_t opFlags(const OpFlagInput& in) {
    // Example: a test pass with write method 1 and 2336-byte images gives 1 | 16 | 8 | 0x10000;
    // method 2 sets 16 and 4, method 3 sets 32 and 8.
    int32_t flags = in.pass == Pass::Test ? 1 : in.pass == Pass::Verify ? 128 : 0;
    if (in.reuseTree) flags |= 0x100;
    if (in.underrunProtection) flags |= 0x2000;
    flags |= in.writeMethod <= 2 ? 16 : 32;
    flags |= in.writeMethod == 1 || in.writeMethod == 3 ? 8 : 4;
    if (in.trackImageBlock == 2336) flags |= 0x10000;
    if (in.trackImageBlock == 2352) flags |= 0x20000;
    return flags;
}

bool useUnderrunProtection(int32_t burnProofMode, int32_t recorderCount, int32_t firstRecorderProtection) {
    // Protection needs the first recorder's support; mode 1 then uses it, mode 2 only with a
    // single recorder, and any other mode does not.
    if (firstRecorderProtection == 0) return false;
    return burnProofMode == 1 || (burnProofMode == 2 && recorderCount == 1);
}

int32_t activeRecorderCount(int32_t remaining, int32_t recorderCount) {
    // Clamped to 0..recorderCount, e.g. 3 discs left on 2 recorders activates 2.
    return std::max(0, std::min(remaining, recorderCount));
}

int32_t discsRemaining(int32_t copies, int32_t good, int32_t failed, bool countOnlyGood) {
    // With 10 copies, 6 good and 2 failed: 4 remain when only good discs count, 2 when failed ones
    // count too; the result never falls below 0.
    return std::max(0, copies - good - (countOnlyGood ? 0 : failed));
}

JobEnd jobEnd(int32_t good, int32_t failed, bool stopped, bool error) {
    // Precedence: a stop outranks an error, which outranks having no good disc; failures alongside
    // some good discs finish with errors.
    if (stopped) return {kStoppedByOperator, 201, "ユーザにより中断されました"};
    if (error) return {kFailed, 312, "エラーのため中断しました"};
    if (good == 0) return {kFailed, 311, "エラーのため中断しました"};
    if (failed > 0) return {kFinishedWithErrors, 202, "終了しましたが、いくつかエラーが発生しました"};
    return {kFinished, 109, "正常に終了しました"};
}

// Gives the same status, code and text as finishing with some failed discs.
JobEnd jobEndWithUnwrittenFiles() { return {kFinishedWithErrors, 202, "終了しましたが、いくつかエラーが発生しました"}; }

std::vector<std::string> unwrittenFiles(std::string_view list) {
    std::vector<std::string> out;
    while (!list.empty()) {
        // Entries are CRLF-separated; empty entries are skipped, and a last entry without a CRLF
        // is kept.
        const size_t end = list.find("\r\n");
        if (end != 0) out.emplace_back(list.substr(0, end));
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 2);
    }
    return out;
}

namespace {
std::string counters(int32_t good, int32_t failed, int32_t remaining) {
    std::string out = formatMessage("作成済みディスク:%1", {std::to_string(good)});
    // The made count always appears; failed and remaining counts appear only when above zero.
    if (failed > 0) out += ", " + formatMessage("失敗ディスク:%1", {std::to_string(failed)});
    if (remaining > 0) out += ", " + formatMessage("作成するディスク:%1", {std::to_string(remaining)});
    return out;
}
}  // namespace

std::string finalLogLine(int32_t slot, std::string_view result, int32_t good, int32_t failed, int32_t remaining) {
    return formatMessage("ジョブ%1", {std::to_string(slot)}) + " " + std::string(result) + "<<<<<<<" +
           counters(good, failed, remaining) + ">>>>>>>";
}

std::string progressLine(std::string_view status, int32_t good, int32_t failed, int32_t remaining) {
    return std::string(status) + " (" + counters(good, failed, remaining) + ")";
}

std::string jobEventText(std::string_view text, int32_t slot) {
    return std::string(text) + "   " + formatMessage("ジョブ%1", {std::to_string(slot)});
}

std::vector<int32_t> jobDrives(const JobRecord& job) {
    std::vector<int32_t> out;
    // Only copy jobs add their reader; recorders follow without duplicates or negative indexes,
    // capped at kMaxRecorders.
    if (job.kind == int32_t(JobKind::Copy) && job.reader >= 0) out.push_back(job.reader);
    for (int32_t i = 0; i < job.recorderCount && i < kMaxRecorders; ++i) {
        const int32_t r = job.recorders[size_t(i)];
        if (r >= 0 && std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
    }
    return out;
}

StartCollision startCollision(const JobRecord& job, std::span<const JobRecord* const> others,
                              std::span<const DriveRecord> drives) {
    const auto mine = jobDrives(job);
    StartCollision result = StartCollision::None;
    // A drive shared with any other job ends the search at once; a shared host adapter is only
    // remembered, so it is reported only when no drive is shared.
    for (const JobRecord* other : others) {
        for (int32_t theirs : jobDrives(*other)) {
            for (int32_t d : mine) {
                if (d == theirs) return StartCollision::SharedDrive;
                // Indexes outside the drive table are never compared by adapter.
                if (d >= 0 && theirs >= 0 && size_t(d) < drives.size() && size_t(theirs) < drives.size() &&
                    drives[size_t(d)].hostAdapter == drives[size_t(theirs)].hostAdapter)
                    result = StartCollision::SharedBus;
            }
        }
    }
    return result;
}

bool PacketWritingLock::take(int32_t slot) {
    // Taking always succeeds, and a repeated take by the same slot adds no second entry.
    if (!holds(slot)) holders_.push_back(slot);
    return true;
}

void PacketWritingLock::release(int32_t slot) {
    holders_.erase(std::remove(holders_.begin(), holders_.end(), slot), holders_.end());
}

bool PacketWritingLock::holds(int32_t slot) const {
    return std::find(holders_.begin(), holders_.end(), slot) != holders_.end();
}

}  // namespace vardo::app
