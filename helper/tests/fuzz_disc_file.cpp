/*
 * Decodes fuzzer bytes as a disc file and re-encodes whatever decodes.
 */
#include "medium.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    auto d = qohelper::decodeDiscFile({data, size}, &why);
    if (d) (void)qohelper::encodeDiscFile(*d);
    return 0;
}
