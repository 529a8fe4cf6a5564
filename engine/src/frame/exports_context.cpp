// Exports of the operation contexts and their status protocol.
#include <algorithm>

#include "frame/engine.h"
#include "qo_api.h"

using qo::Engine;
using qo::OperationContext;

namespace {

// A live context and a drive index that has per-drive slots, or the export's error result.
int32_t contextAndSlot(int32_t ctx, int32_t drive, std::shared_ptr<OperationContext>& c) {
    auto& engine = Engine::instance();
    if (int32_t r = engine.findContext(ctx, c); r != 1) return r;
    if (int32_t r = engine.checkDrive(drive); r != 1) return r;
    return drive < qo::kMaxDriveSlots ? 1 : -6;
}

}  // namespace

extern "C" int32_t Qo_NewContext(void) {
    auto& engine = Engine::instance();
    if (!engine.drives()) return -2;
    if (engine.contexts().size() >= qo::kMaxContexts) return -11;
    std::shared_ptr<OperationContext> c;
    try {
        c = std::make_shared<OperationContext>();
    } catch (const std::bad_alloc&) {
        return -5;
    }
    int32_t id = engine.contexts().add(std::move(c));
    return id > 0 ? id : -11;
}

extern "C" int32_t Qo_FreeContext(int32_t ctx) {
    auto& engine = Engine::instance();
    std::shared_ptr<OperationContext> c;
    if (int32_t r = engine.findContext(ctx, c); r != 1) return r;
    if (c->threadSet()) return -17;
    engine.contexts().remove(ctx);
    return 1;
}

extern "C" int32_t Qo_CopyContext(int32_t source, int32_t target) {
    auto& engine = Engine::instance();
    std::shared_ptr<OperationContext> from, to;
    if (int32_t r = engine.findContext(source, from); r != 1) return r;
    if (int32_t r = engine.findContext(target, to); r != 1) return r;
    // Overwriting the description of a running operation would pull it from under its worker.
    if (to != from && to->threadSet()) return -19;
    to->copyDescriptionFrom(*from);
    return 1;
}

extern "C" int32_t Qo_GetStatus(int32_t ctx, int32_t abort, int32_t* progress, int32_t* total) {
    std::shared_ptr<OperationContext> c;
    if (int32_t r = Engine::instance().findContext(ctx, c); r != 1) return r;
    // Read once, then release: a poll that reports the end must also have released the
    // thread, or the caller's next operation on this context is refused with -19.
    int32_t status = c->status;
    if (status != qo::kStatusRunning) c->releaseFinishedThread();
    if (abort != 0 && (!c->writing || status == qo::kStatusRunning)) c->requestAbort();
    if (c->writing) {
        if (progress) *progress = 0;
        if (total) *total = 0;
    } else {
        if (progress) *progress = c->progress[0];
        if (total) *total = c->totalSectors;
    }
    return status;
}

extern "C" int32_t Qo_GetDriveStatus(int32_t ctx, int32_t drive, int32_t* progress, int32_t* total) {
    std::shared_ptr<OperationContext> c;
    if (int32_t r = contextAndSlot(ctx, drive, c); r != 1) return r;
    if (progress) *progress = c->progress[static_cast<size_t>(drive)];
    if (total) *total = c->totalSectors;
    return c->driveStatus[static_cast<size_t>(drive)];
}

extern "C" int32_t Qo_GetDriveError(int32_t ctx, int32_t drive, uint8_t* lastCommand, uint8_t* sense) {
    std::shared_ptr<OperationContext> c;
    if (int32_t r = contextAndSlot(ctx, drive, c); r != 1) return r;
    qo::DriveErrorRecord rec = c->error(drive);
    if (lastCommand) std::copy(rec.lastCommand.begin(), rec.lastCommand.end(), lastCommand);
    if (sense) std::copy_n(rec.sense.begin(), qo::kReportedSenseLength, sense);
    return 1;
}

// Looked up by name by the mastering engine, so that a layout can stop when its context is
// asked to abort.
extern "C" int32_t Qo_IsAbortRequested(int32_t ctx) {
    auto c = Engine::instance().contexts().get(ctx);
    return c && c->abortNow ? 1 : 0;
}
