// The settings file is read at every start, whatever is in it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "vardo/app/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vardo::app;
    static const Settings defaults = defaultSettings();
    auto decoded = decodeSettings(std::span(data, size));
    if (!decoded) return 0;
    replaceOutOfRange(*decoded, defaults);
    // A record that was read must write back to a file that reads as the same record
    // (a plain password is hashed on the way, so compare without it).
    decoded->restrictionPassword.clear();
    auto again = decodeSettings(encodeSettings(*decoded));
    if (!again || !(*again == *decoded)) __builtin_trap();
    return 0;
}
