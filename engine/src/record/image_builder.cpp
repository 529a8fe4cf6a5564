// Exports that master a tree into a file instead of onto recorders: plain sectors (2048
// bytes, or whole 2336-byte blocks of an XA tree), or a global image of one data track. The
// file appears only when complete.
#include <memory>
#include <vector>

#include "frame/engine.h"
#include "image/global_image.h"
#include "qo_api.h"
#include "record/layout.h"
#include "record/mastering_source.h"
#include "record/ring.h"
#include "vardo/base/streamed_file.h"

using namespace qo;
using namespace qo::record;

namespace {

// The mastering option of a UDF bridge: the program asks for it only for DVD media.
constexpr int32_t kUdfBridge = 0x8;

// The global image's description of a mastered disc: one data track from block 0, on the
// medium the tree was mastered for (a DVD image must not claim to be a CD).
DiscDescription masteredDisc(int32_t flags, int32_t options, int32_t mode, int32_t length) {
    DiscDescription d;
    const bool closed = (flags & op_flag::closeSession) != 0;
    const bool mode2 = mode == track_mode::mode2;
    if (flags & op_flag::discAtOnce) {
        d.discKind = mode2 ? disc_kind::mode2Dao : closed ? disc_kind::mode1Dao : disc_kind::mode1MultiOpen;
    } else if (mode2) {
        d.discKind = closed ? disc_kind::mode2MultiClosed : disc_kind::mode2MultiOpen;
    } else {
        d.discKind = closed ? disc_kind::mode1MultiClosed : disc_kind::mode1MultiOpen;
    }
    d.medium = (options & kUdfBridge) ? medium::dvdR : medium::cdR;
    d.discState = closed ? disc_state::closed : disc_state::appendable;
    d.trackAtOnce = (flags & op_flag::discAtOnce) ? 0 : 1;
    d.trackCount = 1;
    d.usedSectors = length;
    TrackEntry& t = d.tracks[0];
    t.session = 1;
    t.length = length;
    t.mode = mode;
    t.present = true;
    return d;
}

// Where the sectors go: a plain file or the one track of a global image.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool put(std::span<const uint8_t> bytes) = 0;
    virtual bool finish() = 0;
};

class PlainSink final : public Sink {
public:
    bool open(const char* target) { return file_.open(target); }
    bool put(std::span<const uint8_t> bytes) override { return file_.write(bytes); }
    bool finish() override { return file_.commit(); }

private:
    vardo::StreamedFile file_;
};

class GlobalSink final : public Sink {
public:
    bool open(const char* target, const DiscDescription& d) {
        return writer_.create(target) == 1 && writer_.writeDescription(d) == 1 && writer_.beginTrack(d, 0) == 1;
    }
    bool put(std::span<const uint8_t> bytes) override { return writer_.appendSectors(bytes) == 1; }
    bool finish() override { return writer_.finish() == 1; }

private:
    image::GlobalImageWriter writer_;
};

int32_t build(int32_t ctx, int32_t tree, const char* target, int32_t options, const VolumeTexts& texts, int32_t flags,
              bool global) {
    std::shared_ptr<OperationContext> c;
    if (int32_t r = Engine::instance().findContext(ctx, c); r != 1) return r;
    if (c->threadSet()) return -19;
    if (!target || !*target) return -22;
    int32_t imageSectors = 0;
    ReadImageSectorsFn read;
    // Files hold whole blocks: an XA tree's are laid out at 2336 bytes whatever the session.
    const MasteredForm form = masteredForm(options, false);
    if (int32_t r = startMasteredImage(tree, flags, texts, 0, form.xaForm, imageSectors, read); r < 0) return r;
    const int32_t length = masteredTrackLength(imageSectors, options);
    std::shared_ptr<Sink> sink;
    if (global) {
        auto g = std::make_shared<GlobalSink>();
        if (!g->open(target, masteredDisc(flags, options, form.mode, length))) return -22;
        sink = g;
    } else {
        auto p = std::make_shared<PlainSink>();
        if (!p->open(target)) return -22;
        sink = p;
    }
    c->totalSectors = length;
    c->progress[0] = 0;
    auto source = std::make_shared<MasteringSource>(read, tree);
    return c->start([sink, source, length, form](OperationContext& op) {
        LayoutTrack track;
        track.mode = form.mode;
        track.sectorSize = form.sectorSize;
        track.length = length;
        if (int32_t r = source->openTrack(track); r != 1) return r;
        const auto sectorSize = static_cast<size_t>(form.sectorSize);
        std::vector<uint8_t> buffer(size_t(kSectorsPerNode) * sectorSize);
        for (int32_t done = 0; done < length;) {
            // Leaving without finish() removes the partial file.
            if (op.abortNow) return 81;
            const int32_t n = std::min(kSectorsPerNode, length - done);
            auto part = std::span(buffer).first(size_t(n) * sectorSize);
            if (int32_t r = source->read(part, n); r != 1) return r;
            if (!sink->put(part)) return -22;
            done += n;
            op.progress[0] = done;
        }
        return sink->finish() ? 1 : -22;
    });
}

}  // namespace

extern "C" int32_t Qo_BuildImageFile(int32_t ctx, int32_t masteringHandle, const char* targetFile, int32_t masteringOptions,
                                     const char* volumeText1, const char* volumeText2, const char* volumeText3,
                                     const char* volumeText4, int32_t flags) {
    return build(ctx, masteringHandle, targetFile, masteringOptions, {volumeText1, volumeText2, volumeText3, volumeText4},
                 flags, false);
}

extern "C" int32_t Qo_BuildGlobalImage(int32_t ctx, int32_t masteringHandle, const char* targetFile,
                                       int32_t masteringOptions, const char* volumeText1, const char* volumeText2,
                                       const char* volumeText3, const char* volumeText4, int32_t flags) {
    return build(ctx, masteringHandle, targetFile, masteringOptions, {volumeText1, volumeText2, volumeText3, volumeText4},
                 flags, true);
}
