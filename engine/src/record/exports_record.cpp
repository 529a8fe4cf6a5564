// Exports that write images to recorders: checks in the caller's thread, then one pass on
// the context's operation thread.
#include <memory>
#include <string>
#include <vector>

#include "commands/builders.h"
#include "disc/engine_port.h"
#include "image/global_image.h"
#include "qo_api.h"
#include "forwarding.h"
#include "record/file_source.h"
#include "record/mastering_source.h"
#include "record/mmc_recorder.h"
#include "record/pass.h"
#include "record/ring.h"

using namespace qo;
using namespace qo::record;

namespace {

struct Start {
    std::shared_ptr<OperationContext> ctx;
    std::vector<DriveRef> drives;
};

int32_t checkStart(int32_t ctx, int32_t count, const int32_t* drives, Start& out) {
    auto& engine = Engine::instance();
    if (int32_t r = engine.findContext(ctx, out.ctx); r != 1) return r;
    if (count < 1 || count > kMaxRecorders || !drives) return -6;
    for (int32_t i = 0; i < count; ++i) {
        if (int32_t r = engine.checkDrive(drives[i]); r != 1) return r;
        if (drives[i] >= kMaxDriveSlots) return -6;
        auto ref = engine.drive(drives[i]);
        if (!ref || ref->entry().isAdapter) return -6;
        out.drives.push_back(*ref);
    }
    if (out.ctx->threadSet()) return -19;
    return 1;
}

RecorderTraits recorderTraits(const DriveEntry& e) {
    return {e.driveClass, e.bugs, e.flags, e.busType == 1};
}

void markEntries(DiscDescription& disc, const Layout& layout, int32_t state) {
    for (const auto& t : layout.tracks)
        if (t.entry >= 0 && t.entry < kMaxTrackEntries) disc.tracks[size_t(t.entry)].state = state;
}

int32_t startWriting(Start& s, Layout layout, int32_t speed, int32_t bufferCount,
                     std::shared_ptr<SectorSource> source) {
    auto ctx = s.ctx;
    for (const auto& d : s.drives) {
        ctx->driveStatus[size_t(d.index)] = 21;
        ctx->progress[size_t(d.index)] = 0;
    }
    int64_t total = 0;
    for (const auto& t : layout.tracks) total += t.length;
    ctx->totalSectors = static_cast<int32_t>(total);
    markEntries(ctx->disc, layout, kTrackPending);
    return ctx->start(
        [drives = s.drives, layout, speed, bufferCount, source](OperationContext& c) {
            std::vector<std::unique_ptr<ExecutorPort>> ports;
            std::vector<std::unique_ptr<MmcRecorder>> recorders;
            std::vector<Recorder*> active;
            for (const auto& d : drives) {
                c.driveStatus[size_t(d.index)] = kStatusNeverStarted;
                ports.push_back(std::make_unique<ExecutorPort>(d, &c));
                ports.back()->send(setCdSpeed(speed), {});
                recorders.push_back(std::make_unique<MmcRecorder>(*ports.back(), d.index, recorderTraits(d.entry())));
                active.push_back(recorders.back().get());
            }
            PassReport report;
            report.driveStatus = c.driveStatus;
            report.progress = c.progress;
            report.abortNow = &c.abortNow;
            report.abortAfterTrack = &c.abortAfterTrack;
            report.mismatch = [&c](int32_t drive, int32_t address) {
                SenseRecord sense{};
                for (int k = 0; k < 4; ++k) sense[size_t(k)] = static_cast<uint8_t>(uint32_t(address) >> (24 - 8 * k));
                c.keepError(drive, {}, &sense);
            };
            const int32_t r = runPass(layout, *source, active, bufferCount, report);
            markEntries(c.disc, layout, 4);
            return r;
        },
        true);
}

bool nextSessionAllowed(int32_t flags) {
    if (flags & (op_flag::leaveDiscOpen | op_flag::keepOpen)) return true;
    return false;
}

}  // namespace

extern "C" int32_t Qo_WriteImageFile(int32_t ctx, int32_t count, const int32_t* drives, int32_t speed, int32_t flags,
                                     int32_t bufferCount, const char* imageFile) {
    Start s;
    if (int32_t r = checkStart(ctx, count, drives, s); r != 1) return r;
    if (!imageFile) return -15;
    // Raw 2352-byte Mode 2 images need raw writing, which this path does not do yet.
    if (flags & op_flag::rawImage) return -14;
    auto bytes = image::openFileSource(imageFile);
    if (!bytes) return -15;
    LayoutTrack t;
    t.mode = (flags & op_flag::mode2Image) ? 2 : 1;
    t.sectorSize = sectorSizeOf(t.mode);
    t.length = static_cast<int32_t>(std::min<uint64_t>(bytes->size() / uint64_t(t.sectorSize), 0x7FFFFFFF));
    t.pregap = 150;
    if (t.length == 0) return -20;
    Layout layout;
    layout.flags = flags | op_flag::sourcePlainImage;
    if (!(flags & (op_flag::trackAtOnce | op_flag::discAtOnce))) layout.flags |= op_flag::trackAtOnce;
    layout.nextSessionAllowed = nextSessionAllowed(flags);
    layout.tracks.push_back(t);
    return startWriting(s, std::move(layout), speed, bufferCount,
                        std::make_shared<FileSectorSource>(std::move(bytes), false));
}

