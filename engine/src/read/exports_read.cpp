// Exports of reading: tracks opened and read in the caller's thread, and the extraction
// operations started on the context's worker thread.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "disc/engine_port.h"
#include "forwarding.h"
#include "qo_api.h"
#include "read/extraction.h"
#include "read/session_import.h"
#include "read/track_reader.h"

using namespace qo;

namespace {

// Runs body on the calling thread against a TrackReader for this context and drive; a failure from
// prepareDiscCall is returned unchanged.
template <typename Body>
int32_t withReader(int32_t ctx, int32_t drive, Body&& body) {
    DiscCall call;
    if (int32_t r = prepareDiscCall(ctx, drive, call); r != 1) return r;
    ExecutorPort port(*call.drive, call.ctx.get());
    DriveTraits traits = traitsOf(call.drive->entry());
    // The reader takes its track layout from the context's current disc description.
    TrackReader reader(port, traits, call.ctx->disc);
    return body(reader);
}

// Starts `work` on the context's thread with the drive's port and progress slots.
template <typename Work>
int32_t startReading(DiscCall& call, int32_t drive, Work work) {
    // The progress counters and this drive's status are reset on the calling thread before the
    // worker is started.
    auto ctx = call.ctx;
    ctx->progress[0] = 0;
    ctx->totalSectors = 0;
    ctx->driveStatus[static_cast<size_t>(drive)] = kStatusRunning;
    // The closure holds the shared context, a copy of the drive reference object and the work. The
    // port and traits are rebuilt inside the worker around the OperationContext it is given.
    return ctx->start([ctx, ref = *call.drive, drive, work = std::move(work)](OperationContext& c) mutable {
        ExecutorPort port(ref, &c);
        DriveTraits traits = traitsOf(ref.entry());
        ReadProgress progress;
        progress.driveStatus = &c.driveStatus[static_cast<size_t>(drive)];
        progress.blocksDone = &c.progress[0];
        progress.total = &c.totalSectors;
        // Abort is read from abortNow at every check, so setting it from another thread stops a
        // read loop at its next batch.
        progress.abortRequested = [&c] { return c.abortNow.load(); };
        return work(port, traits, c, progress);
    });
}

Mp3Encoder audioLibraryEncoder() {
    Mp3Encoder e;
    // The three pointers are fetched by number; ripAudio tests encoder.present() before using them
    // and fails with -28 otherwise.
    e.open = reinterpret_cast<decltype(e.open)>(companionFunction(2050));
    e.encode = reinterpret_cast<decltype(e.encode)>(companionFunction(2060));
    e.close = reinterpret_cast<decltype(e.close)>(companionFunction(2070));
    return e;
}

}  // namespace

extern "C" int32_t Qo_OpenTrack(int32_t ctx, int32_t drive, int32_t track, int32_t speed) {
    return withReader(ctx, drive, [&](TrackReader& r) { return r.open(track, speed); });
}

extern "C" int32_t Qo_CloseTrack(int32_t ctx, int32_t drive, int32_t track, int32_t speed) {
    return withReader(ctx, drive, [&](TrackReader& r) { return r.close(track, speed); });
}

// The caller's buffer holds `count` sectors of the track's size, as the interface says.
extern "C" int32_t Qo_ReadSectors(int32_t ctx, int32_t drive, int32_t track, int32_t lba, int32_t count, void* buffer) {
    return withReader(ctx, drive, [&](TrackReader& r) {
        const int32_t size = r.sectorSize(track);
        if (size == 0) return -20;
        // The track's size is checked first, so an unknown track gives -20 before buffer and count
        // are examined; 16 sectors of 2048 bytes form a 32768-byte span.
        if (!buffer || count < 0 || count > 0xFFFF) return -3;
        return r.read(track, lba, count, std::span(static_cast<uint8_t*>(buffer), size_t(count) * size_t(size)));
    });
}

extern "C" int32_t Qo_ReadRawSectors(int32_t ctx, int32_t drive, int32_t track, int32_t lba, int32_t count, void* buffer) {
    return withReader(ctx, drive, [&](TrackReader& r) {
        const int32_t size = r.rawSectorSize(track);
        // Raw reads use the raw sector size, and a zero size gives -14 rather than -20.
        if (size == 0) return -14;
        if (!buffer || count < 0 || count > 0xFFFF) return -3;
        return r.readRaw(track, lba, count, std::span(static_cast<uint8_t*>(buffer), size_t(count) * size_t(size)));
    });
}

extern "C" int32_t Qo_ReadDiscToImageEx(int32_t ctx, int32_t drive, const char* imageFile, int32_t readOption, int32_t flags) {
    DiscCall call;
    if (int32_t r = prepareDiscCall(ctx, drive, call); r != 1) return r;
    // The writer is shared so the worker keeps it alive after this call returns; the file is
    // created on the calling thread, so a bad path fails with -22 before any worker starts.
    auto writer = std::make_shared<image::GlobalImageWriter>();
    if (!imageFile || writer->create(imageFile) != 1) return -22;
    return startReading(call, drive, [writer, readOption, flags](CommandPort& port, DriveTraits& traits, OperationContext& c,
                                                                 const ReadProgress& progress) {
        return readDiscToImage(port, traits, c.disc, *writer, readOption, flags, progress);
    });
}

