// Opening a source of a given kind, shared by the two open exports.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio_source.h"

namespace vardo::audio {

// The open kind for a path's extension, or nullopt for an unknown one.
std::optional<int32_t> kindOfExtension(std::string_view path);

// The source, or null with `error` set to the result code.
std::unique_ptr<AudioSource> openSource(int32_t openKind, const std::string& path, int32_t* error);

}  // namespace vardo::audio
