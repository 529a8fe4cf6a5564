#include "resampler.h"

#include "audio_codes.h"

extern "C" {
#include <libswresample/swresample.h>
}

namespace vardo::audio {

std::unique_ptr<Resampler> Resampler::create(const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate) {
    if (inRate <= 0 || inLayout.nb_channels <= 0) return nullptr;
    std::unique_ptr<Resampler> r(new Resampler);
    r->outChannels_ = inLayout.nb_channels == 1 ? 1 : 2;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, r->outChannels_);
    AVChannelLayout in{};
    int rc = av_channel_layout_copy(&in, &inLayout);
    if (rc >= 0)
        rc = swr_alloc_set_opts2(&r->swr_, &outLayout, AV_SAMPLE_FMT_S16, kCdRate, &in, inFormat, inRate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || swr_init(r->swr_) < 0) return nullptr;
    return r;
}

Resampler::~Resampler() { swr_free(&swr_); }

bool Resampler::run(const uint8_t* const* planes, int frames, std::vector<uint8_t>& out) {
    int room = swr_get_out_samples(swr_, frames);
    if (room < 0) return false;
    size_t frameBytes = size_t(outChannels_) * 2;
    size_t old = out.size();
    out.resize(old + size_t(room) * frameBytes);
    uint8_t* dst = out.data() + old;
    int got = swr_convert(swr_, &dst, room, const_cast<const uint8_t**>(planes), frames);
    if (got < 0) {
        out.resize(old);
        return false;
    }
    out.resize(old + size_t(got) * frameBytes);
    return true;
}

bool Resampler::convert(const uint8_t* const* planes, int frames, std::vector<uint8_t>& out) {
    return frames <= 0 || run(planes, frames, out);
}

bool Resampler::flush(std::vector<uint8_t>& out) { return run(nullptr, 0, out); }

void appendWidened(std::span<const uint8_t> mono, std::vector<uint8_t>& out) {
    size_t old = out.size();
    out.resize(old + mono.size() / 2 * 4);
    uint8_t* dst = out.data() + old;
    for (size_t i = 0; i + 1 < mono.size(); i += 2, dst += 4) {
        dst[0] = dst[2] = mono[i];
        dst[1] = dst[3] = mono[i + 1];
    }
}

}  // namespace vardo::audio
