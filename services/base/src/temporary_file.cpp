/*
 * Makes temporary files and folders that do not outlive the program's work. A file is unnamed
 * where possible; otherwise its name goes into a fixed table of 32 slots, which a signal handler
 * walks to unlink files and then remove folders before ending the program. A named temporary is
 * created and registered with the interrupt signals blocked, so the handler cannot run between the
 * two steps. A TemporaryFile is created, written through fd(), then committed (named if needed,
 * renamed over the target, slot freed) or discarded.
 */
#include "vardo/base/temporary_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include "vardo/base/atomic_file.h"

namespace vardo {
namespace {

// Paths the interrupt handler removes; it may only read fixed storage and call unlink/rmdir.
constexpr int kSlots = 32;
constexpr size_t kPathBytes = 4096;
enum SlotKind : int { kFree = 0, kFileSlot = 1, kFolderSlot = 2 };
std::array<std::array<char, kPathBytes>, kSlots> gPaths{};
std::array<std::atomic<int>, kSlots> gKinds{};
std::mutex gSlotMutex;

int registerPath(const std::string& path, SlotKind kind) {
    // A path this long, like a full table, is not registered and gives -1.
    if (path.size() >= kPathBytes) return -1;
    removeTemporariesOnInterrupt();
    std::lock_guard lock(gSlotMutex);
    for (int i = 0; i < kSlots; ++i) {
        if (gKinds[i].load() != kFree) continue;
        // The path is copied before its kind is stored, so the handler, which never takes the
        // mutex, never sees a slot marked in use with a half-copied path.
        std::memcpy(gPaths[i].data(), path.c_str(), path.size() + 1);
        gKinds[i].store(kind);
        return i;
    }
    return -1;
}

void unregister(int slot) {
    if (slot >= 0) gKinds[slot].store(kFree);
}

extern "C" void removeAndEnd(int signal) {
    // Files go first, so each folder is empty by the time rmdir runs on it.
    for (int pass : {kFileSlot, kFolderSlot})
        for (int i = 0; i < kSlots; ++i)
            if (gKinds[i].load() == pass) pass == kFileSlot ? ::unlink(gPaths[i].data()) : ::rmdir(gPaths[i].data());
    // Restores the default action and raises the signal again, so the program ends as the signal
    // would have ended it.
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Holds off the interrupt signals while a temporary is made and registered, so that none
// exists unregistered when the handler runs.
class SignalsHeld {
public:
    // Installs the handler first. The block applies only to the calling thread, and the destructor
    // restores the previous mask, so a held signal arrives only after the temporary is registered.
    SignalsHeld() {
        removeTemporariesOnInterrupt();
        sigset_t held;
        sigemptyset(&held);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, s);
        ::pthread_sigmask(SIG_BLOCK, &held, &old_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

void setError(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
}

}  // namespace

void removeTemporariesOnInterrupt() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int s : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old{};
            // Leaves alone a signal that the program already ignores or handles itself.
            if (::sigaction(s, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
            struct sigaction sa{};
            sa.sa_handler = removeAndEnd;
            sigemptyset(&sa.sa_mask);
            ::sigaction(s, &sa, nullptr);
        }
    });
}

bool TemporaryFile::create(const std::filesystem::path& target, std::string* error, unsigned mode) {
    discard();
    target_ = target;
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    // An unnamed file vanishes with the process however it ends, even killed outright; it
    // gets its name at commit. Where the file system cannot make one, a unique name.
    if (::access("/proc/self/fd", X_OK) == 0) {
        // O_TMPFILE is tried only when /proc/self/fd is usable, because commit names the file by
        // linking it through that path. If it fails, a named file is made instead.
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd_ >= 0) return true;
    }
    std::string pattern = temporarySiblingPattern(target);
    SignalsHeld held;
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        setError(error, "cannot create a temporary file beside " + target.string());
        return false;
    }
    ::fchmod(fd_, mode);
    path_ = pattern;
    slot_ = registerPath(path_, kFileSlot);
    return true;
}

// Gives the unnamed file a unique name beside the target (a link is never followed:
// linkat fails on any name that exists).
bool TemporaryFile::nameUnnamed() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string pattern = temporarySiblingPattern(target_);
        // mkostemp reserves a fresh unique name, which is removed at once so linkat can take it.
        // If another file takes the name in between, EEXIST starts another try, up to 100.
        const int probe = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (probe < 0) return false;
        ::close(probe);
        ::unlink(pattern.c_str());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, pattern.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            path_ = pattern;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool TemporaryFile::commit(std::string* error) {
    if (fd_ < 0) return false;
    bool ok = ::fsync(fd_) == 0;
    if (ok && path_.empty()) ok = nameUnnamed();
    // Closes even after a failure and folds the close result into ok.
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (!ok || ::rename(path_.c_str(), target_.c_str()) != 0) {
        setError(error, "cannot write " + target_.string());
        discard();
        return false;
    }
    // The slot is freed only after the rename, so an interrupt before then still removes the
    // temporary.
    unregister(slot_);
    slot_ = -1;
    path_.clear();
    std::filesystem::path dir = target_.parent_path();
    if (dir.empty()) dir = ".";
    // Syncing the folder makes the rename durable; a failure here is ignored.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

void TemporaryFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    unregister(slot_);
    slot_ = -1;
}

bool TemporaryFolder::create(const std::filesystem::path& near, std::string* error) {
    remove();
    std::string pattern = temporarySiblingPattern(near);
    SignalsHeld held;
    if (!::mkdtemp(pattern.data())) {
        setError(error, "cannot create a work folder beside " + near.string());
        return false;
    }
    path_ = pattern;
    // A full table gives -1, which remove later ignores.
    slots_.push_back(registerPath(pattern, kFolderSlot));
    return true;
}

std::filesystem::path TemporaryFolder::file(const std::string& name) {
    auto p = path_ / name;
    SignalsHeld held;
    // Records a file that the caller creates. If the handler runs before the file exists, its
    // unlink simply fails.
    slots_.push_back(registerPath(p.string(), kFileSlot));
    return p;
}

void TemporaryFolder::remove() {
    if (path_.empty()) return;
    std::error_code ec;
    // Removes the folder with everything in it, then frees every slot it held.
    std::filesystem::remove_all(path_, ec);
    for (int s : slots_) unregister(s);
    slots_.clear();
    path_.clear();
}

}  // namespace vardo
