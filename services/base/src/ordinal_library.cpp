#include "vardo/base/ordinal_library.h"

#include <dlfcn.h>

namespace vardo {

std::filesystem::path programFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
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
