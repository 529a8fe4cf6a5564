// Which kind of audio file a path holds and how many CD sectors it yields.
#pragma once
#include <cstdint>
#include <string>

namespace vardo::audio {

struct AudioFileInfo {
    int32_t kind = 0;  // a probe kind, or a negative result code
    int32_t valid = 0;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t sectors = 0;
};

AudioFileInfo probeAudioFile(const std::string& path);

// Sectors of a playing time, rounded up as the editor sizes tracks.
int32_t sectorsOfMilliseconds(int64_t ms);

}  // namespace vardo::audio
