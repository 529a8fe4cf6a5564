// Where the program keeps its files (freedesktop folders).
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace vardo {

// $XDG_CONFIG_HOME/vardocd (or ~/.config/vardocd), created on demand.
std::filesystem::path configDir();
// $XDG_DATA_HOME/vardocd (or ~/.local/share/vardocd), created on demand.
std::filesystem::path dataDir();
// A folder only this user can enter: $XDG_RUNTIME_DIR/vardocd, or /tmp/vardocd-<uid>.
// An existing folder owned by someone else, or open to others, is refused (nullopt).
std::optional<std::filesystem::path> privateRuntimeDir(std::string* error = nullptr);
// Private temporary folder for job and mastering files, under privateRuntimeDir or $TMPDIR.
std::optional<std::filesystem::path> privateTempDir(std::string* error = nullptr);
// Ensures `dir` exists with mode 0700, owned by us, and is no symlink.
bool ensurePrivateDir(const std::filesystem::path& dir, std::string* error = nullptr);

}  // namespace vardo
