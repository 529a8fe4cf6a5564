// A library of this system loaded at run time from the program's folder, its functions
// found by ordinal through the library's resolver, the way the engine binds its companions.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vardo {

// The folder of the running executable (the current folder when that cannot be read).
std::filesystem::path programFolder();

class OrdinalLibrary {
public:
    OrdinalLibrary() = default;
    ~OrdinalLibrary() { close(); }
    OrdinalLibrary(const OrdinalLibrary&) = delete;
    OrdinalLibrary& operator=(const OrdinalLibrary&) = delete;

    // Opens `file` in `folder` (the program's folder when empty) and finds `resolver`.
    // `global` makes its symbols visible to libraries loaded later. False with the reason.
    bool open(const std::filesystem::path& folder, std::string_view file, const char* resolver, bool global,
              std::string* error);
    void close();
    bool isOpen() const { return handle_ != nullptr; }
    // The function at `ordinal`, or null when the library has none there.
    void* resolve(int32_t ordinal) const { return resolve_ ? resolve_(ordinal) : nullptr; }

private:
    void* handle_ = nullptr;
    void* (*resolve_)(int32_t) = nullptr;
};

}  // namespace vardo
