/*
 * Turns a failed command's sense record into one of the kSense result codes. classifySense packs
 * the sense key, ASC and ASCQ into one code. It checks that code against the per-drive-class
 * tolerances first, then the general meanings, and the first matching row wins. Anything unmatched
 * gives kSenseOther.
 */
#include "commands/classify_sense.h"

#include <vardo/base/sense_conditions.h>

namespace qo {
namespace {

namespace c = vardo::condition;

constexpr uint8_t kWrite10 = 0x2A;
constexpr uint8_t kAnyCommand = 0;

// Drive-class exceptions: errors a class reports that its recordings survive. A row with an
// ASC of its own matches that ASC whatever the key and qualifier.
struct Tolerance {
    int32_t driveClass;
    uint8_t opcode;  // kAnyCommand or the failed command
    uint32_t condition;
    // Zero means the row matches on condition; any other value makes it match on ASC alone.
    uint8_t ascOnly = 0;
};
constexpr Tolerance kToleratedByClass[] = {
    {2300, kAnyCommand, 0, 0xBA},
    {2400, kWrite10, c::kLbaOutOfRange.code()},
    {1700, kWrite10, c::kLbaOutOfRange.code()},
    {1500, kAnyCommand, c::kApplicationTagCheckFailed.code()},
    {3500, kAnyCommand, c::kApplicationTagCheckFailed.code()},
    {1701, kWrite10, c::kInvalidFieldInCdb.code()},
    {1060, kWrite10, c::kWriteError.code()},
    {1050, kWrite10, c::kEndOfUserArea.code()},
    {2104, kAnyCommand, c::kWriteError.code()},
    {2104, kAnyCommand, c::kWriteErrorRecoveryFailed.code()},
    {2104, kAnyCommand, c::kLossOfStreaming.code()},
    {1302, kAnyCommand, c::kInvalidAddressForWrite.code()},
};

// Every other drive: what each condition means for a recording. Conditions not listed: -10.
struct Meaning {
    uint32_t condition;
    int32_t result;
};
constexpr Meaning kMeanings[] = {
    {c::kNoReferencePosition.code(), kSenseMediumUnusable},
    {c::kIncompatibleMedium.code(), kSenseMediumUnusable},
    {c::kMediumUnknownFormat.code(), kSenseMediumUnusable},
    {c::kMediumIncompatibleFormat.code(), kSenseMediumUnusable},
    {c::kCannotRecoverToc.code(), kSenseMediumUnusable},
    {c::kPowerCalibrationFailed.code(), kSenseMediumUnusable},
    {c::kWriteError.code(), kSenseWriteError},
    {c::kWriteErrorRecoveryFailed.code(), kSenseWriteError},
    {c::kWriteErrorRecoveryNeeded.code(), kSenseTolerated},
    {c::kLossOfStreaming.code(), kSenseTolerated},
    {c::kPaddingBlocksAdded.code(), kSenseTolerated},
    {c::kTrackFollowingError.code(), kSenseServo},
    {c::kTrackingServoFailure.code(), kSenseServo},
    {c::kFocusServoFailure.code(), kSenseServo},
    {c::kSpindleServoFailure.code(), kSenseServo},
    {c::kHeadSelectFault.code(), kSenseServo},
};

bool toleratedByClass(int32_t cls, uint8_t opcode, uint32_t e, uint8_t asc) {
    for (const Tolerance& t : kToleratedByClass) {
        if (t.driveClass != cls || (t.opcode != kAnyCommand && t.opcode != opcode)) continue;
        // An ASC-only row ignores the key and qualifier, and the condition field is not compared
        // at all.
        if (t.ascOnly ? t.ascOnly == asc : t.condition == e) return true;
    }
    return false;
}

}  // namespace

int32_t classifySense(int32_t driveClass, uint8_t opcode, const SenseRecord& sense) {
    // In fixed-format sense data, the key is the low nibble of byte 2, the ASC is byte 12 and the
    // ASCQ is byte 13. For example, key 3, ASC 0x0C, ASCQ 0 gives 0x030C00.
    const uint32_t key = sense[2] & 0x0F;
    const uint8_t asc = sense[12];
    const uint32_t e = key << 16 | uint32_t(asc) << 8 | sense[13];
    // Class exceptions come first, so they override the general table. For example, a write error
    // listed for a class gives -25, not -27.
    if (toleratedByClass(driveClass, opcode, e, asc)) return kSenseTolerated;
    for (const Meaning& m : kMeanings)
        if (m.condition == e) return m.result;
    return kSenseOther;
}

}  // namespace qo
