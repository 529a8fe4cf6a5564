/*
 * Runs a disc erase over one or more recorders through the bound engine and reports progress for
 * the erase dialog. An EraseSession is used as prepare, then start, then poll repeated while it
 * reports running. end, also run by the destructor, undoes whatever prepare and start took, in
 * reverse order. view_ holds one entry per recorder in the same order as recorders_, and each step
 * writes a drive's status both there and onto its DriveRecord. Free functions give the expected
 * duration and the dialog caption.
 */
#include "vardo/app/erase_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "vardo/app/disc_explorer.h"
#include "vardo/app/prompter.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/runner_decisions.h"
#include "vardo/base/format_message.h"

namespace vardo::app {
namespace {

// These are the engine codes compared against: kReady from testDrive, kRunning and kDone from the
// status getters, and kStarted from the erase call.
constexpr int32_t kReady = 17, kRunning = 80, kDone = 1, kStarted = 78;
constexpr int32_t kLockSlot = -21;  // the erase dialog's count of the packet-writing lock

struct EraseBase {
    int32_t medium, quick, full;
};
// Gives base quick and full erase times per erasable medium, in seconds at speed 1;
// expectedEraseMs divides them by the speed.
constexpr EraseBase kEraseTable[] = {{6, 190, 4000}, {89, 190, 9280}, {9, 92, 2200}};

bool erasableMedium(int32_t m) { return m == 6 || m == 89 || m == 9; }

// Formats milliseconds as m:ss, dropping the sub-second part, e.g. 75500 gives "1:15".
std::string secondsText(int32_t ms) {
    const int32_t s = ms / 1000;
    char b[32];
    std::snprintf(b, sizeof b, "%d:%02d", s / 60, s % 60);
    return b;
}

}  // namespace

int32_t expectedEraseMs(int32_t medium, int32_t mode, int32_t speed) {
    // An unknown medium uses the first row, and a speed below 1 counts as 1. Quick erase adds a
    // fixed 8 s: medium 6 quick at 4x is 190000/4 + 8000 = 55500 ms, and medium 9 full at 2x is
    // 2200000/2 = 1100000 ms.
    const EraseBase* row = &kEraseTable[0];
    for (const auto& r : kEraseTable)
        if (r.medium == medium) row = &r;
    speed = std::max(speed, 1);
    return mode == kEraseQuick ? row->quick * 1000 / speed + 8000 : row->full * 1000 / speed;
}

// Removes every '&', then a trailing "...", then a trailing ":", then a final three-byte "(x)"
// group. So "Erase (&E)..." becomes "Erase " with its trailing space.
std::string cleanMenuCaption(std::string_view caption) {
    std::string s;
    for (char c : caption)
        if (c != '&') s += c;
    auto dropSuffix = [&](std::string_view suffix) {
        if (s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
            s.erase(s.size() - suffix.size());
    };
    dropSuffix("...");
    dropSuffix(":");
    if (s.size() >= 3 && s[s.size() - 3] == '(' && s.back() == ')') s.erase(s.size() - 3);
    return s;
}

std::string eraseCaption(int32_t mode, std::string_view menuCaption) {
    return std::string(mode == kEraseQuick ? "クイック" : "フル") + " - " + cleanMenuCaption(menuCaption);
}

EraseSession::EraseSession(const QoBindings& qo, std::span<DriveRecord> drives, std::vector<int> recorders, int32_t mode,
                           Prompter& prompter, std::function<void(int)> pause, PacketWritingLock* lock)
    : qo_(qo), drives_(drives), recorders_(std::move(recorders)), mode_(eraseMode(mode)), prompter_(prompter),
      pause_(std::move(pause)), lock_(lock), engine_(makeQoDriveEngine(qo)) {
    // Indexes outside drives_ are dropped before view_ is built, so every later
    // drives_[recorders_[k]] lookup is in range and view_[k] pairs with recorders_[k].
    recorders_.erase(std::remove_if(recorders_.begin(), recorders_.end(),
                                    [&](int i) { return i < 0 || size_t(i) >= drives_.size(); }),
                     recorders_.end());
    for (int i : recorders_) view_.push_back({i, "", -1, kRunning});
}

EraseSession::~EraseSession() { end(); }

std::vector<int32_t> EraseSession::engineDrives() const {
    std::vector<int32_t> out;
    for (int i : recorders_) out.push_back(drives_[size_t(i)].engineDrive);
    return out;
}

std::string EraseSession::targetText() const { return formatMessage(kMsgEraseTarget, {std::to_string(recorders_.size())}); }
std::string EraseSession::speedText() const { return std::to_string(speed_) + "x"; }

// A drive that does not answer kReady is tested once more before it counts as not ready. Every
// drive is tested and labelled even after one fails, so the dialog shows each one.
bool EraseSession::ready() {
    bool all = true;
    for (size_t k = 0; k < recorders_.size(); ++k) {
        DriveRecord& d = drives_[size_t(recorders_[k])];
        int32_t r = engine_->testDrive(ctx_, d.engineDrive);
        if (r != kReady) r = engine_->testDrive(ctx_, d.engineDrive);
        view_[k].status = r == kReady ? "Ready" : "Not ready";
        setDriveStatus(d, view_[k].status);
        all = all && r == kReady;
    }
    return all;
}

bool EraseSession::erasable(int32_t& medium) {
    pause_(1000);
    // 69 serves only as a ceiling: speed_ ends as the lowest read speed among the drives, with 2
    // used when a drive reports none or a value below 1.
    speed_ = 69;
    bool all = true;
    for (size_t k = 0; k < recorders_.size(); ++k) {
        DriveRecord& d = drives_[size_t(recorders_[k])];
        DiscFacts f;
        if (engine_->getDiscInfo(ctx_, d.engineDrive, 0, f) == 1) {
            // medium keeps the code of the last drive that described its disc; prepare uses it for
            // the time estimate.
            medium = f.medium;
            if (erasableMedium(f.medium)) {
                view_[k].status = kMsgErasable;
                setDriveStatus(d, kMsgErasable);
                int32_t s = qo_.Qo_GetReadSpeed ? qo_.Qo_GetReadSpeed(ctx_, d.engineDrive) : 2;
                if (s < 1) s = 2;
                speed_ = std::min(speed_, s);
            } else {
                // A disc that is described but not rewritable makes the whole set unusable.
                all = false;
            }
        } else {
            // A disc the drive cannot describe is still tried, at a cautious speed.
            speed_ = std::min(speed_, 2);
        }
    }
    return all;
}

bool EraseSession::prepare() {
    // The lock is taken first; if that fails nothing else is held yet, so no end is needed.
    if (lock_ && !lock_->take(kLockSlot)) return false;
    // This is set before the context check, so end gives the lock back on every later failure.
    locked_ = lock_ != nullptr;
    ctx_ = qo_.Qo_NewContext ? qo_.Qo_NewContext() : -1;
    if (recorders_.empty() || ctx_ <= 0) {
        end();
        return false;
    }
    int32_t medium = 0;
    // Loops until every drive is ready and erasable. Each failed round asks Retry or Cancel, and
    // Cancel releases everything through end.
    for (;;) {
        if (ready()) {
            if (erasable(medium)) break;
        } else {
            pause_(1000);
        }
        if (prompter_.ask(kMsgEraseNotUsable, Buttons::RetryCancel, MessageIcon::Warning, Answer::Retry) != Answer::Retry) {
            end();
            return false;
        }
    }
    pause_(1000);
    expectedMs_ = expectedEraseMs(medium, mode_, speed_);
    return true;
}

bool EraseSession::start(std::string& message) {
    for (size_t k = 0; k < recorders_.size(); ++k) {
        DriveRecord& d = drives_[size_t(recorders_[k])];
        // Each drive is claimed and its tray locked before the erase call. claimed_ is set before
        // that call, so end unlocks and releases the drives even if the erase never starts.
        qo_.Qo_ClaimDrive(d.engineDrive, 1);
        qo_.Qo_LockTray(ctx_, d.engineDrive, 1);
        view_[k].status = kMsgErasing;
        setDriveStatus(d, kMsgErasing);
        d.usage = int32_t(DriveUsage::Working);
    }
    claimed_ = true;
    const auto list = engineDrives();
    const int32_t r = qo_.Qo_EraseDisc(ctx_, int32_t(list.size()), list.data(), mode_);
    if (r != kStarted) {
        message = formatMessage(kMsgEngineError, {std::to_string(r)});
        return false;
    }
    // The first poll already counts as one elapsed second.
    elapsedMs_ = 1000;
    running_ = true;
    return true;
}

EraseTick EraseSession::poll() {
    EraseTick t;
    int32_t done = 0, total = 0;
    // The overall status decides whether the session goes on; per-drive results only mark drives
    // as failed or done.
    const int32_t status = qo_.Qo_GetStatus(ctx_, 0, &done, &total);
    bool anyFailed = false;
    for (size_t k = 0; k < recorders_.size(); ++k) {
        DriveRecord& d = drives_[size_t(recorders_[k])];
        EraseDriveView& v = view_[k];
        int32_t progress = 0, of = 0;
        v.result = qo_.Qo_GetDriveStatus(ctx_, d.engineDrive, &progress, &of);
        // Percent is set only when the drive reports a total; e.g. 30 of 120 gives 25.
        if (of > 0) v.percent = std::clamp(int(int64_t(progress) * 100 / of), 0, 100);
        // Only a working drive can turn failed, so its error label stays on later polls. A
        // negative overall status fails every working drive.
        if (d.usage == int32_t(DriveUsage::Working) && (status < 0 || v.result < 0)) {
            v.status = "エラー";
            setDriveStatus(d, v.status);
            d.usage = int32_t(DriveUsage::Failed);
        } else if (v.result == kDone && v.status == kMsgErasing) {
            v.percent = 100;
        }
        anyFailed = anyFailed || d.usage == int32_t(DriveUsage::Failed);
    }
    t.drives = view_;
    if (status == kRunning) {
        // The first two polls show the initialising text; after that the bar shows elapsed against
        // expected time. For example, 30000 of 55500 ms gives "0:30 / 0:55" and 54 percent. Each
        // call counts as one second.
        if (elapsedMs_ > 2000) {
            t.barText = secondsText(elapsedMs_) + " / " + secondsText(expectedMs_) + "  " + kMsgErasing + "...";
            t.barPercent = std::min(100, int(int64_t(elapsedMs_) * 100 / std::max(expectedMs_, 1)));
        } else {
            t.barText = std::string(kMsgEraseInit) + "...";
        }
        elapsedMs_ += 1000;
        return t;
    }
    t.running = false;
    running_ = false;
    // A finished erase with any failed drive reports an error ending; only a clean finish sets
    // result 1. Any other status becomes an engine error carrying its code.
    if (status == kDone) {
        if (anyFailed) {
            t.message = kMsgEndedWithError;
        } else {
            t.barText = std::string(kMsgErasing) + "...";
            t.barPercent = 100;
            t.result = 1;
        }
    } else {
        t.message = formatMessage(kMsgEngineError, {std::to_string(status)});
    }
    return t;
}

void EraseSession::end() {
    // end can run both explicitly and from the destructor; this flag makes the second call do
    // nothing.
    if (ended_) return;
    ended_ = true;
    // An erase still running when the dialog goes (the program closing) is stopped first.
    for (int i = 0; running_ && i < 400; ++i) {
        if (qo_.Qo_GetStatus(ctx_, 1, nullptr, nullptr) != kRunning) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    running_ = false;
    // Taken in the order lock, claim, tray, usage, status; given back the other way round.
    for (size_t k = recorders_.size(); k-- > 0;) {
        DriveRecord& d = drives_[size_t(recorders_[k])];
        setDriveStatus(d, "");
        d.usage = int32_t(DriveUsage::Free);
        // The tray and claim are given back only if start took them.
        if (claimed_) {
            qo_.Qo_LockTray(ctx_, d.engineDrive, 0);
            qo_.Qo_ClaimDrive(d.engineDrive, 0);
        }
    }
    claimed_ = false;
    // The context is freed only if one was made; ctx_ is zeroed afterwards so the freed handle is
    // not reused.
    if (ctx_ > 0 && qo_.Qo_FreeContext) qo_.Qo_FreeContext(ctx_);
    ctx_ = 0;
    if (locked_) lock_->release(kLockSlot);
    locked_ = false;
}

}  // namespace vardo::app
