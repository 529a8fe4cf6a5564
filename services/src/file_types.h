// Registration of the program's document types as a freedesktop MIME type and a .desktop
// entry in the user's data folder, the Linux counterpart of the classes-root keys.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace qosub {

struct FileType {
    std::string extension;    // ".qoj"
    std::string typeName;     // "Quelto.Vardo15"
    std::string description;  // shown by file managers
    std::string openCommand;  // the program and "%1" (quoted or not) for the file
    std::string icon;
};

std::string mimeTypeOf(std::string_view typeName);
// Writes both files under `dataHome` ($XDG_DATA_HOME); false on a field that cannot be
// stored safely (control characters) or on a write failure.
bool registerFileType(const FileType& type, const std::filesystem::path& dataHome);
std::filesystem::path userDataHome();

}  // namespace qosub
