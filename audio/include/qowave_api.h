// The audio-source library's interface: exports by name and the ordinal resolver.
#pragma once
#include <cstdint>

#include "vardo/base/export_macros.h"

#define QO_EXPORT VARDO_DECLARE_EXPORT
#include "qowave_exports.inc"
#undef QO_EXPORT

VARDO_EXPORT void* QoWave_Resolve(int32_t ordinal);
