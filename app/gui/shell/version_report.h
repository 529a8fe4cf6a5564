// The version report of status panel 4: the program's own files and the system libraries
// it runs on, each with its version and size.
#pragma once
#include <filesystem>
#include <string>

namespace vardo::gui {

std::string programVersionReport(const std::filesystem::path& programFile, const std::filesystem::path& programFolder);

}  // namespace vardo::gui
