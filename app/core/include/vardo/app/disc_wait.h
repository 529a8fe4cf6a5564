// The runner's disc prompt (AskForDisc) without its window: every 3 s the drive is tested;
// one that stays not ready for more than 10 s gets its tray opened and the count starts
// again; a ready drive's disc is described, and a disc of the wanted kind ends the wait
// while any other is ejected.
#pragma once
#include <cstdint>

namespace vardo::app {

class DriveEngine;
struct DiscFacts;
struct DriveRecord;

inline constexpr int32_t kDiscPingMs = 3000;

enum class DiscWanted : int32_t { Blank = 1, Written = 2, BlankOrAppendable = 3 };
// Whether a disc kind is one the prompt waits for.
bool discIsWanted(int32_t discKind, DiscWanted wanted);

class DiscWait {
public:
    DiscWait(DriveEngine& engine, int32_t ctx, const DriveRecord& drive, DiscWanted wanted);
    // One ping; true once the wanted disc is in.
    bool ping();
    int32_t lastDiscKind() const { return lastKind_; }

private:
    DriveEngine& engine_;
    int32_t ctx_;
    const DriveRecord& drive_;
    DiscWanted wanted_;
    int32_t notReadyMs_ = 0;
    int32_t lastKind_ = 0;
};

}  // namespace vardo::app
