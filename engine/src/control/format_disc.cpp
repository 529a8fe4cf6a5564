// Formatting a rewritable DVD: FORMAT UNIT with one format descriptor of type 0x26.
#include <array>

#include "commands/builders.h"
#include "control/disc_operations.h"
#include "control/drive_wait.h"

namespace qo {
namespace {

constexpr int32_t kQuickFormatBit = 1 << 18;
constexpr uint8_t kFormatType26 = 0x26 << 2;
// A full format of a 4.7 GB disc runs about an hour; beyond 80 minutes the drive is given up.
constexpr WaitPlan kFormatWait{1000, 2000, 2400};
// A DVD+RW is usable while it formats on in the background; its progress is followed at the
// program's own polling pace, for as long as a full format may take.
constexpr WaitPlan kBackgroundWait{0, 1000, 4800};

}  // namespace

int32_t formatDisc(CommandPort& port, int32_t mode, int32_t size, int32_t option, const ProgressSink& progress,
                   bool followBackground) {
    Command c = makeCommand(Op::FormatUnit);
    c.direction = Direction::ToDevice;
    // Format data follows (bit 4) with the format code 1 of MMC.
    c.cdb[1] = 0x11;
    const auto blocks = static_cast<uint32_t>(size);
    const auto opt = static_cast<uint16_t>(option);
    // Header: immediate, disable certification, format options valid; one 8-byte descriptor.
    std::array<uint8_t, 12> list = {0x00, 0xA2, 0x00, 0x08,
                                    uint8_t(blocks >> 24), uint8_t(blocks >> 16), uint8_t(blocks >> 8), uint8_t(blocks),
                                    kFormatType26, uint8_t(opt >> 8), uint8_t(opt),
                                    uint8_t((option != 0 ? 0x02 : 0) | ((mode & kQuickFormatBit) ? 0x01 : 0))};
    if (progress) progress(0, 100);
    const Reply r = port.send(c, list);
    if (!r.ok()) return r.result;
    int32_t w = waitUntilAnswered(port, kFormatWait, [&] { return port.send(testUnitReady(), {}); }, progress);
    if (w == 1 && followBackground) w = followBackgroundProgress(port, kBackgroundWait, progress);
    if (w == 1 && progress) progress(100, 100);
    return w;
}

}  // namespace qo
