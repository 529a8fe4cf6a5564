/*
 * Holds the class traits table as a constexpr array, and mmcClass searches it one row at a time by
 * class number. The standard path asks the returned row about each trait with has(). A class that
 * is not in the table gets a row with its own number and no traits, so every has() answers false.
 * That is the same answer as the rows written with 0, such as 1200 or 2300.
 */
#include "record/classes/mmc_family.h"

#include <array>

namespace qo::record {
namespace {

using namespace trait;

// Common sets of the rows below.
constexpr uint32_t kVendorSet = daoAddressLess150 | noEmptyIndex0 | variantDataForms | leadInFormOfFirstTrack;

// The one table of class traits. Classes with their own sequences (the DVD recorders, 2300)
// still have rows for what they share with the family (cue sheet, polling).
constexpr std::array<MmcClass, 33> kClasses{{
    {1000, daoAddressLess150 | pollWithTestUnitReady | noCalibrationBeforeTao | clearTestBitAlways},
    {1010, daoAddressLess150 | noCalibrationBeforeTao | clearTestBitAlways},
    {1050, daoAddressLess150 | pollWithTestUnitReady | noCalibrationBeforeTao | clearTestBitAlways},
    {1060, daoAddressLess150 | noCalibrationBeforeTao | noEmptyIndex0},
    {1100, daoAddressLess150 | leadInForm01 | rezeroAfterTest},
    {1101, daoAddressLess150 | pollWithTestUnitReady | noEmptyIndex0 | leadInForm01},
    {1200, 0},
    {1300, 0},
    {1301, 0},
    {1302, noEmptyIndex0 | leadInFormOfFirstTrack},
    {1303, 0},
    {1400, 0},
    {1401, 0},
    {1402, 0},
    {1403, zeroWriteAfterCue},
    {1500, daoAddressLess150 | pollWithTestUnitReady | rezeroBeforeTao | flushWithoutImmediateOnScsi | flushAfterWriteError},
    {1700, flushTogether},
    {1701, daoAddressLess150 | variantDataForms | leadInFormOfFirstTrack},
    {1702, variantDataForms | leadInFormOfFirstTrack},
    {1900, daoZeroBecomesLeadIn | zeroWriteForCalibration | zeroWriteAfterCue | noEmptyIndex0 | leadInForm01 |
               closeWithoutImmediate | clearTestAfterWriteError},
    {2100, kVendorSet | noCalibrationAfterCue},
    {2101, kVendorSet | noCalibrationAfterCue | keepTestBit},
    {2102, kVendorSet},
    {2103, kVendorSet},
    {2104, kVendorSet},
    {2130, kVendorSet},
    {2200, 0},
    {2300, 0},
    {2400, 0},
    {2701, daoAddressLess150 | noEmptyIndex0 | leadInForm01},
    {3300, daoAddressLess150 | flushWithoutImmediate},
    {3400, daoAddressLess150 | noEmptyIndex0},
    {3500, daoAddressLess150 | pollWithTestUnitReady | rezeroBeforeTao},
}};

}  // namespace

// The search is linear over the 33 rows and the first match wins; each class number appears only
// once, so no row hides another.
MmcClass mmcClass(int32_t driveClass) {
    for (const auto& c : kClasses)
        if (c.driveClass == driveClass) return c;
    // The class number is kept and the traits are 0, so the caller can still tell which class it
    // asked for.
    return {driveClass, 0};
}

}  // namespace qo::record
