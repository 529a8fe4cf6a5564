#include "vardo/app/qo_bindings.h"

#include <dlfcn.h>
#include <unistd.h>

namespace vardo::app {

std::filesystem::path programFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

bool QoBindings::load(const std::filesystem::path& folder, std::string* error) {
    unload();
    auto path = (folder.empty() ? programFolder() : folder) / "libQo.so";
    // Global scope, so that the mastering engine finds the engine's abort query by name.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!library_) {
        if (error) *error = dlerror();
        return false;
    }
    using Resolver = void* (*)(int32_t);
    auto resolve = reinterpret_cast<Resolver>(dlsym(library_, "Qo_Resolve"));
    if (!resolve) {
        if (error) *error = path.string() + ": no Qo_Resolve";
        unload();
        return false;
    }
#define QO_EXPORT(ordinal, fn, params, args) fn = reinterpret_cast<decltype(fn)>(resolve(ordinal));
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
    if (library_) dlclose(library_);
    library_ = nullptr;
}

QoBindings::~QoBindings() { unload(); }

}  // namespace vardo::app
