// The engine's ordinal resolver: its own exports, then the forwarders of the companions.
#include "qo_api.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"
#define QO_EXPORT VARDO_WEAK_FALLBACK
#include "qo_exports.inc"
#undef QO_EXPORT

#define QO_EXPORT(ordinal, name, params, args) extern "C" int32_t QoFwd_##name params;
#include "qomas_exports.inc"
#include "qowave_exports.inc"
#undef QO_EXPORT

namespace {

// Ordinals the program reaches through the engine; the others (boot image, MP3 encoder,
// typed open) are for the engine's own use.
bool isForwarded(int32_t ordinal) {
    return (ordinal >= 1000 && ordinal <= 1150 && ordinal != 1031 && ordinal != 1110) ||
           (ordinal >= 2000 && ordinal <= 2040);
}

}  // namespace

void* Qo_Resolve(int32_t ordinal) {
    switch (ordinal) {
#define QO_EXPORT VARDO_RESOLVE_CASE
#include "qo_exports.inc"
#undef QO_EXPORT
    default:
        break;
    }
    if (!isForwarded(ordinal)) return nullptr;
    switch (ordinal) {
#define QO_EXPORT(ordinal, name, params, args) \
    case ordinal:                              \
        return reinterpret_cast<void*>(&QoFwd_##name);
#include "qomas_exports.inc"
#include "qowave_exports.inc"
#undef QO_EXPORT
    default:
        return nullptr;
    }
}
