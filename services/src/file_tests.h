// File probes and file comparison behind the exported file services.
#pragma once
#include <cstdint>
#include <filesystem>

namespace qosub {

bool folderAcceptsProbe(const std::filesystem::path& folder);
// MatchFiles' result codes: 0 equal, n > 0 first differing byte (1-based), -1..-5 failures.
int64_t compareFiles(const std::filesystem::path& first, const std::filesystem::path& second);
// Copies a file to a character device (or any writable file) in 32000-byte blocks.
bool dumpFile(const std::filesystem::path& file, const std::filesystem::path& device, int pauseMs);
// The volume's free space for this user in KiB, from the nearest existing ancestor.
int64_t freeKiB(const std::filesystem::path& path);

}  // namespace qosub
