#include "qowave_library.h"

#include <dlfcn.h>

#include <filesystem>

namespace vardo::tools {

QoWaveLibrary::~QoWaveLibrary() {
    if (handle_) dlclose(handle_);
}

bool QoWaveLibrary::load(std::string* error) {
    std::error_code ec;
    auto folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    std::string path = (folder / "libQoWave.so").string();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        *error = dlerror();
        return false;
    }
    auto resolve = reinterpret_cast<void* (*)(int32_t)>(dlsym(handle_, "QoWave_Resolve"));
    if (!resolve) {
        *error = path + " has no ordinal resolver";
        return false;
    }
    bool complete = true;
#define QO_EXPORT(ordinal, name, params, args)                        \
    name = reinterpret_cast<decltype(name)>(resolve(ordinal));         \
    complete = complete && name != nullptr;
#include "qowave_exports.inc"
#undef QO_EXPORT
    if (!complete) *error = path + " lacks functions of the audio interface";
    return complete;
}

std::string audioErrorText(int32_t code) {
    switch (code) {
    case -2001: return "out of memory";
    case -2002: return "the file cannot be opened";
    case -2004: return "not an audio file that can be read (WAV of CD audio, MP3 or WMA)";
    case -2006: return "no wave input device";
    case -2010: return "the file is protected and cannot be decoded";
    case -28: return "the audio library lacks this function";
    default: return "audio library error " + std::to_string(code);
    }
}

}  // namespace vardo::tools
