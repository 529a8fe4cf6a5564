/*
 * Finds the per-user configuration and data folders, following the XDG variables when they hold
 * absolute paths. It also sets up runtime and temporary folders that must belong to this user and
 * be closed to everyone else.
 */
#include "vardo/base/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vardo {
namespace {

std::filesystem::path homeBased(const char* xdgVar, const char* fallback) {
    const char* xdg = std::getenv(xdgVar);
    std::filesystem::path base;
    // A relative or empty XDG value is ignored; without HOME, the fallback goes under /tmp.
    if (xdg && *xdg == '/') base = xdg;
    else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : "/tmp") / fallback;
    }
    auto dir = base / "vardocd";
    std::error_code ec;
    // Creation errors are ignored; the path is returned either way.
    std::filesystem::create_directories(dir, ec);
    return dir;
}

}  // namespace

std::filesystem::path configDir() { return homeBased("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path dataDir() { return homeBased("XDG_DATA_HOME", ".local/share"); }

bool ensurePrivateDir(const std::filesystem::path& dir, std::string* error) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = "cannot create " + dir.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Uses lstat, so a symbolic link in the folder's place is refused rather than followed.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error) *error = dir.string() + " is not a folder";
        return false;
    }
    // An existing folder with another owner, or with any group or other permission bit, is refused
    // rather than changed.
    if (st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) {
        if (error) *error = dir.string() + " is not private to this user";
        return false;
    }
    return true;
}

std::optional<std::filesystem::path> privateRuntimeDir(std::string* error) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path dir;
    if (xdg && *xdg == '/') dir = std::filesystem::path(xdg) / "vardocd";
    else dir = "/tmp/vardocd-" + std::to_string(::geteuid());
    if (!ensurePrivateDir(dir, error)) return std::nullopt;
    return dir;
}

std::optional<std::filesystem::path> privateTempDir(std::string* error) {
    auto run = privateRuntimeDir(error);
    if (!run) return std::nullopt;
    auto dir = *run / "tmp";
    if (!ensurePrivateDir(dir, error)) return std::nullopt;
    return dir;
}

}  // namespace vardo
