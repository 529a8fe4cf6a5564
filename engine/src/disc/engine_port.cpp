/*
 * Connects disc work to the engine. ExecutorPort forwards each command to executeCommand for its
 * drive and context, and on failure copies the sense record the context holds for that drive's
 * slot. traitsOf flattens a drive list entry into DriveTraits. prepareDiscCall resolves the
 * context and drive handles every disc export starts from, rejecting adapters and contexts whose
 * operation thread is running.
 */
#include "disc/engine_port.h"

#include <algorithm>

#include "commands/executor.h"

namespace qo {

Reply ExecutorPort::send(const Command& command, std::span<uint8_t> data) {
    Reply r;
    uint32_t transferred = 0;
    r.result = executeCommand(drive_, command, data, ctx_, &transferred);
    r.transferred = transferred;
    // Sense is fetched only on failure and only when there is a context and the drive index fits
    // the per-drive slots; otherwise the reply keeps its zeroed sense record.
    if (!r.ok() && ctx_ && drive_.index >= 0 && drive_.index < kMaxDriveSlots) r.sense = ctx_->error(drive_.index).sense;
    return r;
}

bool ExecutorPort::aborted() const { return ctx_ && ctx_->abortNow; }

DriveTraits traitsOf(const DriveEntry& e) {
    DriveTraits t;
    t.driveClass = e.driveClass;
    t.writesCdR = e.has(kCapWriteCdR);
    t.writesCdRw = e.has(kCapWriteCdRw);
    t.writesDdcd = e.has(kCapWriteDdcdR) || e.has(kCapWriteDdcdRw);
    t.readsDvdRom = e.has(kCapReadDvdRom);
    t.typeBit12 = e.has(kCapTypeBit12);
    t.readsCdText = e.cdTextRead != 0;
    // An entry readCommand of 0 falls back to 0xBE.
    t.readCommand = e.readCommand ? e.readCommand : 0xBE;
    t.vendorSpeedPage = (e.flags & 0x10) != 0;
    // Bytes 8-15 of the INQUIRY data hold the vendor field; trailing blanks and NULs are trimmed,
    // so an all-blank field gives an empty string.
    std::string vendor(reinterpret_cast<const char*>(e.inquiry.data() + 8), 8);
    while (!vendor.empty() && (vendor.back() == ' ' || vendor.back() == '\0')) vendor.pop_back();
    t.vendor = vendor;
    return t;
}

int32_t prepareDiscCall(int32_t ctx, int32_t drive, DiscCall& out) {
    auto& engine = Engine::instance();
    if (int32_t r = engine.findContext(ctx, out.ctx); r != 1) return r;
    if (int32_t r = engine.checkDrive(drive); r != 1) return r;
    // A drive accepted by checkDrive may still have no per-drive slot; indexes at or above
    // kMaxDriveSlots return -6, as adapter entries do below.
    if (drive >= kMaxDriveSlots) return -6;
    out.drive = engine.drive(drive);
    if (!out.drive) return -2;
    if (out.drive->entry().isAdapter) return -6;
    // The description belongs to the operation while one runs.
    if (out.ctx->threadSet()) return -19;
    return 1;
}

}  // namespace qo
