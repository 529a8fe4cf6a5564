// Sounds for the program: PCM wave files and the library's three built-in tunes.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qosub {

struct WaveSound {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;  // 8 (unsigned) or 16 (signed little-endian)
    std::vector<uint8_t> samples;
    size_t frames() const { return channels && bits ? samples.size() / (channels * bits / 8u) : 0; }
};

// A RIFF WAVE file with PCM data; nullopt with `problem` for anything else.
std::optional<WaveSound> parseWave(std::span<const uint8_t> file, std::string* problem = nullptr);
// The tunes carried by the library (resources 1001, 1012, 1014); nullopt for another number.
std::optional<WaveSound> builtInTune(int32_t resource);

// Plays asynchronously on the default output; a new sound stops the one playing. Without
// an output device it rings the terminal bell instead.
void playSound(WaveSound sound);
void stopSound();

}  // namespace qosub
