#include "probe.h"

#include <algorithm>
#include <limits>

#include "audio_codes.h"
#include "input_file.h"
#include "mp3_stream.h"
#include "riff_wav.h"
#include "wma_stream.h"

namespace vardo::audio {
namespace {

int32_t clampSectors(int64_t sectors) {
    return int32_t(std::clamp<int64_t>(sectors, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

int32_t sectorsOfMilliseconds(int64_t ms) { return clampSectors((std::max<int64_t>(ms, 0) * 75 + 3999) / 1000); }

AudioFileInfo probeAudioFile(const std::string& path) {
    InputFile file(path);
    if (!file.isOpen()) return {kCannotOpen};

    if (auto wav = parseWav(file); wav && wav->isCdAudio())
        return {kProbeWav, 1, kCdChannels, kCdRate, clampSectors(wav->sectors())};

    if (auto mp3 = probeMp3(file))
        return {kProbeMp3, 1, mp3->channels, mp3->sampleRate, sectorsOfMilliseconds(mp3->milliseconds)};

    WmaFacts wma = probeWma(path, file);
    if (wma.result == kProbeWma) return {kProbeWma, 1, kCdChannels, kCdRate, sectorsOfMilliseconds(wma.milliseconds)};
    if (wma.result == kWmaRefused) return {kWmaRefused};
    return {kProbeNotPlayable};
}

}  // namespace vardo::audio
