// libQoWave loaded at run time from the program's folder, its functions bound by ordinal,
// for the audio subcommands.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "vardo/base/ordinal_library.h"

namespace vardo::tools {

class QoWaveLibrary {
public:
    bool load(std::string* error);

#define QO_EXPORT(ordinal, name, params, args) int32_t(*name) params = nullptr;
#include "qowave_exports.inc"
#undef QO_EXPORT

private:
    OrdinalLibrary library_;
};

// A result code of the audio library in words.
std::string audioErrorText(int32_t code);

// Opens an audio file as what its contents are and reads its track as the engine does, 16
// sectors at a time, showing progress on a terminal. `begin` learns the track's sectors
// first; `block` takes each block. False with `error` when anything fails.
bool readAudioTrack(QoWaveLibrary& wave, const std::string& path, const std::function<bool(int32_t sectors)>& begin,
                    const std::function<bool(std::span<const uint8_t> pcm)>& block, std::string* error);

}  // namespace vardo::tools
