/*
 * Lists a disc's audio tracks of positive length through a fresh engine context, which is freed
 * before returning.
 */
#include "vardo/app/drive_engine.h"
#include "vardo/app/track_list.h"

namespace vardo::app {

namespace {
// Track mode value that counts as audio.
constexpr int32_t kAudioMode = 0;
}

int32_t audioTracksOnDisc(DriveEngine& engine, int32_t engineDrive, std::vector<DiscTrack>& tracks) {
    tracks.clear();
    const int32_t ctx = engine.newContext();
    // A zero context id becomes -1, so a failure always returns a negative value.
    if (ctx <= 0) return ctx < 0 ? ctx : -1;
    DiscFacts disc;
    int32_t r = engine.getDiscInfo(ctx, engineDrive, 0, disc);
    // Any non-negative disc result allows the track walk and becomes 1. A failed track query gives
    // -10 and an empty list, and track numbers are 1-based.
    if (r >= 0) {
        r = 1;
        for (int32_t i = 0; i < disc.trackCount; ++i) {
            TrackFacts t;
            if (engine.getTrackInfo(ctx, i, t) != 1) {
                r = -10;
                tracks.clear();
                break;
            }
            if (t.mode == kAudioMode && t.length > 0) tracks.push_back({i + 1, t.start, t.length, disc.discId});
        }
    }
    engine.freeContext(ctx);
    return r;
}

}  // namespace vardo::app
