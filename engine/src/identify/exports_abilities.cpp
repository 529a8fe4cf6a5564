// Exports that answer a drive's abilities from its identified entry, and the table rows.
#include <algorithm>
#include <cstring>

#include "frame/engine.h"
#include "identify/drive_table.h"
#include "qo_api.h"

using qo::DriveEntry;

namespace {

// checkDrive validates the index, and the entry is then read from a snapshot of the drive list;
// the lambda's value becomes the export's result.
template <class F>
int32_t withEntry(int32_t drive, F&& f) {
    auto& engine = qo::Engine::instance();
    if (int32_t r = engine.checkDrive(drive); r != 1) return r;
    auto list = engine.drives();
    // Checks the index again against the snapshot: -6 when the list is gone or shorter.
    if (!list || static_cast<size_t>(drive) >= list->size()) return -6;
    return f((*list)[static_cast<size_t>(drive)]);
}

// Up to and including the terminating 0; the list always has one within its slots.
void copyList(const qo::SpeedList& from, int32_t* to) {
    if (!to) return;
    // For example, {48,40,24,0,...} writes four values. A list with no 0 is copied whole.
    auto end = std::find(from.begin(), from.end(), 0);
    std::copy(from.begin(), end == from.end() ? end : end + 1, to);
}

template <size_t N>
void copyArray(const std::array<int32_t, N>& from, int32_t* to) {
    // Table arrays are copied whole, trailing zeros included: 8 slots for the CD lists and 4 for
    // the DVD lists.
    if (to) std::copy(from.begin(), from.end(), to);
}

void put(int32_t* out, int32_t v) {
    if (out) *out = v;
}

}  // namespace

extern "C" int32_t Qo_GetMaxReadSpeedCD(int32_t drive, int32_t* speed) {
    // The comma operator stores the value through put, then yields 1 as the export's result.
    return withEntry(drive, [&](const DriveEntry& e) { return put(speed, e.maxReadSpeedCD), 1; });
}
extern "C" int32_t Qo_GetWriteSpeedsCD(int32_t drive, int32_t* list) {
    return withEntry(drive, [&](const DriveEntry& e) { return copyList(e.writeSpeedsCD, list), 1; });
}
extern "C" int32_t Qo_GetReWriteSpeedsCD(int32_t drive, int32_t* list) {
    return withEntry(drive, [&](const DriveEntry& e) { return copyList(e.rewriteSpeedsCD, list), 1; });
}
extern "C" int32_t Qo_GetMaxReadSpeedDVD(int32_t drive, int32_t* speed) {
    return withEntry(drive, [&](const DriveEntry& e) { return put(speed, e.maxReadSpeedDVD), 1; });
}
extern "C" int32_t Qo_GetWriteSpeedsDVD(int32_t drive, int32_t* list) {
    return withEntry(drive, [&](const DriveEntry& e) { return copyList(e.writeSpeedsDVD, list), 1; });
}
extern "C" int32_t Qo_GetReWriteSpeedsDVD(int32_t drive, int32_t* list) {
    return withEntry(drive, [&](const DriveEntry& e) { return copyList(e.rewriteSpeedsDVD, list), 1; });
}

extern "C" int32_t Qo_GetTestRemember(int32_t drive) {
    // Answers 23 or 24, never 1 or 0.
    return withEntry(drive, [](const DriveEntry& e) { return e.testRemember != 0 ? 23 : 24; });
}

extern "C" int32_t Qo_GetCDTextSupport(int32_t drive) {
    return withEntry(drive, [](const DriveEntry& e) {
        // Read and write give 85, read only 83, write only 84, and neither 1.
        if (e.cdTextRead && e.cdTextWrite) return 85;
        if (e.cdTextRead) return 83;
        if (e.cdTextWrite) return 84;
        return 1;
    });
}

extern "C" int32_t Qo_GetUnderrunProtection(int32_t drive) {
    return withEntry(drive, [](const DriveEntry& e) {
        // The first flag wins when both bits are set: 8192. The vendor-page flag alone gives
        // 16384, and neither gives 1.
        if (e.flags & qo::kFlagBufeUnderrun) return 8192;
        if (e.flags & qo::kFlagVendorPageUnderrun) return 16384;
        return 1;
    });
}

extern "C" int32_t Qo_HasFlag10(int32_t drive) {
    // -28 means only that the flag is absent, not that the call failed.
    return withEntry(drive, [](const DriveEntry& e) { return (e.flags & qo::kFlag10) ? 1 : -28; });
}

extern "C" int32_t Qo_HasBattery(int32_t drive) {
    return withEntry(drive, [](const DriveEntry& e) { return (e.flags & qo::kFlagBattery) ? 1 : -28; });
}

extern "C" int32_t Qo_GetTableRow(int32_t row, int32_t* type, int32_t* driveClass, char* vendor, char* product,
                                  int32_t* maxReadCD, int32_t* writeSpeeds, int32_t* rewriteSpeeds,
                                  int32_t* maxReadDVD, int32_t* writeSpeedsDVD, int32_t* rewriteSpeedsDVD,
                                  int32_t* testRemember, int32_t* feedType, int32_t* busType, int32_t* readCommand,
                                  int32_t* bugs, int32_t* flags) {
    // The first call may load the table and its INI additions. Row indices count spare rows 0-9
    // first and end before the terminator; anything outside gives -4.
    auto rows = qo::driveTable().rows();
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) return -4;
    const qo::DriveTableRow& r = rows[static_cast<size_t>(row)];
    put(type, r.type);
    put(driveClass, r.driveClass);
    // Copies the full 9-byte and 17-byte columns, NUL padding included, so the caller's buffers
    // need those sizes.
    if (vendor) std::memcpy(vendor, r.vendor.data(), r.vendor.size());
    if (product) std::memcpy(product, r.product.data(), r.product.size());
    put(maxReadCD, r.maxReadSpeedCD);
    copyArray(r.writeSpeeds, writeSpeeds);
    copyArray(r.rewriteSpeeds, rewriteSpeeds);
    put(maxReadDVD, r.maxReadSpeedDVD);
    copyArray(r.writeSpeedsDVD, writeSpeedsDVD);
    copyArray(r.rewriteSpeedsDVD, rewriteSpeedsDVD);
    put(testRemember, r.testRemember);
    put(feedType, r.feedType);
    put(busType, r.busType);
    put(readCommand, r.readCommand);
    // Bugs and flags are unsigned in the table and reinterpreted as int32, so a set bit 31 reads
    // as negative.
    put(bugs, static_cast<int32_t>(r.bugs));
    put(flags, static_cast<int32_t>(r.flags));
    return 1;
}
