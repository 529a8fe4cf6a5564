// The files of a server job's order in the shared server folder and their removal once the
// order's discs are made.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "vardo/app/job_model.h"

namespace vardo::app {

// The control file once the server took the order: the last letter of its name becomes "r".
std::filesystem::path takenControlFile(const std::filesystem::path& control);

// Deletes exactly the order's files (image, label, the control file under both names) by
// their names, never by a pattern, so that no other file of the folder goes with them.
// The control record comes from a shared folder: a name that does not lie directly in
// `folder` is left alone. Gives the files removed.
std::vector<std::filesystem::path> deleteServerOrder(const std::filesystem::path& folder, const ServerOrder& order);

}  // namespace vardo::app
