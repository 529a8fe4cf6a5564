// The forwarders 1000-1150 and 2000-2040: generated from the companions' export lists.
#include "forwarding.h"

#include <array>
#include <atomic>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>

#include "qo_api.h"
#include "qomas_api.h"
#include "qowave_api.h"

namespace qo {
namespace {

// Ordinals map to slots as ordinal minus 1000, so the table has 1081 slots; ordinal 2040, for
// example, lands in slot 1040.
constexpr int32_t kFirstOrdinal = 1000;
constexpr int32_t kLastOrdinal = 2080;

// The library handles are read and written only under `mutex`. The slots are atomic, so
// `companionFunction` can read them without taking the lock while a load or unload fills or clears
// them.
struct Companions {
    std::mutex mutex;
    void* mas = nullptr;
    void* wave = nullptr;
    std::array<std::atomic<void*>, kLastOrdinal - kFirstOrdinal + 1> slots{};
};

// A function-local static, built on first use and shared by the load, unload and lookup calls.
Companions& companions() {
    static Companions c;
    return c;
}

// Asks the dynamic loader which shared object holds `Qo_Resolve` and returns that object's folder.
// Returns an empty path when `dladdr` fails or gives no file name.
std::filesystem::path ownFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Qo_Resolve), &info) && info.dli_fname)
        return std::filesystem::path(info.dli_fname).parent_path();
    return {};
}

using Resolver = void* (*)(int32_t);

// Opens one companion, looks up its resolver and calls it once for each listed ordinal, storing
// each answer in that ordinal's slot. Each outcome is appended to `report`, and the library
// handle, or null, is returned. A resolver that answers null for an ordinal leaves that slot null,
// so its forwarder returns -28.
void* openCompanion(const std::filesystem::path& folder, const char* file, const char* resolverName,
                    std::initializer_list<int32_t> ordinals, std::string& report) {
    auto path = folder / file;
    // Kept mapped after dlclose: the codecs behind the audio library hold start-up
    // allocations in their statics, which must stay reachable for the process's lifetime.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib) {
        report += std::string(file) + ": not loaded; ";
        return nullptr;
    }
    auto resolve = reinterpret_cast<Resolver>(dlsym(lib, resolverName));
    // Without a resolver no slot is filled, and the library is closed again.
    if (!resolve) {
        report += std::string(file) + ": no resolver; ";
        dlclose(lib);
        return nullptr;
    }
    // Every listed ordinal must lie in 1000-2080, because the slot index is not range-checked
    // here.
    for (int32_t ord : ordinals) companions().slots[static_cast<size_t>(ord - kFirstOrdinal)] = resolve(ord);
    report += std::string(file) + ": loaded; ";
    return lib;
}

}  // namespace

// A companion that is already loaded is skipped, so a repeated call only retries the missing ones.
// The report then names only the libraries tried in that call.
std::string loadCompanionLibraries() {
    auto& c = companions();
    std::lock_guard lock(c.mutex);
    std::string report;
    auto folder = ownFolder();
    if (!c.mas)
        c.mas = openCompanion(folder, "libQoMas.so", "QoMas_Resolve",
                              {1000, 1010, 1020, 1030, 1031, 1040, 1050, 1060, 1070, 1080, 1090, 1100, 1120,
                               1130, 1140, 1150},
                              report);
    if (!c.wave)
        c.wave = openCompanion(folder, "libQoWave.so", "QoWave_Resolve",
                               {2000, 2010, 2020, 2030, 2040, 2050, 2060, 2070, 2080}, report);
    return report;
}

void unloadCompanionLibraries() {
    auto& c = companions();
    std::lock_guard lock(c.mutex);
    // The slots are cleared before the libraries are closed, so a forwarder called meanwhile gets
    // null and returns -28.
    for (auto& s : c.slots) s = nullptr;
    if (c.mas) dlclose(c.mas);
    if (c.wave) dlclose(c.wave);
    c.mas = c.wave = nullptr;
}

void* companionFunction(int32_t ordinal) {
    // Ordinals outside the table give null, as does a slot whose library or resolver supplied
    // nothing.
    if (ordinal < kFirstOrdinal || ordinal > kLastOrdinal) return nullptr;
    return companions().slots[static_cast<size_t>(ordinal - kFirstOrdinal)].load();
}

}  // namespace qo

// Each forwarder calls the companion's function of the same ordinal with the same arguments.
#define QO_EXPORT(ordinal, name, params, args)                                   \
    extern "C" int32_t QoFwd_##name params {                                     \
        using Fn = int32_t(*) params;                                            \
        auto fn = reinterpret_cast<Fn>(qo::companionFunction(ordinal));          \
        return fn ? fn args : -28;                                               \
    }
#include "qomas_exports.inc"
#include "qowave_exports.inc"
#undef QO_EXPORT
