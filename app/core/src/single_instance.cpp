/*
 * Keeps one running copy of the program per socket path by using a Unix stream socket. The first
 * start binds and listens through InstanceServer. Later starts connect and send their command line
 * as a frame: four magic bytes, a little-endian 32-bit length and the text. The server answers
 * with one ack byte. Both sides check the peer's user id through SO_PEERCRED and peerAllowed
 * before trusting the other end. claimInstance combines the two roles, first trying a hand-off and
 * then listening, so concurrent starts settle on a single server.
 */
#include "vardo/app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "vardo/base/le_record.h"
#include "vardo/base/paths.h"

namespace vardo::app {

namespace {

constexpr uint8_t kMagic[4] = {'V', 'Q', 'I', '1'};
constexpr uint8_t kAck = 1;

// Owns one descriptor and closes it on scope exit unless release() has handed it on. A value of -1
// means it holds nothing, and copying is deleted so the descriptor is never closed twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The path plus its terminating NUL must fit in sun_path, so a path whose length equals the buffer
// size is already rejected. The NUL is copied with the text.
bool makeAddress(const std::filesystem::path& path, sockaddr_un& addr, std::string* error) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    if (s.size() >= sizeof addr.sun_path) {
        if (error) *error = "socket path too long: " + s;
        return false;
    }
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// Reads errno at the moment of the call, so it must run right after the failing system call,
// before anything else can change errno.
std::string errnoText(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// Reads or writes exactly n bytes before the deadline.
bool transfer(int fd, uint8_t* data, size_t n, bool writing, std::chrono::steady_clock::time_point deadline) {
    // One deadline covers every chunk, so a peer that trickles bytes still cannot hold the call
    // past it. A poll or send/recv interrupted by a signal is retried. A poll timeout or error, or
    // a zero-byte recv (peer closed), ends with false. MSG_NOSIGNAL makes a send to a closed peer
    // fail with an error instead of raising SIGPIPE.
    size_t done = 0;
    while (done < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, short(writing ? POLLOUT : POLLIN), 0};
        int r = ::poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        ssize_t k = writing ? ::send(fd, data + done, n - done, MSG_NOSIGNAL) : ::recv(fd, data + done, n - done, 0);
        if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (k <= 0) return false;
        done += size_t(k);
    }
    return true;
}

// Asks the kernel for the credentials of the process on the other end. It returns nullopt when the
// query fails, and callers treat that as a refused peer.
std::optional<uid_t> peerUid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
    return cred.uid;
}

// -1 nobody there, 0 refused or failed, else a connected socket.
int connectTo(const std::filesystem::path& path, std::string* error) {
    sockaddr_un addr;
    if (!makeAddress(path, addr, error)) return 0;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        if (error) *error = errnoText("socket");
        return 0;
    }
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == ENOENT || errno == ECONNREFUSED) return -1;
        if (error) *error = errnoText("connect " + path.string());
        return 0;
    }
    return fd.release();
}

}  // namespace

std::filesystem::path instanceSocketPath(const std::filesystem::path& dir) { return dir / "VardoCD.instance"; }

std::optional<std::filesystem::path> defaultInstanceSocketPath(std::string* error) {
    auto dir = privateRuntimeDir(error);
    if (!dir) return std::nullopt;
    return instanceSocketPath(*dir);
}

// The server's own user id is captured once here, and acceptOne compares each client against it.
InstanceServer::InstanceServer(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)), selfUid_(::getuid()) {}

// Removing the socket file on destruction lets the next start find no name and become the server.
// The error_code overload keeps a failed removal from throwing in a destructor.
InstanceServer::~InstanceServer() {
    ::close(fd_);
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

// Tries up to three rounds of probe, clear stale file, bind. A null result with an empty error
// means another instance answered. A null result with an error set means a real failure;
// claimInstance depends on this difference. The probe connection is closed without sending
// anything, and acceptOne on the other side skips such silent connections.
std::unique_ptr<InstanceServer> InstanceServer::listen(const std::filesystem::path& socketPath, std::string* error) {
    sockaddr_un addr;
    if (!makeAddress(socketPath, addr, error)) return nullptr;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int existing = connectTo(socketPath, error);
        if (existing > 0) {
            ::close(existing);
            if (error) error->clear();
            return nullptr;  // another instance runs
        }
        // connectTo returned 0, so it has already set error. Nothing is bound in this case.
        if (existing == 0) return nullptr;
        struct stat st{};
        if (::lstat(socketPath.c_str(), &st) == 0) {
            // Only a socket left behind by a program that died is removed; anything else
            // at that name is not ours to delete.
            if (!S_ISSOCK(st.st_mode)) {
                if (error) *error = socketPath.string() + " exists and is not a socket";
                return nullptr;
            }
            ::unlink(socketPath.c_str());
        }
        // The listening socket is non-blocking, so acceptOne returns at once when no connection is
        // pending instead of stalling its caller.
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd.get() < 0) {
            if (error) *error = errnoText("socket");
            return nullptr;
        }
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            // Losing the bind race sends the loop back to the probe, which will now normally
            // connect to the winner and report that another instance runs.
            if (errno == EADDRINUSE) continue;  // another start won the race: ask it again
            if (error) *error = errnoText("bind " + socketPath.string());
            return nullptr;
        }
        ::chmod(socketPath.c_str(), 0600);
        if (::listen(fd.get(), 8) != 0) {
            if (error) *error = errnoText("listen");
            ::unlink(socketPath.c_str());
            return nullptr;
        }
        return std::unique_ptr<InstanceServer>(new InstanceServer(fd.release(), socketPath));
    }
    if (error) *error = "could not claim " + socketPath.string();
    return nullptr;
}

