// SoundATune and SoundAFile.
#include "qosub.h"
#include "vardo/base/atomic_file.h"
#include "wave_sound.h"

namespace {
constexpr size_t kMaxWaveFile = 64u * 1024 * 1024;
}

int32_t SoundATune(int32_t resource) {
    // Resource 0 stops whatever is playing and succeeds.
    if (resource == 0) {
        qosub::stopSound();
        return 1;
    }
    auto tune = qosub::builtInTune(resource);
    // An unknown resource returns 0 without playing anything.
    if (!tune) return 0;
    qosub::playSound(std::move(*tune));
    return 1;
}

int32_t SoundAFile(const char* path) {
    // A null or empty path also stops the sound.
    if (!path || !*path) {
        qosub::stopSound();
        return 1;
    }
    // The read is capped at kMaxWaveFile bytes. A failed read or parse returns 0.
    auto bytes = vardo::readWholeFile(path, kMaxWaveFile);
    if (!bytes) return 0;
    auto wave = qosub::parseWave(*bytes);
    if (!wave) return 0;
    qosub::playSound(std::move(*wave));
    return 1;
}
