// One running program per user: a second start hands its command line to the first over a
// local socket in the user's private runtime folder, and ends.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vardo::app {

// Longest command line handed over; a longer message is refused unread.
inline constexpr size_t kMaxHandOffBytes = 4096;
// How long the running instance waits for a connected peer to send its message.
inline constexpr int kHandOffTimeoutMs = 2000;

// The socket of the running program in `dir` (the private runtime folder by default).
std::filesystem::path instanceSocketPath(const std::filesystem::path& dir);
std::optional<std::filesystem::path> defaultInstanceSocketPath(std::string* error = nullptr);

// Only the same user may hand a command line to the running program.
inline bool peerAllowed(uid_t peer, uid_t self) { return peer == self; }

class InstanceServer {
public:
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;
    ~InstanceServer();

    // Becomes the running instance at `socketPath`: nullopt when another instance answers
    // there (or the socket cannot be made, with `error`). A socket left by a program that
    // died is replaced.
    static std::unique_ptr<InstanceServer> listen(const std::filesystem::path& socketPath, std::string* error = nullptr);

    // For a socket notifier: readable when a second start connects.
    int fd() const { return fd_; }
    // Accepts one waiting connection and reads its message. nullopt when nothing was
    // waiting, or the peer was refused (another user, too long, incomplete, timed out);
    // `error` says why. An empty text asks only to bring the program to the front.
    std::optional<std::string> acceptOne(std::string* error = nullptr);
    // Tests pretend to run as another user.
    void setSelfUid(uid_t uid) { selfUid_ = uid; }

private:
    InstanceServer(int fd, std::filesystem::path path);
    int fd_;
    std::filesystem::path path_;
    uid_t selfUid_;
};

enum class HandOff { Delivered, NoInstance, Failed };
// The second start: sends the command line to the running instance and waits for its
// acknowledgement.
HandOff handToRunningInstance(const std::filesystem::path& socketPath, std::string_view commandLine,
                              std::string* error = nullptr);

// A start's claim: the first becomes the running instance (server set); a later one hands
// its command line to it (an empty line, as for ".", only brings it to the front) and ends.
struct InstanceClaim {
    std::unique_ptr<InstanceServer> server;
    HandOff handOff = HandOff::NoInstance;  // Delivered: the second start ends
    std::string error;                      // Failed: why; the start may go on without a server
};
InstanceClaim claimInstance(const std::filesystem::path& socketPath, std::string_view commandLine);

// The file a handed command line names: NULs cut, one pair of enclosing quotes removed.
std::string handedJobPath(std::string_view commandLine);

}  // namespace vardo::app
