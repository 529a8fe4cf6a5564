// The mastering engine's interface: exports by name and the ordinal resolver.
#pragma once
#include <cstdint>

#include "vardo/base/export_macros.h"

#define QO_EXPORT VARDO_DECLARE_EXPORT
#include "qomas_exports.inc"
#undef QO_EXPORT

VARDO_EXPORT void* QoMas_Resolve(int32_t ordinal);
