// Audio tracks from files: the audio library identifies and decodes them; the engine reaches
// it through the companion table, so a missing library is -28, never a crash.
#include <algorithm>

#include "forwarding.h"
#include "record/track_sources.h"

namespace qo::record {
namespace {

using InfoFn = int32_t (*)(const char*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*);
using OpenAsFn = int32_t (*)(int32_t*, int32_t, const char*);
using ReadFn = int32_t (*)(int32_t, int32_t, int32_t*, void*, int32_t*);
using CloseFn = int32_t (*)(int32_t);

constexpr int32_t kAudioSectorBytes = 2352;

template <typename Fn>
Fn audioFunction(int32_t ordinal) {
    return reinterpret_cast<Fn>(companionFunction(ordinal));
}

}  // namespace

int32_t AudioFile::identify(const std::string& path, int32_t& sectors) {
    auto info = audioFunction<InfoFn>(2000);
    if (!info) return -28;
    int32_t kind = 0, valid = 0, channels = 0, rate = 0;
    sectors = 0;
    const int32_t r = info(path.c_str(), &kind, &valid, &channels, &rate, &sectors);
    if (r < 0) return r;
    // Nothing is resampled or remixed: only CD audio can become a track.
    if (!valid || channels != 2 || rate != 44100) return 2;
    return r;
}

int32_t AudioFile::open(int32_t kind, const std::string& path) {
    close();
    auto openAs = audioFunction<OpenAsFn>(2080);
    if (!openAs || !audioFunction<ReadFn>(2020) || !audioFunction<CloseFn>(2030)) return -28;
    const int32_t r = openAs(&handle_, kind, path.c_str());
    if (r < 0) return r;
    open_ = true;
    ended_ = false;
    return 1;
}

int32_t AudioFile::read(std::span<uint8_t> out, int32_t sectors) {
    const size_t want = size_t(std::max(sectors, 0)) * kAudioSectorBytes;
    if (!open_ || out.size() < want) return -20;
    if (ended_) {
        std::fill(out.begin(), out.begin() + std::ptrdiff_t(want), 0);
        return 1;
    }
    int32_t delivered = 0, end = 0;
    const int32_t r = audioFunction<ReadFn>(2020)(handle_, sectors, &delivered, out.data(), &end);
    if (r < 0) return r;
    // Whatever the library reports, only what was asked for counts; the rest is silence.
    delivered = std::clamp(delivered, 0, sectors);
    std::fill(out.begin() + std::ptrdiff_t(size_t(delivered) * kAudioSectorBytes), out.begin() + std::ptrdiff_t(want), 0);
    ended_ = end != 0;
    return 1;
}

void AudioFile::close() {
    if (!open_) return;
    if (auto closeFn = audioFunction<CloseFn>(2030)) closeFn(handle_);
    open_ = false;
}

}  // namespace qo::record
