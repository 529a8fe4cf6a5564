// A WAV file whose data chunk is CD audio already: a plain sequential read.
#pragma once
#include <memory>

#include "audio_source.h"
#include "input_file.h"
#include "riff_wav.h"

namespace vardo::audio {

class WavSource final : public AudioSource {
public:
    // Null when the file is no WAV of CD audio.
    static std::unique_ptr<WavSource> open(InputFile file);
    ReadResult read(std::span<uint8_t> out) override;

private:
    WavSource(InputFile file, const WavLayout& layout) : file_(std::move(file)), layout_(layout) {}
    InputFile file_;
    WavLayout layout_;
    uint64_t position_ = 0;  // within the data chunk
};

}  // namespace vardo::audio
