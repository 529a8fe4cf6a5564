// The RIFF walk and the ASF header scan on arbitrary bytes: no read outside the input, and
// a layout that always lies inside it.
#include <cstdlib>

#include "asf_header.h"
#include "riff_wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vardo::audio;
    MemoryBytes bytes({data, size});
    if (auto w = parseWav(bytes)) {
        if (w->dataSize == 0 || w->dataOffset + w->dataSize > size) std::abort();
        (void)w->isCdAudio();
        (void)w->sectors();
    }
    (void)isEncryptedAsf(bytes);
    return 0;
}
