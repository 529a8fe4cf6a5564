#include "vardo/app/qo_bindings.h"

namespace vardo::app {

bool QoBindings::load(const std::filesystem::path& folder, std::string* error) {
    unload();
    // Global scope, so that the mastering engine finds the engine's abort query by name.
    if (!library_.open(folder, "libQo.so", "Qo_Resolve", true, error)) return false;
#define QO_EXPORT(ordinal, fn, params, args) fn = reinterpret_cast<decltype(fn)>(library_.resolve(ordinal));
#include "qo_exports.inc"
#include "qomas_exports.inc"
#include "qowave_exports.inc"
#undef QO_EXPORT
    return true;
}

void QoBindings::unload() {
#define QO_EXPORT(ordinal, fn, params, args) fn = nullptr;
#include "qo_exports.inc"
#include "qomas_exports.inc"
#include "qowave_exports.inc"
#undef QO_EXPORT
    library_.close();
}

QoBindings::~QoBindings() { unload(); }

}  // namespace vardo::app
