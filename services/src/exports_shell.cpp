// Shell services: document types, version records, and the Windows-only services that
// report themselves absent here.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "file_types.h"
#include "qosub.h"
#include "registry_store.h"
#include "vardo/base/atomic_file.h"

namespace {

constexpr std::string_view kVersionMarker = "VardoFileVersion:";
constexpr size_t kMaxVersionScan = 512u * 1024 * 1024;

bool text(const char* s) { return s != nullptr; }

}  // namespace

int32_t ExtensionReg(const char* extension, const char* typeName, const char* description,
                     const char* openCommand, const char* icon) {
    if (!text(extension) || !text(typeName) || !text(description) || !text(openCommand) || !text(icon)) return 0;
    qosub::FileType type{extension, typeName, description, openCommand, icon};
    if (!qosub::registerFileType(type, qosub::userDataHome())) return 0;
    // The classes-root values, kept for callers that read them back.
    auto store = qosub::RegistryStore::user();
    std::string typeKey = std::string("HKCR\\") + typeName;
    bool ok = store.writeString(std::string("HKCR\\") + extension, "", typeName) &&
              store.writeString(typeKey, "", description) &&
              store.writeString(typeKey + "\\Shell\\Open\\Command", "", openCommand) &&
              store.writeString(typeKey + "\\DefaultIcon", "", icon);
    return ok ? 1 : 0;
}

int32_t ReadFileInfo(const char* path, int32_t* major, int32_t* minor, int32_t* third, int32_t* fourth) {
    for (int32_t* out : {major, minor, third, fourth})
        if (out) *out = 0;
    if (!path) return 0;
    auto bytes = vardo::readWholeFile(path, kMaxVersionScan);
    if (!bytes) return 0;
    std::string_view all(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // The marker also occurs in this library's own constant, followed by no digits: skip it.
    for (size_t at = all.find(kVersionMarker); at != std::string_view::npos; at = all.find(kVersionMarker, at + 1)) {
        std::string field(all.substr(at + kVersionMarker.size(), 48));
        field = field.c_str();
        int v[4] = {0, 0, 0, 0};
        int used = 0;
        if (std::sscanf(field.c_str(), "%d.%d.%d.%d%n", &v[0], &v[1], &v[2], &v[3], &used) == 4 &&
            static_cast<size_t>(used) == field.size()) {
            int32_t* outs[4] = {major, minor, third, fourth};
            for (int i = 0; i < 4; ++i)
                if (outs[i]) *outs[i] = v[i];
            return 1;
        }
    }
    return 0;
}

// Linux has no properties sheet of the shell to show.
int32_t InvokeShellProperties(const char*) { return 0; }

// There is no explorer window to tile beside the program: mode 1 finds none (0), mode 0
// has nothing to put back.
int32_t AllineaConExplorer(void*, int32_t mode) { return mode == 1 ? 0 : 1; }

// A second start is detected through the program's per-user socket, not by window titles.
int32_t FindMainWindow(const char*) { return 0; }

// The packet-writing software these look for exists only on Windows.
int32_t FindDirectCD() { return 0; }
int32_t EnableTuvo(int32_t) { return -1; }
int32_t EnableRmx(int32_t, int32_t, char*) { return -1; }
