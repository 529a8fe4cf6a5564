/*
 * Maps /dev/sgN and /dev/srN paths onto the drive service's optical devices and keeps the
 * process-wide table of descriptors handed out for them. shownDevices fetches the service's device
 * list once through a Client and keeps only device entries of peripheral type 5. parseDevicePath
 * accepts N only below that list's size, so the first path it parses triggers the fetch. remember,
 * lookup and forget share gMutex over the map and pass shared_ptrs, so a device already looked up
 * outlives forget.
 */
#include "shim_table.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace qohelper::shim {

namespace {
std::mutex gMutex;
std::map<int, std::shared_ptr<OpenDevice>> gOpen;
}  // namespace

std::optional<std::pair<int, bool>> parseDevicePath(const char* path) {
    if (!path || std::strncmp(path, "/dev/s", 6) != 0) return std::nullopt;
    const char* kind = path + 6;
    bool generic;
    if (kind[0] == 'g') generic = true;
    else if (kind[0] == 'r') generic = false;
    else return std::nullopt;
    const char* digits = kind + 1;
    // One to three digits keep n below 1000, so the sum cannot overflow; "/dev/sr" alone and
    // "/dev/sg0001" are both refused.
    if (!*digits || std::strlen(digits) > 3) return std::nullopt;
    int n = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        n = n * 10 + (*p - '0');
    }
    if (n >= static_cast<int>(shownDevices().size())) return std::nullopt;
    return std::make_pair(n, generic);
}

std::string serviceSocket() { return socketPath(); }

bool closedToUser(int index) {
    static const std::vector<int> closed = [] {
        std::vector<int> out;
        const char* list = std::getenv("QO_SHIM_CLOSED");
        // The list is comma-separated integers, and the first token strtol cannot read ends it, so
        // "0,x,2" closes only device 0.
        for (const char* p = list; p && *p;) {
            char* end = nullptr;
            const long n = std::strtol(p, &end, 10);
            if (end == p) break;
            out.push_back(static_cast<int>(n));
            p = *end == ',' ? end + 1 : end;
        }
        return out;
    }();
    for (int n : closed)
        if (n == index) return true;
    return false;
}

const std::vector<ShownDevice>& shownDevices() {
    static const std::vector<ShownDevice> devices = [] {
        std::vector<ShownDevice> out;
        Client c(serviceSocket());
        std::vector<DeviceEntry> list;
        if (c.listDevices(list, 5000) != Client::Result::Ok) {
            debugLog("QoSgShim: no drive service: %s\n", c.lastError().c_str());
            return out;
        }
        for (const auto& e : list)
            if (e.isDevice && e.peripheralType == 5) out.push_back({e.adapter, e.target, e.atapi});
        return out;
    }();
    return devices;
}

void remember(int fd, std::shared_ptr<OpenDevice> d) {
    std::shared_ptr<OpenDevice> stale;
    std::lock_guard lock(gMutex);
    // stale is declared before the lock, so an entry replaced for a reused fd is destroyed only
    // after the lock is released.
    stale = std::exchange(gOpen[fd], std::move(d));
}

std::shared_ptr<OpenDevice> lookup(int fd) {
    std::lock_guard lock(gMutex);
    auto it = gOpen.find(fd);
    return it == gOpen.end() ? nullptr : it->second;
}

void forget(int fd) {
    // The device is dropped outside the lock: its connection's close comes back here.
    std::shared_ptr<OpenDevice> gone;
    {
        std::lock_guard lock(gMutex);
        auto it = gOpen.find(fd);
        if (it == gOpen.end()) return;
        gone = std::move(it->second);
        gOpen.erase(it);
    }
}

void debugLog(const char* fmt, ...) {
    static const bool on = std::getenv("QO_SHIM_DEBUG") != nullptr;
    if (!on) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

}  // namespace qohelper::shim
