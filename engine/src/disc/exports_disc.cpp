// Exports of disc analysis: Qo_GetDiscInfo and the queries that read its result.
#include <cstdio>
#include <cstring>

#include "disc/analysis.h"
#include "disc/engine_port.h"
#include "qo_api.h"

using namespace qo;

namespace {

// Every output pointer is optional; a null one is simply skipped.
void put(int32_t* out, int32_t v) {
    if (out) *out = v;
}

}  // namespace

extern "C" int32_t Qo_GetDiscInfo(int32_t ctx, int32_t drive, int32_t flags, int32_t* discKind, int32_t* mediumCode,
                                  int32_t* trackCount, int32_t* usedSectors, int32_t* freeSectors, int32_t* discId,
                                  int32_t* reserved, int32_t* leadInStart) {
    // leadInStart is zeroed before any check, so it reads 0 after every failure, while the other
    // outputs are left untouched on an error return.
    put(leadInStart, 0);
    DiscCall call;
    if (int32_t r = prepareDiscCall(ctx, drive, call); r != 1) return r;
    ExecutorPort port(*call.drive, call.ctx.get());
    // The CD-TEXT a program set for writing stays with the context across an analysis.
    std::vector<uint8_t> keptText = call.ctx->disc.cdText;
    DiscDescription d;
    // Analysis fills a fresh description; that description replaces the context's one even when
    // analysis fails, so after an error the context holds whatever analysis set, plus the kept
    // CD-TEXT.
    const int32_t r = analyseDisc(port, traitsOf(call.drive->entry()), flags, d);
    d.cdText = std::move(keptText);
    call.ctx->disc = std::move(d);
    // Outputs are written only when analysis returned 1.
    if (r != 1) return r;
    const DiscDescription& out = call.ctx->disc;
    put(discKind, out.discKind);
    put(mediumCode, out.medium);
    put(trackCount, out.trackCount);
    put(usedSectors, out.usedSectors);
    put(freeSectors, out.freeSectors);
    put(discId, out.discId);
    put(reserved, out.reserved);
    put(leadInStart, out.leadInStart);
    return 1;
}

// Reads only the description the last Qo_GetDiscInfo stored for the context and sends no command.
// Track is a zero-based index, and the pregap comes from the same slot of the pregap table; for
// example, track 1 reports pregaps[1].
extern "C" int32_t Qo_GetTrackInfo(int32_t ctx, int32_t track, int32_t* session, int32_t* mode, int32_t* pregap,
                                   int32_t* start, int32_t* length) {
    std::shared_ptr<OperationContext> c;
    if (int32_t r = Engine::instance().findContext(ctx, c); r != 1) return r;
    const DiscDescription& d = c->disc;
    if (track < 0 || track >= d.trackCount || track >= kMaxTrackEntries) return -14;
    const TrackEntry& t = d.tracks[static_cast<size_t>(track)];
    put(session, t.session);
    put(mode, t.mode);
    put(pregap, d.pregaps[static_cast<size_t>(track)]);
    put(start, t.start);
    put(length, t.length);
    return 1;
}

// Returns the stored disc state itself rather than a status code, so a failed context lookup comes
// back as that lookup's error code instead; drive is not used.
extern "C" int32_t Qo_GetDiscState(int32_t ctx, int32_t drive) {
    std::shared_ptr<OperationContext> c;
    if (int32_t r = Engine::instance().findContext(ctx, c); r != 1) return r;
    (void)drive;
    return c->disc.discState;
}

// Once the checks pass, this export returns 1 whatever the flag; the value of discUseFlag goes
// only to result.
extern "C" int32_t Qo_GetDiscUseFlag(int32_t ctx, int32_t drive, int32_t* result) {
    DiscCall call;
    if (int32_t r = prepareDiscCall(ctx, drive, call); r != 1) return r;
    ExecutorPort port(*call.drive, call.ctx.get());
    put(result, discUseFlag(port));
    return 1;
}

extern "C" int32_t Qo_ReadCatalog(int32_t ctx, int32_t drive, char* catalog) {
    DiscCall call;
    if (int32_t r = prepareDiscCall(ctx, drive, call); r != 1) return r;
    ExecutorPort port(*call.drive, call.ctx.get());
    std::string mcn;
    // The catalog is copied to the caller even when the read fails, whatever readCatalog left in
    // mcn.
    const int32_t r = readCatalog(port, mcn);
    // The caller's buffer holds the 13 digits and a terminator.
    if (catalog) std::snprintf(catalog, 14, "%s", mcn.c_str());
    // The read result is also kept in the context's per-drive status; prepareDiscCall has already
    // held drive below kMaxDriveSlots.
    call.ctx->driveStatus[static_cast<size_t>(drive)] = r;
    return r;
}

extern "C" int32_t Qo_ReadISRC(int32_t ctx, int32_t drive, int32_t track, char* isrc) {
    DiscCall call;
    if (int32_t r = prepareDiscCall(ctx, drive, call); r != 1) return r;
    // Track is zero-based here and passed on as track + 1, so 0..98 asks for tracks 1..99.
    if (track < 0 || track > 98) return -14;
    ExecutorPort port(*call.drive, call.ctx.get());
    std::string code;
    const int32_t r = readIsrc(port, track + 1, code);
    // At most 12 characters and a terminator are written, so the caller's buffer needs 13 bytes.
    if (isrc) std::snprintf(isrc, 13, "%s", code.c_str());
    call.ctx->driveStatus[static_cast<size_t>(drive)] = r;
    return r;
}

extern "C" int32_t Qo_GetCopyFlag(int32_t ctx, int32_t drive, int32_t track, int32_t* copyFlagOut) {
    DiscCall call;
    if (int32_t r = prepareDiscCall(ctx, drive, call); r != 1) return r;
    ExecutorPort port(*call.drive, call.ctx.get());
    int32_t value = 0;
    // copyFlag looks the track up in the stored description, so Qo_GetDiscInfo must have run
    // first. When copyFlag stops early it returns 1 without touching value, and the caller then
    // gets the initial 0.
    const int32_t r = copyFlag(port, call.ctx->disc, track, value);
    if (r == 1) put(copyFlagOut, value);
    return r;
}
