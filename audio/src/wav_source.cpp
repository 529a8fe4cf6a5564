#include "wav_source.h"

#include <algorithm>
#include <cstring>

#include "audio_codes.h"

namespace vardo::audio {

std::unique_ptr<WavSource> WavSource::open(InputFile file) {
    auto layout = parseWav(file);
    if (!layout || !layout->isCdAudio()) return nullptr;
    return std::unique_ptr<WavSource>(new WavSource(std::move(file), *layout));
}

ReadResult WavSource::read(std::span<uint8_t> out) {
    // Trailing chunks after the data chunk are never read as audio.
    uint64_t left = layout_.dataSize - position_;
    size_t want = size_t(std::min<uint64_t>(out.size(), left));
    size_t got = file_.readAt(layout_.dataOffset + position_, out.first(want));
    position_ += got;
    std::memset(out.data() + got, 0, out.size() - got);
    return {kDone, int32_t(out.size() / kSectorBytes), 0};
}

}  // namespace vardo::audio
