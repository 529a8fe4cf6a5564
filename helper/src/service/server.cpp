/*
 * Serves the drive protocol over a Unix-domain stream socket, with one thread per client. listen
 * binds the socket and replaces a stale one. run polls the listener and a wake pipe. acceptOne
 * checks the peer's credentials and starts a thread that runs serve, which reads frame headers and
 * passes each to handle until an error or close. When a thread ends, ended releases that
 * connection's claims and, after a process's last connection, tells the Service. reap joins
 * finished threads and closes their sockets.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <span>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vardo/base/le_record.h>
#include <vardo/base/paths.h>

#include "qohelper.h"
#include "socket_io.h"

namespace qohelper {

namespace {

// A client has this long to finish sending a frame it has begun.
constexpr int kFrameTimeoutMs = 30000;

// Bytes received at a time into a request's buffers: they grow by what arrives, never by
// what a header claims.
constexpr size_t kReceiveStep = 256u << 10;

// Kept in a std::list so its address stays fixed while other entries are added or erased, since
// its thread holds a reference to it. finished is the thread's last write; only after it may reap
// join and erase the entry.
struct Connection {
    int fd = -1;
    uint64_t id = 0;
    uint64_t host = 0;  // the peer's process
    std::thread thread;
    std::atomic<bool> finished{false};
};

bool sendReply(int fd, FrameStatus status, std::span<const uint8_t> block, std::span<const uint8_t> data) {
    // Header, block and data share one deadline, so the whole reply gets kFrameTimeoutMs rather
    // than each part. The result is false at the first part that fails.
    auto h = encodeFrameHeader({static_cast<uint32_t>(status), static_cast<uint32_t>(block.size()),
                                static_cast<uint32_t>(data.size())});
    auto deadline = io::deadlineIn(kFrameTimeoutMs);
    return io::sendAll(fd, h, deadline) == io::IoResult::Ok && io::sendAll(fd, block, deadline) == io::IoResult::Ok &&
           io::sendAll(fd, data, deadline) == io::IoResult::Ok;
}

bool sendError(int fd, FrameStatus status, const std::string& text) {
    return sendReply(fd, status, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), {});
}

// The peer's process when it may use the service (this user or root), else 0.
uint64_t allowedPeer(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return 0;
    if (cred.uid != ::getuid() && cred.uid != 0) return 0;
    // A pid of 0 also yields 0, which acceptOne treats as a refusal.
    return cred.pid > 0 ? static_cast<uint64_t>(cred.pid) : 0;
}

// Example: a length of 614400 grows out by 262144, 262144 and then 90112 bytes, each filled before
// the next resize. A header claiming far more than is sent therefore costs at most one step past
// what arrived. A length of 0 returns Ok with out empty.
io::IoResult receiveGrowing(int fd, std::vector<uint8_t>& out, size_t length, io::Deadline deadline) {
    out.clear();
    while (out.size() < length) {
        const size_t at = out.size();
        out.resize(at + std::min(kReceiveStep, length - at));
        if (auto r = io::recvAll(fd, std::span<uint8_t>(out).subspan(at), deadline); r != io::IoResult::Ok) return r;
    }
    return io::IoResult::Ok;
}

}  // namespace

struct Server::Impl {
    Service& service;
    Limits limits;
    int listenFd = -1;
    int spareFd = -1;  // given up to accept and drop a client when descriptors run out
    int wakeRead = -1, wakeWrite = -1;
    std::atomic<bool> stopping{false};
    std::filesystem::path socketPath;
    std::mutex mutex;
    std::list<Connection> connections;
    std::mutex hostMutex;  // apart from `mutex`, which reap() holds while it joins
    // Open connections per peer process, so that ended can tell when a process's last one closes.
    std::map<uint64_t, int> liveByHost;
    uint64_t nextId = 1;

    Impl(Service& s, Limits l) : service(s), limits(l) {}
    void serve(Connection& c);
    bool handle(Connection& c, const FrameHeader& h);
    void reap(bool all);
    void acceptOne();
    void ended(Connection& c);
};

// The spare descriptor is reserved up front for acceptOne. The pipe is non-blocking so stop's
// write cannot block. If pipe2 fails, the fds stay -1, which poll ignores, and run then sees
// stopping only at its one-second timeout.
Server::Server(Service& service, Limits limits) : impl_(std::make_unique<Impl>(service, limits)) {
    impl_->spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int p[2];
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
        impl_->wakeRead = p[0];
        impl_->wakeWrite = p[1];
    }
}

Server::~Server() {
    // Every connection thread is joined before the listener closes. The socket file is removed
    // only when this server bound it.
    stop();
    impl_->reap(true);
    if (impl_->listenFd >= 0) {
        ::close(impl_->listenFd);
        std::error_code ec;
        std::filesystem::remove(impl_->socketPath, ec);
    }
    if (impl_->wakeRead >= 0) ::close(impl_->wakeRead);
    if (impl_->wakeWrite >= 0) ::close(impl_->wakeWrite);
    if (impl_->spareFd >= 0) ::close(impl_->spareFd);
}

bool Server::listen(const std::filesystem::path& socketPath, std::string* error) {
    sockaddr_un addr{};
    if (socketPath.empty() || socketPath.string().size() >= sizeof addr.sun_path) {
        if (error) *error = "socket path is empty or too long: " + socketPath.string();
        return false;
    }
    if (!vardo::ensurePrivateDir(socketPath.parent_path(), error)) return false;
    struct stat st{};
    // lstat does not follow a symbolic link, so a link at the path is reported as not a socket.
    if (::lstat(socketPath.c_str(), &st) == 0) {
        // Only a socket left behind by an earlier run is replaced; a live service keeps it.
        if (!S_ISSOCK(st.st_mode)) {
            if (error) *error = socketPath.string() + " exists and is not a socket";
            return false;
        }
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socketPath.c_str());
        // A successful connect means another process is accepting on the path. A failed one marks
        // the file as stale, and it is unlinked so that bind can succeed.
        bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) ::close(probe);
        if (live) {
            if (error) *error = "a drive service already listens on " + socketPath.string();
            return false;
        }
        ::unlink(socketPath.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socketPath.c_str());
    // Mode 0600 limits connecting to the owner. Any failing step closes fd and reports errno from
    // that step.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(socketPath.c_str(), 0600) != 0 ||
        ::listen(fd, 16) != 0) {
        if (error) *error = "cannot listen on " + socketPath.string() + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    impl_->listenFd = fd;
    impl_->socketPath = socketPath;
    return true;
}

void Server::stop() {
    // The byte is never read back, so the pipe stays readable. run's poll and every hung handle
    // loop polling wakeRead keep waking until they see stopping.
    impl_->stopping = true;
    if (impl_->wakeWrite >= 0) {
        char b = 1;
        [[maybe_unused]] auto n = ::write(impl_->wakeWrite, &b, 1);
    }
}

void Server::run() {
    while (!impl_->stopping) {
        pollfd p[2] = {{impl_->listenFd, POLLIN, 0}, {impl_->wakeRead, POLLIN, 0}};
        // The timeout makes reap run at least once a second even with no traffic; a wake byte
        // alone only loops back to the stopping test.
        int n = ::poll(p, 2, 1000);
        impl_->reap(false);
        if (n <= 0 || !(p[0].revents & POLLIN)) continue;
        impl_->acceptOne();
    }
    impl_->reap(true);
}

void Server::Impl::acceptOne() {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno != EMFILE && errno != ENFILE) return;
        // Out of descriptors the waiting client would wake poll() at once, for ever: take
        // it with the spare descriptor and let it go, so that it sees the refusal.
        if (spareFd >= 0) {
            ::close(spareFd);
            fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) ::close(fd);
            spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        if (spareFd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return;
    }
    // Credentials are read before taking mutex. A refused peer, or any client past maxClients, is
    // closed with no reply. maxClients also counts finished threads not yet reaped.
    const uint64_t host = allowedPeer(fd);
    std::lock_guard lock(mutex);
    if (host == 0 || connections.size() >= limits.maxClients) {
        ::close(fd);
        return;
    }
    Connection& c = connections.emplace_back();
    c.fd = fd;
    c.id = nextId++;
    c.host = host;
    {
        std::lock_guard hostLock(hostMutex);
        ++liveByHost[host];
    }
    // ended runs before finished is set, so reap never erases a Connection whose claims are still
    // being released.
    c.thread = std::thread([this, &c] {
        serve(c);
        ended(c);
        c.finished = true;
    });
}

void Server::Impl::ended(Connection& c) {
    service.releaseAll(c.id);
    bool last = false;
    {
        std::lock_guard lock(hostMutex);
        auto it = liveByHost.find(c.host);
        // Example: with two connections from process 4242, the first to end brings the count to 1.
        // The second erases the entry, and only then is hostGone called, outside hostMutex.
        if (it != liveByHost.end() && --it->second <= 0) {
            liveByHost.erase(it);
            last = true;
        }
    }
    if (last) service.hostGone(c.host);
}

void Server::Impl::reap(bool all) {
    std::lock_guard lock(mutex);
    for (auto it = connections.begin(); it != connections.end();) {
        // shutdown makes a blocked recv or poll in the client thread return, so the join below can
        // finish. The descriptor is closed only after the join, so its number cannot be reused
        // while the thread still uses it.
        if (all && !it->finished) ::shutdown(it->fd, SHUT_RDWR);
        if (all || it->finished) {
            if (it->thread.joinable()) it->thread.join();
            ::close(it->fd);
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::Impl::serve(Connection& c) {
    for (;;) {
        std::array<uint8_t, kFrameHeaderSize> hb{};
        // A client may wait long between requests, not for ever; a begun frame has less time.
        if (io::recvAll(c.fd, std::span<uint8_t>(hb.data(), 1), io::deadlineIn(limits.idleTimeoutMs)) != io::IoResult::Ok)
            break;
        if (io::recvAll(c.fd, std::span<uint8_t>(hb.data() + 1, hb.size() - 1), io::deadlineIn(kFrameTimeoutMs)) != io::IoResult::Ok)
            break;
        std::string why;
        auto h = decodeFrameHeader(hb, &why);
        if (!h) {
            // A malformed header is answered and the connection closes, since the body length of
            // the frame is unknown.
            sendError(c.fd, FrameStatus::BadRequest, why);
            break;
        }
        if (!handle(c, *h)) break;
    }
    ::shutdown(c.fd, SHUT_RDWR);
}

bool Server::Impl::handle(Connection& c, const FrameHeader& h) {
    std::vector<uint8_t> block, data;
    auto deadline = io::deadlineIn(kFrameTimeoutMs);
    // Block and data are read in full before dispatch, so the stream is at the next header even
    // when the request is then refused.
    if (receiveGrowing(c.fd, block, h.blockLength, deadline) != io::IoResult::Ok ||
        receiveGrowing(c.fd, data, h.dataLength, deadline) != io::IoResult::Ok)
        return false;
    std::string why;
    switch (static_cast<Request>(h.code)) {
    case Request::ListDevices: {
        if ((h.blockLength != 0 && h.blockLength != kListPageRequestSize) || h.dataLength != 0)
            return sendError(c.fd, FrameStatus::BadRequest, "list devices takes nothing or the first entry wanted"), false;
        // Example: with 5 entries and first 7, the subspan starts at the end and the list is
        // empty. Each page holds at most kMaxDeviceEntries.
        const size_t first = block.empty() ? 0 : vardo::loadLe32(block.data());
        const auto all = service.devices();
        const auto page = std::span(all).subspan(std::min(first, all.size()));
        auto list = encodeDeviceList(page.first(std::min(page.size(), kMaxDeviceEntries)));
        return sendReply(c.fd, FrameStatus::Ok, list, {});
    }
    case Request::Execute: {
        auto r = decodeCommandRequest(block, &why);
        if (!r) return sendError(c.fd, FrameStatus::BadRequest, why), false;
        uint32_t expectOut = r->direction == Direction::ToDevice ? r->dataLength : 0;
        if (h.dataLength != expectOut) return sendError(c.fd, FrameStatus::BadRequest, "data length does not match the command block"), false;
        std::vector<uint8_t> in;
        if (service.execute(*r, data, in, c.host) == Service::Exec::Hung) {
            // The command never completes: hold the client until it gives up.
            for (;;) {
                // No reply is ever sent. Incoming bytes are read and dropped so the client's sends
                // do not stall. The thread leaves only on hangup, a socket error, a failed recv or
                // stop.
                pollfd p[2] = {{c.fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
                if (::poll(p, 2, 1000) < 0 && errno != EINTR) return false;
                if (stopping) return false;
                if (p[0].revents & (POLLHUP | POLLERR)) return false;
                if (p[0].revents & POLLIN) {
                    uint8_t sink[512];
                    if (::recv(c.fd, sink, sizeof sink, 0) <= 0) return false;
                }
            }
        }
        // The reply block is the command block with the status, sense and transferred count filled
        // in by service.execute, followed by the device's data.
        auto out = encodeCommandRequest(*r);
        return sendReply(c.fd, FrameStatus::Ok, out, in);
    }
    case Request::Claim:
    case Request::Release: {
        auto cb = decodeClaimBlock(block, &why);
        if (!cb || h.dataLength != 0) return sendError(c.fd, FrameStatus::BadRequest, cb ? "claim takes no data" : why), false;
        // Claims are owned by connection id rather than by process, so two connections of one
        // process contend with each other.
        FrameStatus s = service.claim(*cb, c.id, static_cast<Request>(h.code) == Request::Claim);
        // A refused claim is answered but, unlike a malformed request, keeps the connection open
        // if the reply goes out.
        return s == FrameStatus::Ok ? sendReply(c.fd, s, {}, {}) : sendError(c.fd, s, "claim refused");
    }
    case Request::Control: {
        auto cb = decodeControlBlock(block, &why);
        if (!cb || h.dataLength != 0) return sendError(c.fd, FrameStatus::BadRequest, cb ? "control takes no data" : why), false;
        std::string reply;
        bool ok = service.control(*cb, &reply);
        // A failed control is still an ordinary reply with its text in the block; the connection
        // stays open.
        return sendReply(c.fd, ok ? FrameStatus::Ok : FrameStatus::Failed,
                         std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(reply.data()), reply.size()), {});
    }
    }
    // A code outside the known requests falls out of the switch, is refused, and the connection is
    // closed.
    sendError(c.fd, FrameStatus::BadRequest, "unknown request");
    return false;
}

}  // namespace qohelper
