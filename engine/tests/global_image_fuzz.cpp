// Any byte string given to the global image loader is refused or described, never trusted.
#include <cstddef>
#include <cstdint>

#include "image/global_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qo::image::GlobalImageReader reader(qo::image::memorySource({data, size}));
    if (!reader.open().ok()) return 0;
    qo::DiscDescription d;
    if (reader.readDescription(d).ok()) {
        for (int i = 0; i < d.trackCount; ++i) {
            qo::image::TrackDescriptor td;
            uint64_t offset = 0;
            if (reader.findTrack(i + 1, td, offset).ok() && td.length > 0) {
                uint8_t first[16];
                (void)reader.source().readAt(offset, first);
            }
        }
    }
    return 0;
}