extern "C" int32_t Qo_ReadDiscToImage(int32_t ctx, int32_t drive, const char* imageFile, int32_t flags) {
    // Same operation as the Ex form, at maximum speed.
    return Qo_ReadDiscToImageEx(ctx, drive, imageFile, kMaximumSpeed, flags);
}

extern "C" int32_t Qo_ExtractTrack(int32_t ctx, int32_t drive, int32_t startLba, int32_t count, int32_t readOption,
                                   const char* targetFile, int32_t flags) {
    (void)flags;
    DiscCall call;
    if (int32_t r = prepareDiscCall(ctx, drive, call); r != 1) return r;
    // trackContaining falls back to the last non-blank track, so this check rejects only a disc
    // with no such track.
    if (count <= 0 || trackContaining(call.ctx->disc, startLba) < 0) return -20;
    auto out = std::make_shared<vardo::StreamedFile>();
    if (!targetFile || !out->open(targetFile)) return -22;
    return startReading(call, drive, [out, startLba, count, readOption](CommandPort& port, DriveTraits& traits,
                                                                        OperationContext& c, const ReadProgress& progress) {
        return extractRange(port, traits, c.disc, startLba, count, readOption, *out, progress);
    });
}

extern "C" int32_t Qo_RipAudio(int32_t ctx, int32_t drive, int32_t startLba, int32_t count, int32_t value1, int32_t value2,
                               int32_t readOption, const char* targetFile, int32_t flags) {
    DiscCall call;
    if (int32_t r = prepareDiscCall(ctx, drive, call); r != 1) return r;
    if (count <= 0 || trackContaining(call.ctx->disc, startLba) < 0) return -20;
    // Unlike the other extraction calls, this one also records the flags and read option in the
    // context's params.
    call.ctx->params.flags = flags;
    call.ctx->params.speed = readOption;
    (void)value1;  // kept with the operation by the original design, never used by the reading
    (void)value2;
    auto out = std::make_shared<vardo::StreamedFile>();
    if (!targetFile || !out->open(targetFile)) return -22;
    return startReading(call, drive, [out, startLba, count, readOption, flags](CommandPort& port, DriveTraits& traits,
                                                                               OperationContext& c, const ReadProgress& progress) {
        return ripAudio(port, traits, c.disc, startLba, count, readOption, *out, flags, audioLibraryEncoder(), progress);
    });
}

extern "C" int32_t Qo_ImportSession(int32_t ctx, int32_t masteringHandle, int32_t drive, int32_t flags, int32_t track) {
    using AddFolder = int32_t (*)(int32_t, const char*, int32_t, uint32_t, uint32_t);
    using AddFile = int32_t (*)(int32_t, const char*, const char*, int32_t, uint32_t, uint32_t, uint32_t);
    // Both mastering callbacks are looked up before any disc access, and a missing one fails with
    // -28.
    auto addFolder = reinterpret_cast<AddFolder>(companionFunction(1020));
    auto addFile = reinterpret_cast<AddFile>(companionFunction(1030));
    if (!addFolder || !addFile) return -28;
    return withReader(ctx, drive, [&](TrackReader& reader) -> int32_t {
        if (int32_t r = reader.open(track, kMaximumSpeed); r != 1) return r;
        const int32_t size = reader.sectorSize(track);
        // Only these two sizes are accepted, because each yields 2048 bytes of user data per
        // block.
        if (size != 2048 && size != 2336) return -20;
        // Mode 2 blocks are read whole and their Form 1 user data kept.
        UserBlockReader read = [&](int32_t lba, int32_t count, std::span<uint8_t> out) -> int32_t {
            // Each call allocates its own 16-sector buffer, and out must hold count * 2048 bytes.
            std::vector<uint8_t> buf(size_t(16) * size_t(size));
            for (int32_t done = 0; done < count;) {
                const int32_t n = std::min(16, count - done);
                if (int32_t r = reader.read(track, lba + done, n, buf); r != 1) return r;
                for (int32_t i = 0; i < n; ++i)
                    std::memcpy(out.data() + size_t(done + i) * 2048, buf.data() + size_t(i) * size_t(size) + (size == 2336 ? 8 : 0), 2048);
                done += n;
            }
            return 1;
        };
        ImportSink sink;
        sink.addFolder = [&](const std::string& path, uint64_t time) {
            // The mastering tree names a folder with its closing separator ("\a\b\").
            const std::string folder = !path.empty() && path.back() == '\\' ? path : path + '\\';
            // The 64-bit time is passed as its low and high 32-bit halves.
            return addFolder(masteringHandle, folder.c_str(), 16, uint32_t(time), uint32_t(time >> 32));
        };
        sink.addFile = [&](const std::string& path, const std::string& source, int32_t attributes, uint32_t bytes, uint64_t time) {
            return addFile(masteringHandle, path.c_str(), source.c_str(), attributes, bytes, uint32_t(time), uint32_t(time >> 32));
        };
        // The start address comes from the context's disc description, indexed by track as given.
        const int32_t start = Engine::instance().contexts().get(ctx)->disc.tracks[static_cast<size_t>(track)].start;
        const int32_t r = importSession(read, start, (flags & 0x4) != 0, sink);
        (void)reader.close(track, kMaximumSpeed);
        return r;
    });
}
