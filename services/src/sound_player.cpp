// Asynchronous playback on ALSA's default device, one sound at a time.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "wave_sound.h"

#ifdef QOSUB_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace qosub {
namespace {

// The audible fallback used when ALSA is absent or playback cannot start.
void bell() {
    std::fputc('\a', stderr);
    std::fflush(stderr);
}

class Player {
public:
    ~Player() { stop(); }

    // Stopping and joining first keeps at most one worker alive. The sound is moved into the
    // lambda, so its samples live as long as the thread using them.
    void play(WaveSound sound) {
        stop();
        std::lock_guard lock(mutex_);
        stopFlag_ = false;
        worker_ = std::thread([this, s = std::move(sound)] { run(s); });
    }

    // The worker checks stopFlag_ between chunks, so join returns once the current write ends and
    // the loop exits.
    void stop() {
        std::lock_guard lock(mutex_);
        stopFlag_ = true;
        if (worker_.joinable()) worker_.join();
    }

private:
    void run(const WaveSound& s) {
#ifdef QOSUB_HAVE_ALSA
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
            bell();
            return;
        }
        auto format = s.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
        // The 1 allows ALSA to resample; 200000 is the requested latency in microseconds.
        if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, s.channels, s.rate, 1, 200000) < 0) {
            snd_pcm_close(pcm);
            bell();
            return;
        }
        // For example, 16-bit stereo gives 2 * 16 / 8 = 4 bytes per frame, used to step through
        // samples.
        const size_t frameBytes = s.channels * s.bits / 8u;
        size_t frame = 0, total = s.frames();
        while (frame < total && !stopFlag_) {
            size_t chunk = std::min<size_t>(total - frame, 1024);
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, s.samples.data() + frame * frameBytes, chunk);
            // After an underrun or suspend is recovered, n becomes 0 and the same chunk is written
            // again; a failed recovery ends playback.
            if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0 ? -1 : 0;
            if (n < 0) break;
            frame += static_cast<size_t>(n);
        }
        // A stopped sound is dropped at once, while a finished one is drained so its queued tail
        // is still heard.
        if (stopFlag_) snd_pcm_drop(pcm);
        else snd_pcm_drain(pcm);
        snd_pcm_close(pcm);
#else
        (void)s;
        bell();
#endif
    }

    std::mutex mutex_;
    std::thread worker_;
    std::atomic<bool> stopFlag_{false};
};

// One static Player for the process; its destructor stops any sound still playing at exit.
Player& player() {
    static Player p;
    return p;
}

}  // namespace

void playSound(WaveSound sound) { player().play(std::move(sound)); }
void stopSound() { player().stop(); }

}  // namespace qosub
