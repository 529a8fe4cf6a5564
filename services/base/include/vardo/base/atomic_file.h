// Whole-file storage: a save either replaces the old file completely or leaves it as it was.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vardo {

// The mkstemp pattern of a hidden temporary file beside `target`, so that a rename over
// the target stays within one file system.
std::string temporarySiblingPattern(const std::filesystem::path& target);

// Writes a temporary file in the target's folder, fsyncs it, renames it over the target
// and fsyncs the folder. On failure the previous file is untouched and `error` says why.
// With `lockedFd`, the new file is locked (flock) before it takes the target's name and
// stays open there: a lock held on the old file passes to the new one without a gap.
bool replaceFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                           std::string* error = nullptr, unsigned mode = 0644, int* lockedFd = nullptr);

// Reads a whole regular file of at most maxBytes; nullopt (with `error`) otherwise.
std::optional<std::vector<uint8_t>> readWholeFile(const std::filesystem::path& file, size_t maxBytes,
                                                  std::string* error = nullptr);

}  // namespace vardo
