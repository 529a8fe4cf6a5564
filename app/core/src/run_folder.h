// The folder of one headless run's temporary files: held locked while the run lives, so
// that a later run can tell a folder left by a killed run from one still in use.
#pragma once
#include <filesystem>
#include <string>

namespace vardo::app {

class RunFolder {
public:
    RunFolder() = default;
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    // Clears what killed runs left in `tempFolder`, then makes and locks a new run folder.
    bool create(const std::filesystem::path& tempFolder, std::string* error);
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int lockFd_ = -1;
};

// Removes the run folders in `tempFolder` that no living run holds, with the job files
// in them; the number of folders removed.
int removeStaleRunFolders(const std::filesystem::path& tempFolder);

}  // namespace vardo::app
