// Erasing the rewritable discs of one or several recorders at once: the readiness and disc
// checks with their retry, the erase speed and expected time, the engine's erase polled
// every second with each recorder's own outcome and progress, and the ending that gives
// back claims, tray locks, usage and status texts in reverse order on every way out.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vardo/app/drive_manager.h"

namespace vardo::app {

struct QoBindings;
class PacketWritingLock;
class Prompter;

inline constexpr int32_t kEraseQuick = 1, kEraseFull = 2;
// Mode 1 is quick; anything else is full.
inline int32_t eraseMode(int32_t requested) { return requested == kEraseQuick ? kEraseQuick : kEraseFull; }

// Milliseconds an erase of `medium` (6 CD-RW, 89 DDCD-RW, 9 DVD-RW) takes at `speed` (x).
// A medium outside the table (no recorder's disc could be analysed) is taken as a CD-RW.
int32_t expectedEraseMs(int32_t medium, int32_t mode, int32_t speed);
// "クイック - RWメディアの消去" from the Drive menu's caption.
std::string eraseCaption(int32_t mode, std::string_view menuCaption);
// A menu caption without its access key: "&", a trailing "...", ":" and "(X)" removed.
std::string cleanMenuCaption(std::string_view caption);

inline constexpr const char* kMsgEraseTarget = "%1 RWディスクを消去します";
inline constexpr const char* kMsgEraseNotUsable = "使用可能でないドライブが選択されているか、消去可能ディスクが挿入されていません。";
inline constexpr const char* kMsgEraseAsk = "選択したドライブのRWメディアの情報はすべて消去されます。よろしいですか?";
inline constexpr const char* kMsgErasing = "消去中";
inline constexpr const char* kMsgEraseInit = "初期化中";
inline constexpr const char* kMsgErasable = "消去可能";

struct EraseDriveView {
    int drive = 0;         // index in the drive list
    std::string status;    // the status column
    int percent = -1;      // the drive's own progress, -1 before it reports one
    int32_t result = 80;   // the engine's per-drive status
};

struct EraseTick {
    bool running = true;
    std::string barText;   // "初期化中..." for the first two seconds, then elapsed of expected
    int barPercent = -1;   // -1: no position
    std::vector<EraseDriveView> drives;
    // At the end: 1 when every recorder erased without error.
    int32_t result = 0;
    std::string message;   // the end message, "" for none
};

class EraseSession {
public:
    // `recorders` are indices into `drives`. The pause dispatches events while it waits.
    EraseSession(const QoBindings& qo, std::span<DriveRecord> drives, std::vector<int> recorders, int32_t mode,
                 Prompter& prompter, std::function<void(int ms)> pause, PacketWritingLock* lock = nullptr);
    ~EraseSession();
    EraseSession(const EraseSession&) = delete;
    EraseSession& operator=(const EraseSession&) = delete;

    // Steps before the erase: lock, readiness and erasable discs (with the retry question),
    // speed and expected time. False when the dialog closes with 0 (everything given back).
    bool prepare();
    std::string targetText() const;
    std::string speedText() const;  // "4x"
    int32_t speed() const { return speed_; }
    int32_t expectedMs() const { return expectedMs_; }
    // Claims, locks and starts the erase; false when the engine refused (the message says why).
    bool start(std::string& message);
    // One tick of the 1000 ms timer.
    EraseTick poll();
    // Gives back what was taken, in reverse; idempotent.
    void end();
    const std::vector<EraseDriveView>& view() const { return view_; }
    // Engine drive numbers in list order, as handed to the engine.
    std::vector<int32_t> engineDrives() const;

private:
    bool ready();
    bool erasable(int32_t& medium);

    const QoBindings& qo_;
    std::span<DriveRecord> drives_;
    std::vector<int> recorders_;
    int32_t mode_;
    Prompter& prompter_;
    std::function<void(int)> pause_;
    PacketWritingLock* lock_;
    std::unique_ptr<DriveEngine> engine_;
    int32_t ctx_ = 0;
    bool locked_ = false, claimed_ = false, ended_ = false, running_ = false;
    int32_t speed_ = 69, expectedMs_ = 0, elapsedMs_ = 0;
    std::vector<EraseDriveView> view_;
};

}  // namespace vardo::app
