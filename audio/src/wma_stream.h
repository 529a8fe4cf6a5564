// Windows Media Audio through FFmpeg: the probe's facts and a CD audio stream.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "input_file.h"
#include "pcm_stream.h"

namespace vardo::audio {

struct WmaFacts {
    int32_t result = 0;  // kProbeWma, kProbeNotPlayable or kWmaRefused
    int64_t milliseconds = 0;
};

WmaFacts probeWma(const std::string& path, const InputFile& file);

// Null when the file is no ASF file with a decodable audio stream, or is encrypted.
std::unique_ptr<PcmStream> openWmaStream(const std::string& path, const InputFile& file);

}  // namespace vardo::audio
