// Generation helpers for the export lists (engine/include/qo_exports.inc and its siblings).
// A library is built with hidden visibility; only what these macros mark is exported.
#pragma once
#include <cstdint>

#define VARDO_EXPORT extern "C" __attribute__((visibility("default")))

// Declares each listed function with C linkage.
#define VARDO_DECLARE_EXPORT(ordinal, name, params, args) VARDO_EXPORT int32_t name params;

// A `case` of an ordinal resolver: ordinal -> function address.
#define VARDO_RESOLVE_CASE(ordinal, name, params, args) \
    case ordinal:                                        \
        return reinterpret_cast<void*>(&name);

// A weak fall-back for a listed function that its library has not defined: it reports
// "not supported" (-28), so a partly built library still loads and says what it lacks.
// `nm -D` shows the functions still on their fall-back as weak (W) symbols.
#define VARDO_WEAK_FALLBACK(ordinal, name, params, args) \
    extern "C" __attribute__((weak, visibility("default"))) int32_t name params { return -28; }

