// One open audio source: CD audio sectors on request.
#pragma once
#include <cstdint>
#include <span>

namespace vardo::audio {

struct ReadResult {
    int32_t status = 0;
    int32_t count = 0;    // sectors delivered (silence included)
    int32_t endFlag = 0;  // the source has delivered its last byte
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Fills `out` (a whole number of sectors) entirely: audio, then silence after the end.
    virtual ReadResult read(std::span<uint8_t> out) = 0;
};

}  // namespace vardo::audio
