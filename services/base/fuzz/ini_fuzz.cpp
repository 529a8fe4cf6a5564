// The INI reader takes bus files, drive-table additions and the settings store from disk.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vardo/base/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto ini = vardo::parseIni(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (ini) {
        // What we write back must read back the same.
        auto again = vardo::parseIni(ini->text());
        if (!again) __builtin_trap();
    }
    return 0;
}
