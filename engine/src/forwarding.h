// Loading of the mastering and audio libraries and the table of their resolved functions.
#pragma once
#include <cstdint>
#include <string>

namespace qo {

// Loads libQoMas.so and libQoWave.so from the folder of libQo.so itself (never through the
// library search path, so another copy cannot stand in). A missing library leaves its slots
// empty. Returns a description of what was loaded, for the log.
std::string loadCompanionLibraries();
void unloadCompanionLibraries();
// The companion function behind an ordinal, or null when its library is not loaded.
void* companionFunction(int32_t ordinal);

}  // namespace qo
