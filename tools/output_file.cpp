/*
 * Writes output through a hidden temporary file made by mkstemp as .NAME.XXXXXX in the target's
 * own folder. On commit it renames that file over the target, so the name only ever shows a
 * complete file. Calls go open, then any number of writes, then commit. The destructor closes the
 * descriptor and unlinks the temporary file unless commit reached the rename.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace vardo::tools {
namespace {

bool fail(std::string* error, const std::string& what) {
    *error = what + ": " + std::strerror(errno);
    return false;
}

}  // namespace

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool OutputFile::open(const std::string& path, std::string* error) {
    std::filesystem::path target(path);
    std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
    std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) return fail(error, "cannot create a file in " + dir.string());
    ::fchmod(fd_, 0644);
    path_ = path;
    temp_ = pattern;
    return true;
}

bool OutputFile::write(std::span<const uint8_t> bytes, std::string* error) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal is retried, and a short write continues from where it
        // stopped.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(error, "cannot write " + path_);
        done += size_t(n);
    }
    return true;
}

bool OutputFile::commit(std::string* error) {
    if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0) return fail(error, "cannot write " + path_);
    if (::rename(temp_.c_str(), path_.c_str()) != 0) return fail(error, "cannot create " + path_);
    temp_.clear();
    return true;
}

}  // namespace vardo::tools
