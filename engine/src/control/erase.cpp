// Blanking: BLANK on CD-RW and DVD-RW, zeros over the rewritable DVD of a type-bit-12 writer.
#include <algorithm>
#include <vector>

#include "commands/builders.h"
#include "control/disc_operations.h"
#include "control/drive_wait.h"
#include "disc/disc_commands.h"
#include "disc/mode_page.h"
#include "vardo/base/le_record.h"

namespace qo {
namespace {

constexpr int32_t kOverwriteChunk = 16;
constexpr int32_t kQuickOverwriteBlocks = 1024;
// A full blank of a slow rewritable takes long; beyond 80 minutes the drive is given up.
constexpr WaitPlan kBlankWait{0, 2000, 2400};

Command blankCommand(bool whole, bool immediate) {
    Command c = makeCommand(Op::Blank);
    c.cdb[1] = static_cast<uint8_t>((immediate ? 0x10 : 0) | (whole ? 0 : 1));
    return c;
}

int32_t capacityOr(CommandPort& port, int32_t fallback) {
    std::vector<uint8_t> buf(8, 0);
    const Reply r = port.send(readCapacity(), buf);
    if (!r.ok()) return fallback;
    const uint32_t last = vardo::loadBe32(buf.data());
    return last >= 0x7FFFFFFFu ? fallback : static_cast<int32_t>(last + 1);
}

int32_t overwriteWithZeros(CommandPort& port, int32_t mode, const ProgressSink& progress) {
    // A quick erase covers the file system's descriptors at the start, never past the end.
    const int32_t capacity = capacityOr(port, kQuickOverwriteBlocks);
    const int32_t blocks = (mode & erase_mode::full) ? capacity : std::min(capacity, kQuickOverwriteBlocks);
    std::vector<uint8_t> zeros(size_t(kOverwriteChunk) * 2048, 0);
    for (int32_t at = 0; at < blocks; at += kOverwriteChunk) {
        if (port.aborted()) return kWaitAborted;
        const int32_t n = std::min(kOverwriteChunk, blocks - at);
        const Reply r = port.send(cmd::write10(at, static_cast<uint16_t>(n)), std::span(zeros).first(size_t(n) * 2048));
        if (!r.ok()) return r.result;
        if (progress) progress(at + n, blocks);
    }
    return 1;
}

// READ DISC INFORMATION until the drive answers. A transport whose autosense stops short of
// the sense-key specific bytes hides the progress of a drive that is blanking; REQUEST SENSE
// returns the whole sense.
Reply probeBlanking(CommandPort& port, std::span<uint8_t> info) {
    Reply r = port.send(cmd::readDiscInformation(34), info);
    if (r.ok() || r.senseKey() != 0x2 || progressIndication(r.sense)) return r;
    SenseRecord full{};
    Command c = makeCommand(Op::RequestSense);
    c.direction = Direction::FromDevice;
    c.cdb[4] = static_cast<uint8_t>(full.size());
    if (port.send(c, full).ok() && progressIndication(full)) r.sense = full;
    return r;
}

int32_t blank(CommandPort& port, int32_t mode, const ProgressSink& progress) {
    const bool whole = (mode & erase_mode::full) != 0;
    if (progress) progress(0, 100);
    Reply r = port.send(blankCommand(whole, true), {});
    if (r.senseIs(condition::kInvalidFieldInCdb)) {
        // This drive takes BLANK only without the immediate bit; it answers when it is done.
        r = port.send(blankCommand(whole, false), {});
        if (r.ok() && progress) progress(100, 100);
        return r.result;
    }
    if (!r.ok()) return r.result;
    std::vector<uint8_t> info(34);
    const int32_t w = waitUntilAnswered(port, kBlankWait, [&] { return probeBlanking(port, info); }, progress);
    if (w == 1 && progress) progress(100, 100);
    return w;
}

}  // namespace

bool erasesByOverwriting(const DriveTraits& drive, const DiscDescription& disc) {
    return drive.typeBit12 && disc.medium == medium::dvdOfClass3500 && disc.discState != disc_state::formatted;
}

int32_t clearTestWrite(CommandPort& port) {
    ModePage page(port, 0x05);
    if (!page.read() || page.bytes().size() < 3) return 1;
    auto p = page.bytes();
    if (!(p[2] & 0x10)) return 1;
    p[2] = static_cast<uint8_t>(p[2] & ~0x10);
    return page.write();
}

int32_t eraseDrive(CommandPort& port, int32_t mode, bool overwrite, const ProgressSink& progress) {
    if (overwrite) return overwriteWithZeros(port, mode, progress);
    if (!(mode & (erase_mode::quick | erase_mode::full))) return 1;
    return blank(port, mode, progress);
}

}  // namespace qo
