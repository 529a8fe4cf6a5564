// Conversion of decoded PCM of any rate and sample format to 16-bit PCM at 44100 Hz.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

struct SwrContext;

namespace vardo::audio {

class Resampler {
public:
    // Output has one channel when the input is mono (callers widen it at full level, where a
    // downmixing matrix would lower it by 3 dB) and two channels otherwise.
    static std::unique_ptr<Resampler> create(const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    int outChannels() const { return outChannels_; }
    // Converts `frames` frames of input planes (or one interleaved plane) and appends CD bytes.
    bool convert(const uint8_t* const* planes, int frames, std::vector<uint8_t>& out);
    // Appends what the filter still holds.
    bool flush(std::vector<uint8_t>& out);

private:
    Resampler() = default;
    bool run(const uint8_t* const* planes, int frames, std::vector<uint8_t>& out);
    SwrContext* swr_ = nullptr;
    int outChannels_ = 2;
};

// Appends mono 16-bit samples as stereo pairs.
void appendWidened(std::span<const uint8_t> mono, std::vector<uint8_t>& out);

}  // namespace vardo::audio
