// The device engine's interface: every export by name with C linkage, and the resolver
// that maps an ordinal (its own 10-1110 and the forwarded 1000-1150, 2000-2040) to a function.
#pragma once
#include <cstdint>

#include "vardo/base/export_macros.h"

#define QO_EXPORT VARDO_DECLARE_EXPORT
#include "qo_exports.inc"
#undef QO_EXPORT

VARDO_EXPORT void* Qo_Resolve(int32_t ordinal);

// Not in the ordinal list: the mastering engine looks it up by name to stop a layout whose
// context was asked to abort. 1 when the context's abort-now flag is set, else 0.
VARDO_EXPORT int32_t Qo_IsAbortRequested(int32_t ctx);