extern "C" int32_t Qo_WriteImage(int32_t ctx, int32_t count, const int32_t* drives, int32_t speed, int32_t flags,
                                 int32_t bufferCount, const char* imageFile) {
    Start s;
    if (int32_t r = checkStart(ctx, count, drives, s); r != 1) return r;
    if (!imageFile) return -15;
    DiscDescription desc;
    if (auto r = image::readImageInfo(imageFile, desc); !r.ok()) return r.code;
    auto bytes = image::openFileSource(imageFile);
    if (!bytes) return -15;
    Layout layout;
    layout.flags = flags | op_flag::sourceGlobalImage | (desc.trackAtOnce ? op_flag::trackAtOnce : op_flag::discAtOnce);
    if (desc.trackAtOnce) layout.flags &= ~op_flag::discAtOnce;
    for (int i = 0; i < desc.trackCount && i < kMaxTrackEntries; ++i) {
        const TrackEntry& e = desc.tracks[size_t(i)];
        if (e.blank() || sectorSizeOf(e.mode) == 0 || e.length <= 0) continue;
        LayoutTrack t;
        t.entry = i;
        t.number = i + 1;
        if (t.number > 99) return -20;
        t.mode = e.mode;
        t.sectorSize = sectorSizeOf(e.mode);
        t.start = e.start;
        t.length = e.length;
        t.pregap = i == 0 ? 150 : desc.pregaps[size_t(i)];
        layout.tracks.push_back(t);
    }
    if (layout.tracks.empty()) return -20;
    const bool laterBlank = desc.trackCount > 0 && desc.tracks[size_t(desc.trackCount - 1)].blank();
    layout.nextSessionAllowed = nextSessionAllowed(flags) || (!(flags & op_flag::closeSession) && laterBlank);
    s.ctx->disc = desc;
    return startWriting(s, std::move(layout), speed, bufferCount,
                        std::make_shared<FileSectorSource>(std::move(bytes), true));
}

extern "C" int32_t Qo_WriteMastered(int32_t ctx, int32_t count, const int32_t* drives, int32_t speed, int32_t flags,
                                    int32_t bufferCount, int32_t masteringHandle, int32_t masteringOptions,
                                    const char* volumeText1, const char* volumeText2, const char* volumeText3,
                                    const char* volumeText4) {
    Start s;
    if (int32_t r = checkStart(ctx, count, drives, s); r != 1) return r;
    using Restart = int32_t (*)(int32_t, const char*, const char*, const char*, const char*, int32_t*);
    using LayoutFn = int32_t (*)(int32_t, const char*, const char*, const char*, const char*, int32_t, int32_t, int32_t*);
    using ReadFn = int32_t (*)(int32_t, int32_t, void*, int32_t*);
    auto restart = reinterpret_cast<Restart>(companionFunction(1040));
    auto layoutImage = reinterpret_cast<LayoutFn>(companionFunction(1050));
    auto readSectors = reinterpret_cast<ReadFn>(companionFunction(1060));
    if (!restart || !layoutImage || !readSectors) return -28;
    Layout layout;
    layout.flags = static_cast<int32_t>(static_cast<uint32_t>(flags) | op_flag::sourceMastering);
    if (!(flags & (op_flag::trackAtOnce | op_flag::discAtOnce))) layout.flags |= op_flag::trackAtOnce;
    layout.nextSessionAllowed = nextSessionAllowed(flags);
    const DiscDescription& disc = s.ctx->disc;
    const int32_t start = disc.discState == disc_state::appendable ? disc.nextWritable : 0;
    auto text = [](const char* t) { return t ? t : ""; };
    int32_t imageSectors = 0;
    const int32_t r = (flags & 0x100)
        ? restart(masteringHandle, text(volumeText1), text(volumeText2), text(volumeText3), text(volumeText4), &imageSectors)
        : layoutImage(masteringHandle, text(volumeText1), text(volumeText2), text(volumeText3), text(volumeText4), start,
                      layout.nextSessionAllowed ? 1 : 0, &imageSectors);
    if (r < 0) return r;
    LayoutTrack t;
    t.mode = 1;
    t.sectorSize = 2048;
    t.start = start;
    t.pregap = 150;
    t.length = masteredTrackLength(imageSectors, masteringOptions);
    layout.tracks.push_back(t);
    return startWriting(s, std::move(layout), speed, bufferCount,
                        std::make_shared<MasteringSource>(readSectors, masteringHandle));
}
