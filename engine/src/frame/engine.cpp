/*
 * The engine is a process-wide singleton whose one mutex guards the transport, the published drive
 * list and the system family. `init` reads the drive table, loads the companions and opens a
 * transport, and `initWith` publishes it. `scanDrives` enumerates without the lock and publishes
 * the new list only if the transport is still the same. `end` needs no live contexts; it drops the
 * transport and the list, waits for abandoned commands, and only then unloads the companions.
 * Readers receive `shared_ptr` copies, so the state they hold outlives a rescan or an end.
 */
#include "frame/engine.h"

#include "commands/executor.h"
#include "forwarding.h"
#include "frame/enumerate.h"
#include "identify/drive_table.h"
#include "qohelper_protocol.h"

namespace qo {

Engine& Engine::instance() {
    static Engine e;
    return e;
}

// 20000 ms for the NT family, 12000 ms otherwise.
uint32_t helperGraceMs(SystemFamily f) { return f == SystemFamily::Nt ? 20000 : 12000; }

int32_t Engine::init(int32_t transport) {
    {
        std::lock_guard lock(mutex_);
        // This early check is repeated under the lock in `initWith`, because another init can
        // publish a transport in between.
        if (transport_ || contexts_.size() > 0) return -2;
    }
    driveTable();  // the INI additions are read before any drive is identified
    loadCompanionLibraries();
    std::shared_ptr<Transport> t;
    // On the 9x family only the helper and sg transports can open; any other value leaves `t` null
    // and yields -1.
    if (transport == kTransportHelper) {
        t = openHelperTransport(qohelper::socketPath(), helperGraceMs(systemFamily()));
    } else if (transport == kTransportSg) {
        t = openSgTransport();
    } else if (systemFamily() == SystemFamily::Nt) {
        t = openSrTransport();
    }
    // The companion libraries loaded above stay loaded on this failure.
    if (!t) return -1;
    return initWith(std::move(t));
}

int32_t Engine::initWith(std::shared_ptr<Transport> transport) {
    std::lock_guard lock(mutex_);
    if (transport_ || contexts_.size() > 0) return -2;
    if (!transport) return -1;
    transport_ = std::move(transport);
    return transport_->id();
}

int32_t Engine::end() {
    {
        std::lock_guard lock(mutex_);
        // -2 while no transport is open or any context is still live.
        if (!transport_ || contexts_.size() > 0) return -2;
        transport_.reset();
        drives_.reset();
    }
    // A command abandoned after its time-out still runs in this library's code.
    waitForAbandonedCommands(std::chrono::seconds(5));
    // Unloading comes after the wait, so code running in the companions is not unmapped first.
    unloadCompanionLibraries();
    return 1;
}

int32_t Engine::scanDrives() {
    // Enumeration runs on a copy of the transport pointer, outside the lock.
    auto t = transport();
    if (!t) return -2;
    std::shared_ptr<const DriveList> list;
    int32_t result = enumerateDrives(t, driveTable(), list);
    if (result < 0) return result;
    std::lock_guard lock(mutex_);
    // Compares pointers, so an end followed by a new init during the scan also gives -2.
    if (transport_ != t) return -2;  // ended while scanning
    drives_ = std::move(list);
    return static_cast<int32_t>(drives_->size());
}

std::shared_ptr<Transport> Engine::transport() const {
    std::lock_guard lock(mutex_);
    return transport_;
}

std::shared_ptr<const DriveList> Engine::drives() const {
    std::lock_guard lock(mutex_);
    return drives_;
}

int32_t Engine::checkDrive(int32_t drive) const {
    auto list = drives();
    if (!list) return -2;
    if (drive < 0 || static_cast<size_t>(drive) >= list->size()) return -6;
    return 1;
}

std::optional<DriveRef> Engine::drive(int32_t index) const {
    std::lock_guard lock(mutex_);
    // Both pointers are copied under one lock, so the transport and the list in a `DriveRef`
    // belong together.
    if (!drives_ || !transport_ || index < 0 || static_cast<size_t>(index) >= drives_->size()) return std::nullopt;
    return DriveRef{transport_, drives_, index};
}

int32_t Engine::findContext(int32_t handle, std::shared_ptr<OperationContext>& out) const {
    // -2 before the first scan, even for a handle that is live.
    if (!drives()) return -2;
    out = contexts_.get(handle);
    return out ? 1 : -12;
}

void Engine::setSystemFamily(SystemFamily f) {
    std::lock_guard lock(mutex_);
    family_ = f;
}

SystemFamily Engine::systemFamily() const {
    std::lock_guard lock(mutex_);
    return family_;
}

}  // namespace qo
