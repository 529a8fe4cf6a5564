/*
 * Feeds fuzzer bytes to parseBus as bus text and discards the result.
 */
#include "bus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    (void)qohelper::parseBus(std::string_view(reinterpret_cast<const char*>(data), size), "/nonexistent", &why);
    return 0;
}
