// The program's typed bindings to the device engine: every engine export, and the
// mastering and audio functions the engine forwards, resolved by ordinal from libQo.so.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "vardo/base/ordinal_library.h"

namespace vardo::app {

struct QoBindings {
#define QO_EXPORT(ordinal, name, params, args) int32_t(*name) params = nullptr;
#include "qo_exports.inc"
#include "qomas_exports.inc"
#include "qowave_exports.inc"
#undef QO_EXPORT

    // Loads libQo.so from `folder` (the program's own folder when empty) and resolves every
    // ordinal. A function the engine does not offer stays null. False with `error` when the
    // library or its resolver is missing.
    bool load(const std::filesystem::path& folder, std::string* error = nullptr);
    void unload();
    ~QoBindings();

private:
    OrdinalLibrary library_;
};

using vardo::programFolder;

}  // namespace vardo::app
