// Exports of drive control: readiness, tray, lock, speed of a rewritable disc, battery.
#include "control/drive_control.h"
#include "disc/engine_port.h"
#include "identify/drive_table.h"
#include "qo_api.h"

using namespace qo;

namespace {

// A live context and a device with per-drive slots. Unlike the disc calls these may be sent
// while an operation runs, as the program polls trays and readiness during jobs.
int32_t controlCall(int32_t ctx, int32_t drive, DiscCall& call) {
    auto& engine = Engine::instance();
    if (int32_t r = engine.findContext(ctx, call.ctx); r != 1) return r;
    if (int32_t r = engine.checkDrive(drive); r != 1) return r;
    if (drive >= kMaxDriveSlots) return -6;
    call.drive = engine.drive(drive);
    if (!call.drive) return -2;
    return call.drive->entry().isAdapter ? -6 : 1;
}

template <typename Body>
int32_t withStatus(int32_t ctx, int32_t drive, Body&& body) {
    DiscCall call;
    if (int32_t r = controlCall(ctx, drive, call); r != 1) return r;
    ExecutorPort port(*call.drive, call.ctx.get());
    const int32_t r = body(port, *call.drive);
    call.ctx->driveStatus[static_cast<size_t>(drive)] = r;
    return r;
}

}  // namespace

extern "C" int32_t Qo_TestDrive(int32_t ctx, int32_t drive) {
    return withStatus(ctx, drive, [](CommandPort& port, const DriveRef&) { return testDrive(port); });
}

extern "C" int32_t Qo_MoveTray(int32_t ctx, int32_t drive, int32_t flags) {
    return withStatus(ctx, drive, [flags](CommandPort& port, const DriveRef& d) { return moveTray(port, d.entry().driveClass, flags); });
}

extern "C" int32_t Qo_LockTray(int32_t ctx, int32_t drive, int32_t lock) {
    return withStatus(ctx, drive, [lock](CommandPort& port, const DriveRef&) { return lockTray(port, lock != 0); });
}

extern "C" int32_t Qo_GetReadSpeed(int32_t ctx, int32_t drive) {
    DiscCall call;
    if (int32_t r = prepareDiscCall(ctx, drive, call); r != 1) return r;
    ExecutorPort port(*call.drive, call.ctx.get());
    return readSpeedOfRewritable(port, call.ctx->disc);
}

extern "C" int32_t Qo_GetBatteryStatus(int32_t ctx, int32_t drive, int32_t* s1, int32_t* s2, int32_t* s3, int32_t* s4,
                                       int32_t* s5, int32_t* s6, int32_t* s7, int32_t* s8) {
    DiscCall call;
    if (int32_t r = controlCall(ctx, drive, call); r != 1) return r;
    if (!(call.drive->entry().flags & kFlagBattery)) return -28;
    ExecutorPort port(*call.drive, call.ctx.get());
    std::array<int32_t, 8> values{};
    // The fixed first value belongs to a vendor whose rows the drive table does not carry, so
    // no drive here reports it.
    const int32_t r = batteryStatus(port, false, values);
    if (r != 1) return r;
    int32_t* outs[8] = {s1, s2, s3, s4, s5, s6, s7, s8};
    for (size_t i = 0; i < 8; ++i)
        if (outs[i]) *outs[i] = values[i];
    return 1;
}
