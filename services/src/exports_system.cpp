// System family, drive settings and registry blocks (kept in our own settings store).
#include <cstring>
#include <string>

#include "drive_table_scan.h"
#include "os_version.h"
#include "out_text.h"
#include "qosub.h"
#include "registry_store.h"
#include "vardo/base/atomic_file.h"

namespace {

constexpr const char* kCdromKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Cdrom";
constexpr size_t kMaxEngineBytes = 512u * 1024 * 1024;

std::string userKey(const char* key) { return std::string("HKCU\\") + key; }

}  // namespace

int32_t OSType(char* outText) {
    auto d = qosub::describeOs(qosub::currentOs());
    qosub::copyOut(outText, kQoSubOsTextBuffer, d.text);
    return d.code;
}

int32_t ItsNT() {
    auto d = qosub::describeOs(qosub::currentOs());
    return d.code >= 1000 ? (d.code == 1000 ? 4 : 5) : 0;
}

// The 9x family does not exist here: the call answers as it does on NT.
int32_t DriveSetting9598(int32_t, int32_t, int32_t*, int32_t*, int32_t*) { return -1; }

// The auto-run flag has no effect on Linux desktops we could set from here; it is kept in
// our store so that the drive tuning window shows what the user chose.
int32_t DriveSettingNT(int32_t write, int32_t* autoRun) {
    auto store = qosub::RegistryStore::user();
    if (write) {
        uint8_t value = autoRun && *autoRun ? 1 : 0;
        return store.writeBinary(kCdromKey, "Autorun", std::span(&value, 1)) ? 1 : 0;
    }
    auto stored = store.readBinary(kCdromKey, "Autorun");
    if (autoRun) *autoRun = stored && stored->size() == 1 ? (*stored)[0] : 1;
    return 1;
}

// Restarting the machine is never done by this program; the caller is told it is absent.
int32_t NTRestart() { return -1; }

int32_t ReadRegBlock(const char* key, const char* value, uint8_t* outBlock, int32_t size) {
    if (!key || !value || size < 0) return -1;
    auto stored = qosub::RegistryStore::user().readBinary(userKey(key), value);
    if (!stored) return -1;
    if (stored->size() != static_cast<size_t>(size)) return 0;
    if (size > 0) {
        if (!outBlock) return -1;
        std::memcpy(outBlock, stored->data(), stored->size());
    }
    return 1;
}

int32_t WriteRegBlock(const char* key, const char* value, const uint8_t* block, int32_t size) {
    if (!key || !value || size < 0 || (size > 0 && !block)) return -1;
    std::span<const uint8_t> data(block, static_cast<size_t>(size));
    return qosub::RegistryStore::user().writeBinary(userKey(key), value, data) ? 1 : -1;
}

int32_t GetQoDrives(char* outText, int32_t outSize, const char* enginePath) {
    qosub::copyOut(outText, outSize > 0 ? static_cast<size_t>(outSize) : 0, "");
    if (!enginePath || !outText || outSize <= 0) return 0;
    auto bytes = vardo::readWholeFile(enginePath, kMaxEngineBytes);
    if (!bytes) return 0;
    std::string text;
    int32_t count = 0;
    for (const auto& line : qosub::scanDriveTable(*bytes)) {
        std::string entry = line + "\r\n";
        if (text.size() + entry.size() >= static_cast<size_t>(outSize)) break;
        text += entry;
        ++count;
    }
    qosub::copyOut(outText, static_cast<size_t>(outSize), text);
    return count;
}
