/*
 * Builds the version report text from three groups of files: the program file with libQoRobo.so,
 * then the program's own libraries and helper in its folder, then system libraries found among
 * those loaded into the running process. Each entry goes through describe, which resolves links,
 * takes the size and reads a version from the file's mark or from its versioned file name. The
 * three groups are handed in that order to app::versionReport, which makes the text.
 */
#include "shell/version_report.h"

#include <link.h>

#include <regex>
#include <vector>

#include "qosub.h"
#include "vardo/app/shell_texts.h"

namespace vardo::gui {

namespace {

namespace fs = std::filesystem;

// A file's version: the mark our own binaries carry, else the numbers of a shared library's
// versioned file name (libQt6Core.so.6.4.2), else zeros.
app::VersionFile describe(const std::string& name, const fs::path& path) {
    // Starts with no version and size 0; a path that does not resolve or is not a regular file
    // comes back so.
    app::VersionFile f{name, std::nullopt, 0};
    std::error_code ec;
    // Following links turns a name such as libQt6Core.so.6 into the fully numbered file whose name
    // the pattern below reads. An empty path also fails here.
    const fs::path real = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(real, ec)) return f;
    f.size = uint64_t(fs::file_size(real, ec));
    std::array<int32_t, 4> v{};
    // Any result other than 1 falls back to the numbers in the file name.
    if (ReadFileInfo(real.c_str(), &v[0], &v[1], &v[2], &v[3]) != 1) {
        std::smatch m;
        const std::string file = real.filename().string();
        // Anchored at the end, with missing groups read as 0: libQt6Core.so.6.4.2 gives {6, 4, 2,
        // 0}, and a name with no numbers after .so leaves all zeros.
        static const std::regex kSoVersion(R"(\.so\.(\d+)(?:\.(\d+))?(?:\.(\d+))?(?:\.(\d+))?$)");
        if (std::regex_search(file, m, kSoVersion))
            for (size_t i = 0; i < 4; ++i) v[i] = m[i + 1].matched ? std::stoi(m[i + 1].str()) : 0;
    }
    f.version = v;
    return f;
}

// Where a loaded shared library whose file name starts with `stem` lives.
fs::path loadedLibrary(const std::string& stem) {
    // The lambda captures nothing so it converts to the C callback; its state travels through the
    // void* argument instead.
    struct Search {
        std::string stem;
        fs::path found;
    } search{stem, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            const fs::path p = info->dlpi_name ? info->dlpi_name : "";
            // A prefix test: the stem libc.so matches a loaded libc.so.6.
            if (p.filename().string().rfind(s->stem, 0) == 0) {
                s->found = p;
                // A non-zero return ends the walk, so the first match in load order wins.
                return 1;
            }
            return 0;
        },
        &search);
    return search.found;
}

}  // namespace

std::string programVersionReport(const fs::path& programFile, const fs::path& folder) {
    std::vector<std::vector<app::VersionFile>> groups(3);
    groups[0] = {describe(programFile.filename().string(), programFile), describe("libQoRobo.so", folder / "libQoRobo.so")};
    for (const char* lib : {"libQo.so", "libQoWave.so", "libQoMas.so", "libQoSub.so"})
        groups[1].push_back(describe(lib, folder / lib));
    groups[1].push_back(describe("QoHelper", folder / "QoHelper"));
    for (const char* lib : {"libQt6Core.so", "libQt6Gui.so", "libQt6Widgets.so", "libstdc++.so", "libc.so"}) {
        const fs::path p = loadedLibrary(lib);
        // A library that is not loaded keeps its stem as its name, and the empty path gives it no
        // version and size 0.
        groups[2].push_back(describe(p.empty() ? std::string(lib) : p.filename().string(), p));
    }
    return app::versionReport(groups);
}

}  // namespace vardo::gui
