#include "run_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include "vardo/app/workspace.h"

namespace vardo::app {
namespace {

constexpr std::string_view kPrefix = "run-";

// The folder opened without following a link, for its lock; -1 when it is no folder.
int openFolder(const std::filesystem::path& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

int removeStaleRunFolders(const std::filesystem::path& tempFolder) {
    int removed = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(tempFolder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() != kPrefix.size() + 6 || name.rfind(kPrefix, 0) != 0) continue;
        const int fd = openFolder(e.path());
        if (fd < 0) continue;
        // A living run holds its folder's lock; the lock of a killed one died with it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            deleteLeftoverTempFiles(e.path());
            if (::rmdir(e.path().c_str()) == 0) ++removed;
        }
        ::close(fd);
    }
    return removed;
}

RunFolder::~RunFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove(path_, ec);  // only when the jobs left it empty
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool RunFolder::create(const std::filesystem::path& tempFolder, std::string* error) {
    removeStaleRunFolders(tempFolder);
    std::string folder = (tempFolder / (std::string(kPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(folder.data())) {
        if (error) *error = "no folder for the job's temporary files in " + tempFolder.string();
        return false;
    }
    lockFd_ = openFolder(folder);
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (error) *error = "the run folder " + folder + " cannot be locked";
        if (lockFd_ >= 0) ::close(lockFd_);
        lockFd_ = -1;
        ::rmdir(folder.c_str());
        return false;
    }
    path_ = folder;
    return true;
}

}  // namespace vardo::app
