// Blocks of a source disc for the feeder: a whole disc copied on the fly, or a range of
// blocks that a track list takes from a disc in another drive.
#include "record/track_sources.h"

#include <algorithm>
#include <charconv>

#include "disc/analysis.h"
#include "disc/engine_port.h"
#include "record/track_layout.h"

namespace qo::record {

int32_t DiscReader::openTrack(int index) {
    if (index < 0 || index >= disc_.trackCount || index >= kMaxTrackEntries) return -14;
    if (int32_t r = reader_.open(index, kMaximumSpeed); r != 1) return r;
    track_ = index;
    next_ = disc_.tracks[size_t(index)].start;
    closed_ = false;
    return 1;
}

int32_t DiscReader::read(std::span<uint8_t> out, int32_t sectors) {
    if (track_ < 0) return -20;
    const TrackEntry& t = disc_.tracks[size_t(track_)];
    const auto size = static_cast<size_t>(sectorSizeOf(t.mode));
    if (size == 0 || sectors < 0 || out.size() < size * size_t(sectors)) return -20;
    // The feeder never asks past the track; what lies past it is not the track's to give.
    const int32_t inTrack = std::clamp(t.end() - next_, 0, sectors);
    const int32_t body = std::clamp(t.end() - 2 - next_, 0, inTrack);
    if (body > 0) {
        auto batch = out.first(size * size_t(body));
        if (int32_t r = reader_.read(track_, next_, body, batch); r != 1) {
            if (port_->aborted()) return 81;
            if (!(zeros_ && t.mode == track_mode::audio)) return r;
            std::fill(batch.begin(), batch.end(), 0);
        }
    }
    next_ += body;
    if (int32_t r = readTail(out.subspan(size * size_t(body)), inTrack - body, size); r != 1) return r;
    std::fill(out.begin() + std::ptrdiff_t(size * size_t(inTrack)), out.begin() + std::ptrdiff_t(size * size_t(sectors)), 0);
    if (next_ >= t.end() && !closed_) {
        // The drive goes back to 2048-byte blocks for whoever reads it next; its answer does
        // not change what was read.
        closed_ = true;
        reader_.close(track_, kMaximumSpeed);
    }
    return 1;
}

// The run-out of a track-at-once track may not read back; it goes as zeros.
int32_t DiscReader::readTail(std::span<uint8_t> out, int32_t sectors, size_t size) {
    for (int32_t k = 0; k < sectors; ++k, ++next_) {
        auto one = out.subspan(size * size_t(k), size);
        if (reader_.read(track_, next_, 1, one) != 1) {
            if (port_->aborted()) return 81;
            std::fill(one.begin(), one.end(), 0);
        }
    }
    return 1;
}

bool parseDiscRange(const std::string& text, int32_t& drive, int32_t& first, int32_t& last) {
    // Three decimal numbers, each followed by a comma, and nothing else; a number too large
    // for 32 bits is refused rather than wrapped.
    int32_t values[3] = {};
    const char* p = text.data();
    const char* const end = p + text.size();
    for (int32_t& v : values) {
        auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc() || next == end || *next != ',') return false;
        p = next + 1;
    }
    if (p != end) return false;
    drive = values[0];
    first = values[1];
    last = values[2];
    return drive >= 0 && first >= 0 && last >= first;
}

namespace {

// The analysed track of `disc` that holds block `lba`, or -1.
int trackHolding(const DiscDescription& disc, int32_t lba) {
    for (int i = 0; i < disc.trackCount && i < kMaxTrackEntries; ++i) {
        const TrackEntry& t = disc.tracks[size_t(i)];
        if (!t.blank() && t.length > 0 && lba >= t.start && lba < t.end()) return i;
    }
    return -1;
}

bool isRecorder(const OperationContext& ctx, int32_t drive) {
    return std::find(ctx.params.targetDrives.begin(), ctx.params.targetDrives.end(), drive) !=
           ctx.params.targetDrives.end();
}

}  // namespace

int32_t measureDiscRange(const std::string& text, OperationContext& ctx, int32_t& mode, int32_t& length) {
    int32_t drive = 0, first = 0, last = 0;
    if (!parseDiscRange(text, drive, first, last)) return -20;
    if (int32_t r = Engine::instance().checkDrive(drive); r != 1) return r;
    auto ref = Engine::instance().drive(drive);
    // A recorder of this list holds the blank being written, not a source.
    if (!ref || ref->entry().isAdapter || !ref->entry().has(kCapReadCd) || isRecorder(ctx, drive)) return -6;
    ExecutorPort port(*ref, &ctx);
    DiscDescription source;
    if (int32_t r = analyseDisc(port, traitsOf(ref->entry()), 0, source); r != 1) return r;
    const int from = trackHolding(source, first), to = trackHolding(source, last);
    if (from < 0 || to < 0) return -20;
    const int32_t m = source.tracks[size_t(from)].mode;
    // Audio runs on across track boundaries; data blocks of two tracks are no one track.
    for (int i = from; i <= to; ++i)
        if (source.tracks[size_t(i)].mode != m || (i != from && m != track_mode::audio)) return -20;
    if (sectorSizeOf(m) == 0) return -20;
    mode = m;
    length = std::max(last - first + 1, kShortestAudioTrack);
    return 1;
}

RangeOpener discRangeOpener(OperationContext& ctx, bool zerosForBadAudio) {
    OperationContext* c = &ctx;
    return [c, zerosForBadAudio](int32_t drive, int32_t first, int32_t last,
                                 int32_t mode) -> std::unique_ptr<DiscReader> {
        auto ref = Engine::instance().drive(drive);
        if (!ref || ref->entry().isAdapter || sectorSizeOf(mode) == 0) return nullptr;
        // The range is read as one track of its own; what lies past it is not read.
        DiscDescription range;
        range.trackCount = 1;
        range.tracks[0].mode = mode;
        range.tracks[0].start = first;
        range.tracks[0].length = last - first + 1;
        range.tracks[0].present = true;
        return std::make_unique<DiscReader>(std::make_unique<ExecutorPort>(*ref, c), traitsOf(ref->entry()),
                                            std::move(range), zerosForBadAudio);
    };
}

}  // namespace qo::record
