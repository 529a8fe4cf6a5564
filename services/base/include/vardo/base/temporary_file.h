// Output written under a unique name beside its target and renamed over it when complete:
// never a fixed name that a planted link could redirect, and nothing left behind when the
// work fails or the program is interrupted.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace vardo {

class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile() { discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates the file in the target's folder: unnamed (O_TMPFILE) where the file system
    // can, else under a unique name (mkstemp: O_EXCL, never through a link).
    bool create(const std::filesystem::path& target, std::string* error, unsigned mode = 0644);
    int fd() const { return fd_; }
    // Its name until committed; empty while unnamed.
    const std::string& path() const { return path_; }
    // Syncs, closes and renames the file over the target.
    bool commit(std::string* error);
    // Closes and removes the file (when not committed).
    void discard();

private:
    bool nameUnnamed();

    std::filesystem::path target_;
    std::string path_;
    int fd_ = -1;
    int slot_ = -1;
};

// A folder of unique name (mkdtemp, 0700) beside `near`, for work files of fixed names
// that no one else can plant; removed with its files when dropped or on interruption.
class TemporaryFolder {
public:
    TemporaryFolder() = default;
    ~TemporaryFolder() { remove(); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool create(const std::filesystem::path& near, std::string* error);
    const std::filesystem::path& path() const { return path_; }
    // A file of the folder, also removed on interruption.
    std::filesystem::path file(const std::string& name);
    void remove();

private:
    std::filesystem::path path_;
    std::vector<int> slots_;
};

// SIGINT, SIGTERM and SIGHUP remove every temporary file and folder still registered, then
// end the program as the signal would. Installed by the first temporary file, only where the
// signal still has its default action.
void removeTemporariesOnInterrupt();

}  // namespace vardo
