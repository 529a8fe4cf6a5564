// The printer settings come back from the settings file at every label print.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "page_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto p = qosub::parsePageSetup(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!(qosub::parsePageSetup(qosub::formatPageSetup(p)) == p)) __builtin_trap();
    return 0;
}
