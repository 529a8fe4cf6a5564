// MPEG audio layer III through libmpg123: the probe's facts and a CD audio stream.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "input_file.h"
#include "pcm_stream.h"

namespace vardo::audio {

struct Mp3Facts {
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int64_t milliseconds = 0;
};

// nullopt when no MPEG audio frames are found at the start of the file.
std::optional<Mp3Facts> probeMp3(const InputFile& file);

// A stream of CD audio; mono is widened and other rates resampled. Null when the file holds
// no MPEG audio.
std::unique_ptr<PcmStream> openMp3Stream(InputFile file);

}  // namespace vardo::audio
