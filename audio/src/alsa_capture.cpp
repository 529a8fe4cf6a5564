#include <alsa/asoundlib.h>

#include "audio_codes.h"
#include "capture_backend.h"

namespace vardo::audio {
namespace {

// Capture devices of the sound cards: a default that cannot be opened on a machine without
// any means there is no wave input at all, not a device that refused.
int countCaptureDevices() {
    int devices = 0;
    for (int card = -1; snd_card_next(&card) == 0 && card >= 0;) {
        char name[32];
        snprintf(name, sizeof name, "hw:%d", card);
        snd_ctl_t* ctl = nullptr;
        if (snd_ctl_open(&ctl, name, 0) < 0) continue;
        snd_pcm_info_t* info = nullptr;
        snd_pcm_info_malloc(&info);
        for (int dev = -1; info && snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0;) {
            snd_pcm_info_set_device(info, unsigned(dev));
            snd_pcm_info_set_subdevice(info, 0);
            snd_pcm_info_set_stream(info, SND_PCM_STREAM_CAPTURE);
            if (snd_ctl_pcm_info(ctl, info) >= 0) ++devices;
        }
        snd_pcm_info_free(info);
        snd_ctl_close(ctl);
    }
    return devices;
}

class AlsaCapture final : public CaptureBackend {
public:
    ~AlsaCapture() override {
        if (pcm_) snd_pcm_close(pcm_);
    }

    int32_t open() override {
        // The configured default may capture through a sound server or a plug-in without a
        // card of the machine's own, so it is tried before the cards are counted.
        if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) {
            pcm_ = nullptr;
            return countCaptureDevices() == 0 ? kNoInputDevice : kInputOpen;
        }
        // Half a second of device buffer, as the two 16-sector buffers gave.
        if (snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kCdChannels, kCdRate, 1,
                               500000) < 0)
            return kInputBuffers;
        return kDone;
    }

    int32_t start() override {
        if (snd_pcm_prepare(pcm_) < 0 || snd_pcm_start(pcm_) < 0) return kInputStart;
        return kDone;
    }

    long capture(std::span<uint8_t> out, int timeoutMs) override {
        if (snd_pcm_wait(pcm_, timeoutMs) < 0 && snd_pcm_recover(pcm_, -EPIPE, 1) < 0) return -1;
        snd_pcm_sframes_t frames = snd_pcm_readi(pcm_, out.data(), out.size() / 4);
        if (frames == -EAGAIN) return 0;
        if (frames < 0) {
            // An overrun loses what the device held; capture goes on.
            if (snd_pcm_recover(pcm_, int(frames), 1) < 0 || snd_pcm_start(pcm_) < 0) return -1;
            return 0;
        }
        return long(frames) * 4;
    }

    void stop() override {
        if (pcm_) snd_pcm_drop(pcm_);
    }

private:
    snd_pcm_t* pcm_ = nullptr;
};

}  // namespace

std::unique_ptr<CaptureBackend> makeAlsaCapture() { return std::make_unique<AlsaCapture>(); }

}  // namespace vardo::audio
