// A disc out again in formats outside tools read: cue/bin, cdrdao .toc with CD-TEXT, and
// one ISO image per data session.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "medium.h"

namespace qohelper {

// OUT.cue with OUT.bin of raw sectors (audio little-endian).
bool exportCue(const Medium& m, const std::filesystem::path& cue, std::string* error);
// OUT.toc with OUT.bin (audio big-endian as cdrdao expects, data in its track mode).
bool exportToc(const Medium& m, const std::filesystem::path& toc, std::string* error);
// The user data of each data session: OUT for the first, OUT-sN.iso for later ones.
// Returns the files written.
std::vector<std::filesystem::path> exportIso(const Medium& m, const std::filesystem::path& iso, std::string* error);

}  // namespace qohelper
