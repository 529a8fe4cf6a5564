// Exports that lay out a list of tracks (audio files, data files, ranges of other discs) on
// the first recorder's disc and write it to every recorder.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "disc/engine_port.h"
#include "qo_api.h"
#include "record/classes/bugs_fallbacks.h"
#include "record/start_writing.h"
#include "record/track_layout.h"
#include "record/track_sources.h"

using namespace qo;
using namespace qo::record;

namespace {

// Blocks a data file's track keeps free on a drive that writes it track-at-once (run-out).
constexpr int32_t kDataFileReserve = 2;
// A caller flag bit that makes unreadable audio blocks of disc ranges come back as zeros instead
// of an error; Qo_WriteTracks hands it to the range opener.
constexpr int32_t kZerosForBadAudio = 0x200;

// A catalog record is 13 digits; anything else is refused rather than written as an MCN.
int32_t takeCatalog(const uint8_t* catalog, DiscDescription& disc) {
    disc.catalog.fill(0);
    // A null pointer or a first byte of 0 means no catalog. Otherwise all 13 bytes must be digits,
    // and no terminator is read.
    if (!catalog || catalog[0] == 0) return 1;
    for (int i = 0; i < 13; ++i)
        if (catalog[i] < '0' || catalog[i] > '9') return -20;
    std::memcpy(disc.catalog.data(), catalog, 13);
    return 1;
}

int32_t beginTracks(int32_t ctx, int32_t count, const int32_t* drives, int32_t speed, int32_t flags,
                    const uint8_t* catalog) {
    WriteStart s;
    if (int32_t r = checkWriteStart(ctx, count, drives, s); r != 1) return r;
    const DriveEntry& first = s.drives.front().entry();
    DiscDescription& disc = s.ctx->disc;
    if ((first.bugs & bug::noDdcd) && (disc.medium == medium::ddcdR || disc.medium == medium::ddcdRw)) return -28;
    // A raw-writing drive cannot leave a disc-at-once session open for another.
    const bool rawKeptOpen = (first.bugs & bug::rawAudio) && (flags & op_flag::keepOpen);
    // Track-at-once replaces disc-at-once for these drives and when the caller picked neither
    // mode. For example, discAtOnce with keepOpen on a rawAudio drive leaves only trackAtOnce set.
    if ((first.bugs & bug::audioFirstFallsBack) || rawKeptOpen || !(flags & (op_flag::trackAtOnce | op_flag::discAtOnce)))
        flags = (flags & ~op_flag::discAtOnce) | op_flag::trackAtOnce;
    // The list is begun on a copy so that a failing beginTrackList or a bad catalog leaves the
    // context's disc as it was.
    DiscDescription laid = disc;
    if (int32_t r = beginTrackList(laid, (flags & op_flag::verify) != 0); r != 1) return r;
    if (int32_t r = takeCatalog(catalog, laid); r != 1) return r;
    disc = std::move(laid);
    auto& p = s.ctx->params;
    // Qo_AddTrack and Qo_WriteTracks check and use the recorders and flags stored here, and file
    // names and source flags start empty for the new list.
    p.targetDrives.assign(drives, drives + count);
    p.speed = speed;
    p.flags = flags | op_flag::sourceTrackList;
    p.fileNames.clear();
    p.trackSourceFlags.fill(0);
    return 1;
}

// Length and mode of one added track, or the reason it cannot be one.
int32_t measureTrack(OperationContext& ctx, const std::string& source, int32_t trackFlags, int32_t freeSectors,
                     int32_t& mode, int32_t& length) {
    if (trackFlags & track_source::liveAudio) {
        mode = track_mode::audio;
        // If free space is below the reserve, the track still gets the shortest audio length.
        length = std::max(freeSectors - kLiveAudioReserve, kShortestAudioTrack);
        return 1;
    }
    if (trackFlags & track_source::audioMask) {
        int32_t sectors = 0;
        const int32_t kind = AudioFile::identify(source, sectors);
        // Only identify's kinds 3 to 7 are accepted; its -2002 is reported as -15 and -28 passes
        // through.
        if (kind == -28) return -28;
        if (kind == -2002) return -15;
        if (kind < 3 || kind > 7) return -20;
        mode = track_mode::audio;
        length = std::max(sectors, kShortestAudioTrack);
        return 1;
    }
    if (trackFlags & (track_source::mode1File | track_source::mode2File)) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(source, ec);
        if (ec) return -15;
        mode = (trackFlags & track_source::mode1File) ? track_mode::mode1 : track_mode::mode2;
        // Only whole sectors count: trailing bytes of a partial sector are dropped, and a file
        // shorter than one sector gives 0 and -20.
        length = static_cast<int32_t>(std::min<uintmax_t>(size / uintmax_t(sectorSizeOf(mode)), 0x7FFFFFFF));
        return length > 0 ? 1 : -20;
    }
    if (trackFlags & track_source::discRange) return measureDiscRange(source, ctx, mode, length);
    // The flag tests run in this order, so live audio wins over any other source bit set with it.
    return -20;
}

}  // namespace

extern "C" int32_t Qo_BeginTracks(int32_t ctx, int32_t count, const int32_t* drives, int32_t speed, int32_t flags) {
    return beginTracks(ctx, count, drives, speed, flags, nullptr);
}

