/*
 * Moves a whole buffer through a stream socket before one deadline and reports Ok, Closed,
 * TimedOut or Error. sendAll and recvAll loop over partial transfers. Before each chunk, waitFor
 * polls for readiness with only the time still left. The transfer call itself is non-blocking, so
 * an EAGAIN just loops back to poll. One deadline spans every chunk, so a peer that trickles bytes
 * still runs out of time.
 */
#include "socket_io.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace qohelper::io {
namespace {

// Milliseconds left for poll(): -1 without a deadline, 0 once it has passed.
int remainingMs(Deadline deadline) {
    if (deadline == Deadline::max()) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cap keeps the count inside an int for far deadlines. With 2500 ms left this gives 2500;
    // a past deadline gives 0, so poll checks once and returns.
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
}

IoResult waitFor(int fd, short events, Deadline deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int ms = remainingMs(deadline);
        // An interrupted poll is retried with the time recomputed, so signals never stretch the
        // deadline.
        int n = ::poll(&p, 1, ms);
        if (n > 0) return IoResult::Ok;
        if (n == 0) return IoResult::TimedOut;
        if (errno != EINTR) return IoResult::Error;
    }
}

}  // namespace

Deadline deadlineIn(int timeoutMs) {
    if (timeoutMs < 0) return Deadline::max();
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

IoResult sendAll(int fd, std::span<const uint8_t> bytes, Deadline deadline) {
    size_t done = 0;
    while (done < bytes.size()) {
        if (auto w = waitFor(fd, POLLOUT, deadline); w != IoResult::Ok) return w;
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // and EPIPE maps to Closed.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        } else {
            return errno == EPIPE || errno == ECONNRESET ? IoResult::Closed : IoResult::Error;
        }
    }
    return IoResult::Ok;
}

IoResult recvAll(int fd, std::span<uint8_t> bytes, Deadline deadline) {
    // An empty span returns Ok at once, without polling.
    size_t done = 0;
    while (done < bytes.size()) {
        if (auto w = waitFor(fd, POLLIN, deadline); w != IoResult::Ok) return w;
        ssize_t n = ::recv(fd, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            // A zero-byte recv is an orderly shutdown by the peer, reported as Closed even when
            // part of the buffer is already filled.
            return IoResult::Closed;
        } else if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            continue;
        } else {
            return errno == ECONNRESET ? IoResult::Closed : IoResult::Error;
        }
    }
    return IoResult::Ok;
}

}  // namespace qohelper::io
