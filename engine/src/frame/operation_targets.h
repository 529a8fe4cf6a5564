// The drives of a multi-drive operation (writing, erasing), checked in the caller's thread
// before any work starts.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/engine.h"

namespace qo {

struct OperationTargets {
    std::shared_ptr<OperationContext> ctx;
    std::vector<DriveRef> drives;
};

// A live idle context and 1..`maxCount` distinct devices with per-drive slots; the export's
// error result otherwise.
inline int32_t checkOperationTargets(int32_t ctx, int32_t count, const int32_t* drives, int32_t maxCount,
                                     OperationTargets& out) {
    auto& engine = Engine::instance();
    if (int32_t r = engine.findContext(ctx, out.ctx); r != 1) return r;
    if (count < 1 || count > maxCount || !drives) return -6;
    for (int32_t i = 0; i < count; ++i) {
        if (int32_t r = engine.checkDrive(drives[i]); r != 1) return r;
        if (drives[i] >= kMaxDriveSlots) return -6;
        // Two threads on one drive would interleave their commands.
        if (std::count(drives, drives + i, drives[i]) > 0) return -6;
        auto ref = engine.drive(drives[i]);
        if (!ref || ref->entry().isAdapter) return -6;
        out.drives.push_back(*ref);
    }
    if (out.ctx->threadSet()) return -19;
    return 1;
}

}  // namespace qo
