/*
 * Runs every protocol decoder over the same fuzzer bytes, giving the frame-header decoder at most
 * the first 16.
 */
#include "qohelper_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> in(data, size);
    (void)qohelper::decodeFrameHeader(in.first(std::min<size_t>(size, 16)));
    (void)qohelper::decodeCommandRequest(in);
    (void)qohelper::decodeDeviceList(in);
    (void)qohelper::decodeClaimBlock(in);
    (void)qohelper::decodeControlBlock(in);
    return 0;
}
