#include "record/classes/vendor_2100_family.h"

#include <vector>

#include "cdtext/cdtext.h"
#include "record/classes/recorder_commands.h"

namespace qo::record {
namespace {

constexpr uint32_t kVendorBusyPauseMs = 55;
constexpr uint32_t kFreeBytesWanted = 32 * 2352;
// A drive that never reports room is written to anyway after this many looks (about 10 s),
// and the write's own answer decides.
constexpr int kBufferPolls = 10000;
constexpr uint32_t kPollMs = 2000;
constexpr int kPollLimit = 120;
constexpr int kPadRequests = 68;
constexpr int32_t kPadBlocksPerRequest = 16;

}  // namespace

bool Vendor2100Recorder::handles(int32_t c) { return (c >= 2100 && c <= 2104) || c == 2130; }

int32_t Vendor2100Recorder::prepare(const Layout& layout) {
    discAtOnce_ = !layout.trackAtOnce();
    return mmc_.prepare(layout);
}

int32_t Vendor2100Recorder::beginTrack(const Layout& layout, size_t index) {
    if (layout.trackAtOnce()) return mmc_.beginTrack(layout, index);
    // The drive writes the pregaps from the cue sheet; the first track is opened with an
    // empty vendor write, unless the lead-in's CD-TEXT went first.
    return index == 0 && !mmc_.wroteLeadInText() ? vendorWrite({}) : 1;
}

int32_t Vendor2100Recorder::vendorWrite(std::span<const uint8_t> data) {
    Command c = makeCommand(Op::VendorE1);
    c.direction = Direction::ToDevice;
    putBe32(c, 6, static_cast<uint32_t>(data.size()));
    return sendWhileBusy(port_, c, data, kVendorBusyPauseMs);
}

void Vendor2100Recorder::waitForBufferRoom() {
    for (int i = 0; i < kBufferPolls && !port_.aborted(); ++i) {
        Command c = makeCommand(Op::ReadBufferCapacity);
        c.direction = Direction::FromDevice;
        std::vector<uint8_t> answer(12);
        putBe16(c, 7, static_cast<uint16_t>(answer.size()));
        if (!port_.send(c, answer).ok()) return;
        const uint32_t free = uint32_t(answer[8]) << 24 | uint32_t(answer[9]) << 16 | uint32_t(answer[10]) << 8 | answer[11];
        if (free > kFreeBytesWanted) return;
        port_.pause(1);
    }
}

int32_t Vendor2100Recorder::write(std::span<const uint8_t> data, int32_t sectors) {
    if (discAtOnce_) return vendorWrite(data);
    if (traits_.driveClass == 2100) waitForBufferRoom();
    return mmc_.write(data, sectors);
}

int32_t Vendor2100Recorder::endTrack(const Layout& layout, size_t index, bool stopped, bool last) {
    if (traits_.driveClass == 2101) return endTrack2101(layout, index, stopped, last);
    return mmc_.endTrack(layout, index, stopped, last);
}

// A first track stopped early on a disc that gets CD-TEXT is run on with zero blocks before
// the drive is left to settle.
void Vendor2100Recorder::padFirstTrackAfterStop(const Layout& layout, size_t index) {
    if (index != 0 || !traits_.writesCdText || layout.cdText.size() <= cdtext::kHeaderSize) return;
    const LayoutTrack& t = layout.tracks[index];
    const std::vector<uint8_t> zeros(size_t(kPadBlocksPerRequest) * size_t(t.sectorSize), 0);
    for (int i = 0; i < kPadRequests; ++i)
        if ((discAtOnce_ ? vendorWrite(zeros) : mmc_.write(zeros, kPadBlocksPerRequest)) != 1) return;
}

int32_t Vendor2100Recorder::endTrack2101(const Layout& layout, size_t index, bool stopped, bool last) {
    auto testUnitReadyTwice = [&] {
        for (int i = 0; i < 2; ++i) port_.send(makeCommand(Op::TestUnitReady), {});
    };
    if (!stopped) {
        synchronizeCache(port_, true);
        port_.pause(1000);
    } else {
        padFirstTrackAfterStop(layout, index);
        port_.pause(4000);
        pollUntilAnswering(port_, Op::ReadTrackInformation, kPollMs, kPollLimit);
    }
    testUnitReadyTwice();
    port_.pause(5000);
    pollUntilAnswering(port_, Op::ReadDiscInformation, kPollMs, kPollLimit);
    testUnitReadyTwice();
    // This class keeps its test bit; only the session of a real track-at-once write closes.
    if (last && layout.trackAtOnce() && !(layout.flags & (op_flag::leaveDiscOpen | op_flag::test))) {
        if (int32_t r = closeSessionOrClosedDisc(port_, traits_.driveClass, true); r != 1) return r;
        port_.pause(5000);
        pollUntilAnswering(port_, Op::ReadDiscInformation, kPollMs, kPollLimit);
    }
    return 1;
}

}  // namespace qo::record
