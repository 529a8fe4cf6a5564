// What sets the recorder classes of the MMC family apart from each other: one row of traits
// per class, read by the standard command path. A class without a row takes the plain MMC
// behaviour.
#pragma once
#include <cstdint>

namespace qo::record {

namespace trait {
inline constexpr uint32_t
    daoAddressLess150 = 1u << 0,      // READ TRACK INFORMATION gives the track's start, not its pregap's
    daoZeroBecomesLeadIn = 1u << 1,   // a disc-at-once address of 0 means -150
    pollWithTestUnitReady = 1u << 2,  // waits on a busy drive with TEST UNIT READY, not READ DISC INFORMATION
    noCalibrationBeforeTao = 1u << 3, // no SEND OPC before the first track-at-once track
    zeroWriteForCalibration = 1u << 4,// a zero-length WRITE(10) instead of SEND OPC before track-at-once
    zeroWriteAfterCue = 1u << 5,      // a zero-length WRITE(10) after the cue sheet
    noCalibrationAfterCue = 1u << 6,  // no SEND OPC after the cue sheet, even on the SCSI bus
    noEmptyIndex0 = 1u << 7,          // the cue sheet leaves out index 0 of a track without pregap
    variantDataForms = 1u << 8,       // cue sheet forms 0x01 / 0x14 / 0x24
    leadInForm01 = 1u << 9,           // lead-in entry of data form 0x01
    leadInFormOfFirstTrack = 1u << 10,// lead-in entry in the variant form of the first track
    rezeroBeforeTao = 1u << 11,       // REZERO UNIT before every track-at-once track
    flushWithoutImmediate = 1u << 12, // SYNCHRONIZE CACHE without the immediate bit at a track's end
    flushTogether = 1u << 13,         // refused immediate flushes wait for every writer of the operation
    clearTestBitAlways = 1u << 14,    // the test bit is cleared at the end of every layout
    keepTestBit = 1u << 15,           // the test bit is never cleared afterwards
    rezeroAfterTest = 1u << 16,       // REZERO UNIT after every track of a test write
    closeWithoutImmediate = 1u << 17, // CLOSE TRACK/SESSION without the immediate bit
    flushWithoutImmediateOnScsi = 1u << 18, // as flushWithoutImmediate, on the SCSI bus only
    flushAfterWriteError = 1u << 19,  // a failed track-at-once write is followed by a flush
    clearTestAfterWriteError = 1u << 20; // a failed test write has its test bit cleared
}  // namespace trait

struct MmcClass {
    int32_t driveClass = 0;
    uint32_t traits = 0;
    bool has(uint32_t t) const { return (traits & t) != 0; }
};

// The row of `driveClass`, or an empty row for a class the table does not name.
MmcClass mmcClass(int32_t driveClass);

}  // namespace qo::record
