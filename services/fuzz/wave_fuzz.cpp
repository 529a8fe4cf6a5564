// SoundAFile plays whatever file the program names.
#include <cstddef>
#include <cstdint>
#include <span>

#include "wave_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto wave = qosub::parseWave(std::span<const uint8_t>(data, size));
    if (wave && wave->samples.size() % (wave->channels * wave->bits / 8u) != 0) __builtin_trap();
    return 0;
}
