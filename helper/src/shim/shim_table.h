// The devices the shim shows and the descriptors it handed out for them.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qohelper_protocol.h"

namespace qohelper::shim {

struct ShownDevice {
    uint8_t adapter = 0;
    uint8_t target = 0;
    bool atapi = true;
};

// A descriptor the program holds for one of our devices.
struct OpenDevice {
    int index = 0;          // N of /dev/srN or /dev/sgN
    bool generic = false;   // sg (character) or sr (block)
    ShownDevice device;
    std::mutex mutex;       // one command at a time on one descriptor
    std::unique_ptr<Client> client;
    int reservedSize = 65536;
    int timeoutJiffies = 6000;
    uint64_t offset = 0;    // file position of a block device read
};

// "/dev/sg3" -> (3, true); "/dev/sr0" -> (0, false); nullopt for other paths.
std::optional<std::pair<int, bool>> parseDevicePath(const char* path);
// The service's optical devices, fetched once; empty when the service is not there.
const std::vector<ShownDevice>& shownDevices();
std::string serviceSocket();
// Devices whose nodes this user may not open, as for a user outside the drives' group:
// QO_SHIM_CLOSED lists their numbers N ("0,2"); /dev/srN and /dev/sgN then refuse with
// EACCES and belong to root and the group "cdrom".
bool closedToUser(int index);

void remember(int fd, std::shared_ptr<OpenDevice> d);
std::shared_ptr<OpenDevice> lookup(int fd);
void forget(int fd);

// Set QO_SHIM_DEBUG to see what the shim does not answer.
void debugLog(const char* fmt, ...);

}  // namespace qohelper::shim
