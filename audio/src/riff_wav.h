// A bounded reader of the RIFF WAVE structure: where the PCM lies and what it is.
#pragma once
#include <cstdint>
#include <optional>

#include "input_file.h"

namespace vardo::audio {

struct WavLayout {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t bitsPerSample = 0;  // as the fmt chunk declares it
    uint64_t dataOffset = 0;
    uint64_t dataSize = 0;       // what the file really holds of the data chunk

    // Bits per sample as derived from the byte rate; 0 when rate or channels are 0.
    uint32_t derivedBits() const;
    // 16-bit stereo PCM at 44100 Hz: bytes that can go to the disc as they are.
    bool isCdAudio() const;
    int64_t sectors() const;
};

// nullopt when the bytes are no RIFF WAVE with a "fmt " chunk and a non-empty "data" chunk.
std::optional<WavLayout> parseWav(const ByteSource& bytes);

}  // namespace vardo::audio
