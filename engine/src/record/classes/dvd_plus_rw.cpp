#include "record/classes/dvd_plus_rw.h"

#include <vector>

#include "record/classes/recorder_commands.h"

namespace qo::record {
namespace {

constexpr uint32_t kPollMs = 2000;
constexpr int kPollLimit = 120;
// A whole 4.7 GB disc formats in about an hour at 1x; past 80 minutes the track ends anyway,
// its data written, and the drive finishes the format on its own.
constexpr int kFormatPolls = 2400;
constexpr uint8_t kBackgroundFormatCompleted = 5;

}  // namespace

int32_t DvdPlusRwRecorder::prepare(const Layout&) { return 1; }

int32_t DvdPlusRwRecorder::beginTrack(const Layout& layout, size_t index) {
    address_ = layout.tracks[index].start;
    test_ = layout.test();
    return 1;
}

int32_t DvdPlusRwRecorder::write(std::span<const uint8_t> data, int32_t sectors) {
    if (test_) {
        address_ += sectors;
        return 1;
    }
    return writeAndAdvance(port_, address_, data, sectors);
}

int32_t DvdPlusRwRecorder::verify(std::span<const uint8_t> data, int32_t sectors, int32_t& badAddress) {
    return verifyAndAdvance(port_, address_, data, sectors, badAddress);
}

// GET EVENT STATUS NOTIFICATION, polled, media class: event code 5 is the background
// format's completion. A failing command ends the writer with its result.
int32_t DvdPlusRwRecorder::waitForBackgroundFormat() {
    for (int i = 0; i < kFormatPolls && !port_.aborted(); ++i) {
        Command c = makeCommand(Op::GetEventStatusNotification);
        c.direction = Direction::FromDevice;
        c.cdb[1] = 0x01;
        c.cdb[4] = 0x10;
        std::vector<uint8_t> answer(32);
        putBe16(c, 7, static_cast<uint16_t>(answer.size()));
        Reply r = port_.send(c, answer);
        if (!r.ok()) return r.result;
        if ((answer[4] & 0x0F) == kBackgroundFormatCompleted) return 1;
        port_.pause(kPollMs);
    }
    return 1;
}

int32_t DvdPlusRwRecorder::endTrack(const Layout&, size_t, bool, bool) {
    if (test_) return 1;
    if (formatted_) return waitForBackgroundFormat();
    if (int32_t r = synchronizeCache(port_, true); r != 1) return r;
    pollUntilAnswering(port_, Op::TestUnitReady, kPollMs, kPollLimit);
    return 1;
}

}  // namespace qo::record
