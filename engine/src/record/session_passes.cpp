/*
 * Turns a disc description into one layout per session to record, then adapts the layouts.
 * CD-Extra discs switch to track-at-once by drive class, with tracks shortened by a run-out. Each
 * layout then gets the drive's bug fallbacks. Only the first layout carries the catalog and
 * CD-TEXT.
 */
#include "record/session_passes.h"

#include <algorithm>
#include <cstring>

#include "record/classes/bugs_fallbacks.h"
#include "record/start_writing.h"

namespace qo::record {
namespace {

// These are blocks cut from each converted track's length.
constexpr int32_t kRunOut = 2;
constexpr int32_t kLongRunOut = 152;

enum class CdExtraRule { AsDescribed, AllTrackAtOnce, DataTrackAtOnceLong, LaterSessionsTrackAtOnce };

CdExtraRule cdExtraRule(int32_t cls) {
    if (cls == 1060 || (cls >= 2101 && cls <= 2104) || cls == 2130) return CdExtraRule::AllTrackAtOnce;
    if (cls == 2701) return CdExtraRule::DataTrackAtOnceLong;
    if (cls == 2100) return CdExtraRule::LaterSessionsTrackAtOnce;
    return CdExtraRule::AsDescribed;
}

void toTrackAtOnce(Layout& l, bool dataOnly, int32_t cut) {
    l.flags = (l.flags & ~op_flag::discAtOnce) | op_flag::trackAtOnce;
    for (auto& t : l.tracks)
        if (!dataOnly || t.mode != 0) t.length = std::max(1, t.length - cut);
}

}  // namespace

int32_t sessionLayouts(const DiscDescription& disc, int32_t flags, std::vector<Layout>& out) {
    // A blank last entry means the disc leaves room for a later session.
    const bool laterBlank = disc.trackCount > 0 && disc.tracks[size_t(disc.trackCount - 1)].blank();
    for (int i = 0; i < disc.trackCount && i < kMaxTrackEntries; ++i) {
        const TrackEntry& e = disc.tracks[size_t(i)];
        if (e.blank() || sectorSizeOf(e.mode) == 0 || e.length <= 0) continue;
        // More than 99 entries up to a recordable one fail with -20.
        if (i + 1 > 99) return -20;
        // A new layout starts whenever the entry's session differs from that of the last track
        // added.
        if (out.empty() || e.session != disc.tracks[size_t(out.back().tracks.back().entry)].session) {
            out.emplace_back();
            out.back().flags = flags;
        }
        out.back().tracks.push_back(layoutTrackOf(disc, i));
    }
    if (out.empty()) return -20;
    for (size_t p = 0; p < out.size(); ++p) {
        const bool last = p + 1 == out.size();
        // Every layout but the last allows a next session. The last allows one when the flags say
        // so, or when a blank entry follows and the session is not to be closed.
        out[p].nextSessionAllowed =
            !last || nextSessionAllowedByFlags(flags) || (!(flags & op_flag::closeSession) && laterBlank);
    }
    out.front().catalog.assign(disc.catalog.data(), strnlen(disc.catalog.data(), disc.catalog.size()));
    out.front().cdText = disc.cdText;
    return 1;
}

void adjustCdExtra(std::vector<Layout>& passes, int32_t discKind, int32_t driveClass) {
    if (discKind != disc_kind::cdExtra) return;
    const CdExtraRule rule = cdExtraRule(driveClass);
    for (size_t p = 0; p < passes.size(); ++p) {
        switch (rule) {
        case CdExtraRule::AllTrackAtOnce: toTrackAtOnce(passes[p], false, kRunOut); break;
        case CdExtraRule::DataTrackAtOnceLong: toTrackAtOnce(passes[p], true, kLongRunOut); break;
        case CdExtraRule::LaterSessionsTrackAtOnce:
            // Under this rule the first session stays as described.
            if (p > 0) toTrackAtOnce(passes[p], false, kRunOut);
            break;
        case CdExtraRule::AsDescribed: break;
        }
    }
}

int32_t discPasses(const DiscDescription& disc, int32_t flags, int32_t driveClass, uint32_t bugs,
                   std::vector<Layout>& out) {
    if (int32_t r = sessionLayouts(disc, flags, out); r != 1) return r;
    adjustCdExtra(out, disc.discKind, driveClass);
    // The third argument tells each layout whether another pass follows it.
    for (size_t p = 0; p < out.size(); ++p) applyBugsFallbacks(out[p], bugs, p + 1 < out.size());
    return 1;
}

}  // namespace qo::record
