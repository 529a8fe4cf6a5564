// libQoWave loaded at run time from the program's folder, its functions bound by ordinal,
// for the audio subcommands.
#pragma once
#include <cstdint>
#include <string>

namespace vardo::tools {

class QoWaveLibrary {
public:
    QoWaveLibrary() = default;
    ~QoWaveLibrary();
    QoWaveLibrary(const QoWaveLibrary&) = delete;
    QoWaveLibrary& operator=(const QoWaveLibrary&) = delete;

    bool load(std::string* error);

#define QO_EXPORT(ordinal, name, params, args) int32_t(*name) params = nullptr;
#include "qowave_exports.inc"
#undef QO_EXPORT

private:
    void* handle_ = nullptr;
};

// A result code of the audio library in words.
std::string audioErrorText(int32_t code);

}  // namespace vardo::tools
