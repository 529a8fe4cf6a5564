// The settings store's loader: any file contents must parse or be refused, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto ini = qosub::RegistryStore::parse(text);
    if (!ini) return 0;
    for (const auto& section : ini->sections)
        for (const auto& [name, value] : section.entries) {
            (void)qosub::RegistryStore::decodeBinary(value);
            (void)qosub::RegistryStore::decodeString(value);
        }
    return 0;
}
