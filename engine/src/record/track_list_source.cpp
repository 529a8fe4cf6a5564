// The feeder's view of a track list: each entry opens its own kind of source in turn.
#include "image/global_image.h"
#include "record/file_source.h"
#include "record/track_sources.h"

namespace qo::record {

// Each call first closes the previous track's source and resets kind_, so a read never reaches a
// source left over from an earlier track; when several specs share the layout entry, the last one
// wins.
int32_t TrackListSource::openTrack(const LayoutTrack& track) {
    audio_.close();
    file_.reset();
    range_.reset();
    kind_ = Kind::none;
    const TrackSpec* listed = nullptr;
    for (const auto& s : specs_)
        if (s.entry == track.entry) listed = &s;
    if (!listed) return -20;
    if (listed->flags & track_source::audioMask) {
        if (int32_t r = audio_.open(listed->flags & track_source::audioMask, listed->source); r != 1) return r;
        kind_ = Kind::audio;
        return 1;
    }
    if (listed->flags & (track_source::mode1File | track_source::mode2File)) {
        auto bytes = image::openFileSource(listed->source);
        if (!bytes) return -15;
        file_ = std::make_unique<FileSectorSource>(std::move(bytes), false);
        kind_ = Kind::file;
        return file_->openTrack(track);
    }
    if (listed->flags & track_source::discRange) {
        int32_t drive = 0, first = 0, last = 0;
        // A source text that does not parse, or a source built without a range opener, is refused
        // with -20; a null reader from the opener gives -6, and the range reader is then opened at
        // its entry 0.
        if (!parseDiscRange(listed->source, drive, first, last) || !openRange_) return -20;
        range_ = openRange_(drive, first, last, track.mode);
        if (!range_) return -6;
        kind_ = Kind::range;
        return range_->openTrack(0);
    }
    return -20;
}

// Until openTrack has chosen a source, a read returns -20.
int32_t TrackListSource::read(std::span<uint8_t> out, int32_t sectors) {
    switch (kind_) {
    case Kind::audio: return audio_.read(out, sectors);
    case Kind::file: return file_->read(out, sectors);
    case Kind::range: return range_->read(out, sectors);
    case Kind::none: break;
    }
    return -20;
}

}  // namespace qo::record
