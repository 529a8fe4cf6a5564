#include "vardo/base/ordinal_library.h"

#include <dlfcn.h>

namespace vardo {

std::filesystem::path programFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto folder = ec ? std::filesystem::current_path() : exe.parent_path();
#ifdef VARDO_COMPANION_FOLDER
    // Installed, the programs sit in bin/ and their libraries and data in a folder of their
    // own under the library folder; a build keeps them all together.
    if (!std::filesystem::exists(folder / "libQo.so", ec)) {
        const auto installed = (folder / VARDO_COMPANION_FOLDER).lexically_normal();
        if (std::filesystem::exists(installed / "libQo.so", ec)) return installed;
    }
#endif
    return folder;
}

bool OrdinalLibrary::open(const std::filesystem::path& folder, std::string_view file, const char* resolver, bool global,
                          std::string* error) {
    close();
    const auto path = (folder.empty() ? programFolder() : folder) / file;
    // Kept mapped after close, as a program keeps its libraries to its end: what they and
    // their dependencies hold in statics stays reachable rather than left behind unmapped.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE | (global ? RTLD_GLOBAL : RTLD_LOCAL));
    if (!handle_) {
        if (error) *error = dlerror();
        return false;
    }
    resolve_ = reinterpret_cast<void* (*)(int32_t)>(dlsym(handle_, resolver));
    if (!resolve_) {
        if (error) *error = path.string() + ": no " + resolver;
        close();
        return false;
    }
    return true;
}

void OrdinalLibrary::close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    resolve_ = nullptr;
}

}  // namespace vardo
