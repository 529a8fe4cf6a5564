// Vendor command 0xE1 of the recorder classes 2100-2104, 2130 and 2300 (helper/RECORDING.md,
// "Vendor commands"): with data, session-at-once blocks at wherever the session stands, the
// drive laying down the pregaps the host does not send, and before them the lead-in's CD-TEXT
// when the cue sheet announced it; without data, the end of a track.
#include <vardo/base/le_record.h>

#include "optical_device.h"

namespace qohelper {
namespace {

constexpr uint32_t kLeadInBlockBytes = 96;

}  // namespace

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
    if (!rec_.cue) return {Outcome::CheckCondition, sense::kSequenceError};
    if (rec_.cue->leadInText && (rec_.next == INT32_MIN || rec_.next < rec_.cue->firstAddress)) {
        // CD-TEXT: one R-W block of 96 bytes a command, laid down from the lead-in's start;
        // the first larger request is the program area's, and ends the lead-in wherever the
        // host stopped.
        const int32_t from = rec_.next == INT32_MIN ? medium_->layout().leadInStart : rec_.next;
        if (bytes == kLeadInBlockBytes) return writeSessionAtOnce(io.dataOut.first(bytes), from, 1, kLeadInBlockBytes);
        rec_.next = rec_.cue->firstAddress;
        if (CommandResult r = writeSessionAtOnce({}, rec_.next, 0, kLeadInBlockBytes); r.outcome != Outcome::Good) return r;
    }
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