// Returns one delivered command line, or nullopt. Nullopt with an empty error means no connection
// was pending; nullopt with an error means a client was refused or sent a bad message. The loop
// repeats only for a client that closed without sending anything, such as the probe in listen().
std::optional<std::string> InstanceServer::acceptOne(std::string* error) {
    if (error) error->clear();
    for (;;) {
        Fd client(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (client.get() < 0) {
            if (error && errno != EAGAIN && errno != EWOULDBLOCK) *error = errnoText("accept");
            return std::nullopt;
        }
        auto uid = peerUid(client.get());
        if (!uid || !peerAllowed(*uid, selfUid_)) {
            if (error) *error = "refused a second start from user " + (uid ? std::to_string(*uid) : std::string("?"));
            return std::nullopt;
        }
        // One deadline covers the header, the body and the ack, so a single slow client holds the
        // server for at most kHandOffTimeoutMs.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOffTimeoutMs);
        uint8_t head[8];
        // The first byte is read on its own so that a silent close can be told apart from a
        // truncated header.
        if (!transfer(client.get(), head, 1, false, deadline)) {
            // A start that only looked whether we run closes without a word.
            char probe;
            // MSG_PEEK with a zero result means an orderly close with no data, which is how the
            // probe in listen() ends.
            if (::recv(client.get(), &probe, 1, MSG_PEEK) == 0) continue;
            if (error) *error = "a second start sent no message";
            return std::nullopt;
        }
        if (!transfer(client.get(), head + 1, sizeof head - 1, false, deadline) || std::memcmp(head, kMagic, 4) != 0) {
            if (error) *error = "a second start sent no valid message";
            return std::nullopt;
        }
        uint32_t n = loadLe32(head + 4);
        // The length is checked before the body buffer is allocated, so a large claimed length
        // never allocates memory.
        if (n > kMaxHandOffBytes) {
            if (error)
                *error = "a second start sent " + std::to_string(n) + " bytes, more than " + std::to_string(kMaxHandOffBytes);
            return std::nullopt;
        }
        std::vector<uint8_t> body(n);
        if (!transfer(client.get(), body.data(), n, false, deadline)) {
            if (error) *error = "a second start ended before its message";
            return std::nullopt;
        }
        uint8_t ack = kAck;
        // The ack is sent best-effort and its result is ignored; the text is returned even if the
        // client has already gone.
        transfer(client.get(), &ack, 1, true, deadline);
        std::string text(body.begin(), body.end());
        // Anything after the first NUL in the body is dropped.
        return text.substr(0, text.find('\0'));
    }
}

// Too long a command line is rejected before any connection is made. A missing server returns
// NoInstance, not Failed, so the caller can become the server itself.
HandOff handToRunningInstance(const std::filesystem::path& socketPath, std::string_view commandLine,
                              std::string* error) {
    if (commandLine.size() > kMaxHandOffBytes) {
        if (error) *error = "command line longer than " + std::to_string(kMaxHandOffBytes) + " bytes";
        return HandOff::Failed;
    }
    int raw = connectTo(socketPath, error);
    if (raw < 0) return HandOff::NoInstance;
    if (raw == 0) return HandOff::Failed;
    Fd fd(raw);
    auto uid = peerUid(fd.get());
    if (!uid || !peerAllowed(*uid, ::getuid())) {
        if (error) *error = "the program at " + socketPath.string() + " belongs to another user";
        return HandOff::Failed;
    }
    std::vector<uint8_t> msg(kMagic, kMagic + 4);
    msg.resize(8 + commandLine.size());
    storeLe32(msg.data() + 4, uint32_t(commandLine.size()));
    if (!commandLine.empty()) std::memcpy(msg.data() + 8, commandLine.data(), commandLine.size());
    // The client waits twice the server's timeout for the whole exchange, including the ack. This
    // gives the server its full window before the client gives up.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOffTimeoutMs * 2);
    uint8_t ack = 0;
    // Delivered requires the exact ack byte. A closed connection or any other byte means the
    // running program did not take the text.
    if (!transfer(fd.get(), msg.data(), msg.size(), true, deadline) || !transfer(fd.get(), &ack, 1, false, deadline) ||
        ack != kAck) {
        if (error) *error = "the running program did not take the command line";
        return HandOff::Failed;
    }
    return HandOff::Delivered;
}

// "." is sent as an empty command line, so the running instance receives no action. When a server
// is created, handOff stays NoInstance and server is set. A listen() that returns null with an
// empty error means another start got there first, so the next round hands off to it.
InstanceClaim claimInstance(const std::filesystem::path& socketPath, std::string_view commandLine) {
    InstanceClaim claim;
    const std::string_view handed = commandLine == "." ? std::string_view() : commandLine;
    // Two attempts: a start that finds nobody may lose the socket to one starting alongside.
    for (int attempt = 0; attempt < 2; ++attempt) {
        claim.handOff = handToRunningInstance(socketPath, handed, &claim.error);
        if (claim.handOff != HandOff::NoInstance) return claim;
        claim.server = InstanceServer::listen(socketPath, &claim.error);
        if (claim.server) return claim;
        if (!claim.error.empty()) {
            claim.handOff = HandOff::Failed;
            return claim;
        }
    }
    claim.handOff = HandOff::Failed;
    claim.error = "no running instance answered at " + socketPath.string();
    return claim;
}

// Cuts the text at the first NUL, then removes one pair of surrounding quotes. For example "\"/a
// b.qoj\"" becomes /a b.qoj. A lone quote character is left as it is.
std::string handedJobPath(std::string_view commandLine) {
    std::string s(commandLine.substr(0, commandLine.find('\0')));
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

}  // namespace vardo::app
