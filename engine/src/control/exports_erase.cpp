// Exports of the long disc operations: erasing one or many drives, formatting, closing a
// session. Checks run in the caller's thread; the work on the context's operation thread.
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "control/disc_operations.h"
#include "disc/analysis.h"
#include "disc/engine_port.h"
#include "frame/operation_targets.h"
#include "qo_api.h"

using namespace qo;

namespace {

using Targets = OperationTargets;

int32_t checkTargets(int32_t ctx, int32_t count, const int32_t* drives, Targets& out) {
    return checkOperationTargets(ctx, count, drives, kMaxDriveSlots, out);
}

bool canErase(const DriveEntry& e) {
    return e.has(kCapWriteCdRw) || e.has(kCapWriteDvdRw) || e.has(kCapTypeBit12);
}

// Where a drive's work shows how far it is: the per-drive progress out of the total.
ProgressSink progressOf(OperationContext& c, size_t slot) {
    return [&c, slot](int32_t done, int32_t total) {
        c.totalSectors = total;
        c.progress[slot] = done;
    };
}

// One drive's erase on its own worker thread: the per-drive status is its outcome.
void eraseWorker(OperationContext& c, const DriveRef& ref, int32_t mode) {
    const auto slot = static_cast<size_t>(ref.index);
    int32_t result;
    try {
        ExecutorPort port(ref, &c);
        const DriveTraits traits = traitsOf(ref.entry());
        bool overwrite = false;
        if (traits.typeBit12) {
            DiscDescription disc;
            if (analyseDisc(port, traits, 0, disc) == 1) overwrite = erasesByOverwriting(traits, disc);
        }
        (void)clearTestWrite(port);
        result = eraseDrive(port, mode, overwrite, progressOf(c, slot));
    } catch (const std::bad_alloc&) {
        result = -5;
    }
    c.driveStatus[slot] = result;
}

// Starts `work` for one drive: per-drive status 80 while it runs, then its result. The
// operation ends with that result too, or with 1 whatever it was when `alwaysFinished`.
template <typename Work>
int32_t startOnOneDrive(int32_t ctx, int32_t drive, bool alwaysFinished, Work work) {
    DiscCall call;
    if (int32_t r = prepareDiscCall(ctx, drive, call); r != 1) return r;
    const auto slot = static_cast<size_t>(drive);
    const int32_t before = call.ctx->driveStatus[slot];
    call.ctx->driveStatus[slot] = kStatusRunning;
    call.ctx->progress[slot] = 0;
    const int32_t started = call.ctx->start([ref = *call.drive, slot, alwaysFinished, work = std::move(work)](OperationContext& c) {
        int32_t r = kStatusAborted;
        if (!c.abortNow) {
            ExecutorPort port(ref, &c);
            r = work(port, traitsOf(ref.entry()), progressOf(c, slot));
        }
        c.driveStatus[slot] = r;
        return alwaysFinished && r != kStatusAborted ? kStatusFinished : r;
    });
    if (started != 78) call.ctx->driveStatus[slot] = before;
    return started;
}

}  // namespace

extern "C" int32_t Qo_EraseDisc(int32_t ctx, int32_t count, const int32_t* drives, int32_t mode) {
    Targets t;
    if (int32_t r = checkTargets(ctx, count, drives, t); r != 1) return r;
    for (const auto& d : t.drives)
        if (!canErase(d.entry())) return -13;
    // Running before the thread starts, so that no worker's outcome is overwritten.
    for (const auto& d : t.drives) {
        t.ctx->driveStatus[size_t(d.index)] = kStatusRunning;
        t.ctx->progress[size_t(d.index)] = 0;
    }
    t.ctx->totalSectors = 0;
    const int32_t started = t.ctx->start([drives = t.drives, mode](OperationContext& c) {
        // Drives fail independently: each worker ends with its own status.
        std::vector<std::thread> workers;
        for (const auto& d : drives) {
            try {
                workers.emplace_back(eraseWorker, std::ref(c), std::cref(d), mode);
            } catch (const std::system_error&) {
                c.driveStatus[size_t(d.index)] = -16;
            }
        }
        for (auto& w : workers) w.join();
        return c.abortNow ? kStatusAborted : kStatusFinished;
    });
    if (started != 78)
        for (const auto& d : t.drives) t.ctx->driveStatus[size_t(d.index)] = kStatusNeverStarted;
    return started;
}

extern "C" int32_t Qo_FormatDisc(int32_t ctx, int32_t drive, int32_t mode, int32_t, int32_t size, int32_t option) {
    if (auto ref = Engine::instance().drive(drive); ref && !ref->entry().isAdapter && !ref->entry().has(kCapTypeBit12))
        return -13;
    std::shared_ptr<OperationContext> c;
    const bool follow = !(Engine::instance().findContext(ctx, c) == 1 && c->formatForWriting);
    return startOnOneDrive(ctx, drive, true,
                           [mode, size, option, follow](CommandPort& port, const DriveTraits&, const ProgressSink& progress) {
                               return formatDisc(port, mode, size, option, progress, follow);
                           });
}

extern "C" int32_t Qo_CloseSession(int32_t ctx, int32_t drive, int32_t speed, int32_t options) {
    return startOnOneDrive(ctx, drive, false,
                           [speed, options](CommandPort& port, const DriveTraits& traits, const ProgressSink&) {
                               return closeSession(port, traits, speed, options);
                           });
}