extern "C" int32_t Qo_BeginTracksCatalog(int32_t ctx, int32_t count, const int32_t* drives, int32_t speed,
                                         int32_t flags, const uint8_t* catalog) {
    return beginTracks(ctx, count, drives, speed, flags, catalog);
}

extern "C" int32_t Qo_AddTrack(int32_t ctx, const char* source, int32_t trackFlags, int32_t pregap, const char* isrc) {
    std::shared_ptr<OperationContext> c;
    if (int32_t r = Engine::instance().findContext(ctx, c); r != 1) return r;
    auto& p = c->params;
    // Tracks can be added only after Qo_BeginTracks set up the list, and not once the context's
    // thread is set (-19).
    if (!(p.flags & op_flag::sourceTrackList) || p.targetDrives.empty()) return -2;
    if (c->threadSet()) return -19;
    DiscDescription& disc = c->disc;
    const int entry = nextTrackEntry(disc);
    if (entry < 0) return entry;
    const std::string isrcText = isrc ? isrc : "";
    if (!isrcText.empty() && !validIsrc(isrcText)) return -20;
    // Live audio gets a fixed name, since measureTrack does not look at it on that path.
    std::string name = (trackFlags & track_source::liveAudio) ? "bogus.tpo" : (source ? source : "");
    // A disc range without text is a bad range, not a file that cannot be opened.
    if (name.empty() && !(trackFlags & track_source::discRange)) return -15;
    int32_t mode = 0, length = 0;
    if (int32_t r = measureTrack(*c, name, trackFlags, disc.freeSectors, mode, length); r != 1) return r;
    bool tao = (p.flags & op_flag::discAtOnce) == 0;
    int32_t gap = pregap;
    if ((trackFlags & (track_source::mode1File | track_source::mode2File)) && p.targetDrives.front() >= 0) {
        auto ref = Engine::instance().drive(p.targetDrives.front());
        // Such a drive writes data files only track-at-once, with their run-out in the track.
        if (ref && (ref->entry().bugs & bug::rawAudio)) {
            // This switches the whole list to track-at-once, and the track's gap grows by
            // kDataFileReserve, so a pregap of 150 becomes 152.
            p.flags = (p.flags & ~op_flag::discAtOnce) | op_flag::trackAtOnce;
            tao = true;
            gap += kDataFileReserve;
        }
    }
    try {
        // The name is stored before anything else changes, so a failed allocation returns -5 with
        // the disc untouched. Qo_WriteTracks pairs the k-th name with the k-th pending entry.
        p.fileNames.push_back(name);
    } catch (const std::bad_alloc&) {
        return -5;
    }
    p.trackSourceFlags[size_t(entry)] = trackFlags;
    appendTrack(disc, tao, mode, length, gap, isrcText, trackFlags);
    return 1;
}

extern "C" int32_t Qo_SetPregaps(int32_t ctx, int32_t count, const int32_t* pregaps) {
    std::shared_ptr<OperationContext> c;
    if (int32_t r = Engine::instance().findContext(ctx, c); r != 1) return r;
    if (c->threadSet()) return -19;
    DiscDescription& disc = c->disc;
    // Only entries before the last can get a pregap here; with 3 tracks, count may be 0 to 2. Each
    // call re-places the tracks, track-at-once unless the list is disc-at-once.
    if (count < 0 || count >= disc.trackCount || (count > 0 && !pregaps)) return -14;
    for (int i = 0; i < count; ++i) disc.pregaps[size_t(i)] = pregaps[i];
    placeTracks(disc, (c->params.flags & op_flag::discAtOnce) == 0);
    return 1;
}

extern "C" int32_t Qo_WriteTracks(int32_t ctx, int32_t bufferCount) {
    std::shared_ptr<OperationContext> c;
    if (int32_t r = Engine::instance().findContext(ctx, c); r != 1) return r;
    auto& p = c->params;
    if (!(p.flags & op_flag::sourceTrackList) || p.targetDrives.empty()) return -2;
    WriteStart s;
    if (int32_t r = checkWriteStart(ctx, int32_t(p.targetDrives.size()), p.targetDrives.data(), s); r != 1) return r;
    DiscDescription& disc = c->disc;
    int firstEntry = -1;
    // The added tracks are the pending entries from the first pending one on; if there is none,
    // the result is -20.
    for (int i = 0; i < disc.trackCount && firstEntry < 0; ++i)
        if (disc.tracks[size_t(i)].state == kTrackPending) firstEntry = i;
    if (firstEntry < 0) return -20;
    std::vector<TrackSpec> specs;
    for (size_t k = 0; k < p.fileNames.size(); ++k) {
        const int entry = firstEntry + int(k);
        // For example, with entries 0 and 1 already on the disc and three names, the specs are for
        // entries 2, 3 and 4.
        specs.push_back({entry, p.trackSourceFlags[size_t(entry)], p.fileNames[k]});
    }
    Layout layout = trackListLayout(disc, p.flags);
    // A further session stays possible when the flags allow it or the session is not to be closed.
    layout.nextSessionAllowed = nextSessionAllowedByFlags(p.flags) || !(p.flags & op_flag::closeSession);
    auto source =
        std::make_shared<TrackListSource>(std::move(specs), discRangeOpener(*c, (p.flags & kZerosForBadAudio) != 0));
    return startWriting(s, std::move(layout), p.speed, bufferCount, std::move(source));
}
