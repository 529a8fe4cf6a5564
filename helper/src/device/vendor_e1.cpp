// Vendor command 0xE1 of the recorder classes 2100-2104, 2130 and 2300 (helper/RECORDING.md,
// "Vendor commands"): with data, session-at-once blocks at wherever the session stands, the
// drive laying down the pregaps the host does not send; without data, the end of a track.
#include <vardo/base/le_record.h>

#include "optical_device.h"

namespace qohelper {

CommandResult OpticalDevice::vendorE1(CommandIo& io) {
    const uint32_t bytes = vardo::loadBe32(io.cdb.data() + 6);
    if (bytes == 0) {
        if (rec_.trackOpen) {
            rec_.trackOpen = false;
            rec_.drainsAt.reset();
        }
        return {};
    }
    if (io.dataOut.size() < bytes) return {Outcome::CheckCondition, sense::kParameterListLength};
    if (!canWrite()) return {Outcome::CheckCondition, sense::kIncompatibleMedium};
    if (!rec_.cue) return {Outcome::CheckCondition, Sense{0x5, 0x2C, 0x00}};
    int32_t at = rec_.next == INT32_MIN ? rec_.cue->firstAddress : rec_.next;
    const Track* track = nullptr;
    for (const auto& t : rec_.tracks)
        if (at < t.end) {
            track = &t;
            break;
        }
    if (!track) return {Outcome::CheckCondition, sense::kLbaOutOfRange};
    at = std::max(at, track->start);
    const uint32_t size = track->storedSize();
    if (size == 0 || bytes % size != 0) return {Outcome::CheckCondition, sense::kIllegalModeForTrack};
    rec_.next = at;
    CommandIo blocks = io;
    blocks.dataOut = io.dataOut.first(bytes);
    return writeBlocks(blocks, at, bytes / size);
}

}  // namespace qohelper
