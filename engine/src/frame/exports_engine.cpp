// Exports of the engine frame: bring-up, the drive list and its per-drive queries, claims.
#include <cstring>

#include "frame/engine.h"
#include "qo_api.h"

using qo::Engine;

namespace {

// The entry of a drive index, or the export's error result in `result`.
std::shared_ptr<const qo::DriveList> listFor(int32_t drive, int32_t& result) {
    // Returns the whole list rather than the entry; the caller indexes it with the same drive, and
    // the held pointer keeps that list alive while it does. -2 means no list has been scanned yet,
    // and -6 means the index is outside the list.
    auto list = Engine::instance().drives();
    if (!list) {
        result = -2;
        return nullptr;
    }
    if (drive < 0 || static_cast<size_t>(drive) >= list->size()) {
        result = -6;
        return nullptr;
    }
    result = 1;
    return list;
}

}  // namespace

extern "C" int32_t Qo_Init(int32_t transport) { return Engine::instance().init(transport); }

extern "C" int32_t Qo_End(void) { return Engine::instance().end(); }

extern "C" int32_t Qo_ScanDrives(void) { return Engine::instance().scanDrives(); }

extern "C" int32_t Qo_GetDrive(int32_t drive) {
    auto list = Engine::instance().drives();
    if (!list) return -2;
    // Unlike the other queries, an index outside the list gives -4, not -6; a valid index comes
    // back unchanged.
    return drive >= 0 && static_cast<size_t>(drive) < list->size() ? drive : -4;
}

extern "C" int32_t Qo_GetDriveName(int32_t drive, char* name) {
    int32_t r;
    auto list = listFor(drive, r);
    if (!list) return r;
    const std::string& n = (*list)[static_cast<size_t>(drive)].name;
    // Writes the name with its terminating NUL, so the buffer needs size()+1 bytes: a 10-character
    // name writes 11 bytes and returns 10. A null buffer gets only the length.
    if (name) std::memcpy(name, n.c_str(), n.size() + 1);
    return static_cast<int32_t>(n.size());
}

extern "C" int32_t Qo_GetDriveKind(int32_t drive) {
    int32_t r;
    auto list = listFor(drive, r);
    return list ? qo::driveKind((*list)[static_cast<size_t>(drive)]) : r;
}

extern "C" int32_t Qo_GetDriveKindEx(int32_t drive, int32_t* capabilityBits) {
    int32_t r;
    auto list = listFor(drive, r);
    return list ? qo::driveKindEx((*list)[static_cast<size_t>(drive)], capabilityBits) : r;
}

extern "C" int32_t Qo_GetDriveBus(int32_t drive) {
    int32_t r;
    auto list = listFor(drive, r);
    return list ? (*list)[static_cast<size_t>(drive)].busType : r;
}

extern "C" int32_t Qo_GetDriveAddress(int32_t drive) {
    int32_t r;
    auto list = listFor(drive, r);
    return list ? static_cast<int32_t>((*list)[static_cast<size_t>(drive)].address) : r;
}

extern "C" int32_t Qo_GetDriveClass(int32_t drive) {
    int32_t r;
    auto list = listFor(drive, r);
    return list ? (*list)[static_cast<size_t>(drive)].driveClass : r;
}

extern "C" int32_t Qo_ClaimDrive(int32_t drive, int32_t claim) {
    auto& engine = Engine::instance();
    // Adapters pass the index check but cannot be claimed, giving -3. For a device, the claim goes
    // to its transport with the entry's node and address, and any nonzero claim passes true.
    if (int32_t r = engine.checkDrive(drive); r != 1) return r;
    auto ref = engine.drive(drive);
    // -2 when no reference comes back for an index that checkDrive accepted.
    if (!ref) return -2;
    const qo::DriveEntry& e = ref->entry();
    if (e.isAdapter) return -3;
    return ref->transport->claim(*e.node, e.address, claim != 0);
}
