/*
 * Turns a disc-at-once layout into track-at-once when the drive's quirk bits say it cannot write
 * that layout, then shortens each track by the run-out the drive will add itself. fallbackReason
 * picks the quirk from the first two tracks' modes; applyBugsFallbacks changes flags and lengths
 * only when it finds one.
 */
#include "record/classes/bugs_fallbacks.h"

#include <algorithm>

namespace qo::record {
namespace {

constexpr int32_t kRunOut = 2;
constexpr int32_t kLongRunOut = 152;
constexpr int32_t kLongFirstRunOut = 77;

enum class Reason { None, AudioFirst, DataFirst, DataThenAudio };

// Only the first two tracks are looked at: audio first, data alone or followed by data, or data
// followed by audio. For audio first, the rawAudio quirk counts only when the disc stays open or a
// further session follows.
Reason fallbackReason(const Layout& l, uint32_t bugs, bool secondSession) {
    const auto& t = l.tracks;
    const bool audioFirst = t.front().mode == 0;
    const bool single = t.size() == 1;
    const bool secondData = !single && t[1].mode != 0;
    const bool multisession = (l.flags & op_flag::keepOpen) || secondSession;
    if (audioFirst) {
        const bool rawAudioFallback = (bugs & bug::rawAudio) && ((l.flags & op_flag::keepOpen) || secondSession);
        return (bugs & bug::audioFirstFallsBack) || rawAudioFallback ? Reason::AudioFirst : Reason::None;
    }
    if ((single || secondData) && ((bugs & bug::dataFirstFallsBack) || ((bugs & bug::multisessionDataFallsBack) && multisession)))
        return Reason::DataFirst;
    if (!single && !secondData && (bugs & bug::dataThenAudioFallsBack)) return Reason::DataThenAudio;
    return Reason::None;
}

}  // namespace

bool applyBugsFallbacks(Layout& layout, uint32_t bugs, bool secondSession) {
    if (layout.tracks.empty()) return false;
    if (!layout.trackAtOnce()) {
        const Reason why = fallbackReason(layout, bugs, secondSession);
        if (why == Reason::None) return false;
        layout.flags = (layout.flags & ~op_flag::discAtOnce) | op_flag::trackAtOnce;
        const bool longInner = (bugs & bug::longRunOut) && (why == Reason::AudioFirst || why == Reason::DataThenAudio);
        const size_t last = layout.tracks.size() - 1;
        for (size_t i = 0; i < layout.tracks.size(); ++i) {
            int32_t cut = kRunOut;
            // Example: a three-track data-then-audio layout with longRunOut and longFirstRunOut
            // cuts 77 blocks from track 0, 152 from track 1 and 2 from the last.
            if (i == 0 && why == Reason::DataThenAudio && (bugs & bug::longFirstRunOut)) cut = kLongFirstRunOut;
            else if (i < last && longInner) cut = kLongRunOut;
            // A track keeps at least one block, so a 2-block track cut by 152 keeps 1.
            layout.tracks[i].length = std::max(1, layout.tracks[i].length - cut);
        }
        return true;
    }
    // An audio track of a layout that is track-at-once already keeps its length: the
    // emulated and real discs such layouts come from hold no run-out inside the track, and
    // cutting it would lose audio.
    return false;
}

}  // namespace qo::record
