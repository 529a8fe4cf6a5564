// Ordinal resolver, generated from the export list.
#include "qowave_api.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"
#define QO_EXPORT VARDO_WEAK_FALLBACK
#include "qowave_exports.inc"
#undef QO_EXPORT

void* QoWave_Resolve(int32_t ordinal) {
    switch (ordinal) {
#define QO_EXPORT VARDO_RESOLVE_CASE
#include "qowave_exports.inc"
#undef QO_EXPORT
    default:
        return nullptr;
    }
}
