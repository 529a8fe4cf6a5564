/*
 * Turns SIGTERM and SIGINT into a callback on the Qt event loop. The signal handler writes one
 * byte to a Unix socket pair. A QSocketNotifier on the other end wakes the user-interface thread,
 * which drains the socket, sets the requested flag and runs the callback. The descriptors live at
 * file scope because the handler can reach nothing else, so a second EndRequest would overwrite
 * the first one's.
 */
#include "shell/end_request.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace vardo::gui {

namespace {

// The write end of the pair the handler signals through; a signal handler may do no more.
int gSignalFd = -1;
// The read end, watched by the notifier.
int gReadFd = -1;

extern "C" void signalEnd(int) {
    const char byte = 1;
    // write is async-signal-safe. The socket is non-blocking, so the handler never stalls, and a
    // failed write is ignored because a full buffer already means a wake-up is pending.
    if (gSignalFd >= 0) (void)!::write(gSignalFd, &byte, 1);
}

}  // namespace

EndRequest::EndRequest(std::function<void()> onEnd, QObject* parent) : QObject(parent), onEnd_(std::move(onEnd)) {
    int fds[2];
    // If the pair cannot be made, no handler is installed, the signals keep their default action,
    // and requested() stays false.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return;
    gSignalFd = fds[0];
    gReadFd = fds[1];
    notifier_ = new QSocketNotifier(gReadFd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // The loop reads until the non-blocking socket is empty, so several signals arriving close
        // together produce one callback.
        while (::read(gReadFd, buffer, sizeof buffer) > 0) {
        }
        requested_ = true;
        if (onEnd_) onEnd_();
    });
    struct sigaction action{};
    action.sa_handler = signalEnd;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal restart, instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

EndRequest::~EndRequest() {
    // The default actions are restored before the descriptors are closed, so a late signal cannot
    // write to a closed or reused descriptor.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    delete notifier_;
    notifier_ = nullptr;
    if (gSignalFd >= 0) ::close(gSignalFd);
    if (gReadFd >= 0) ::close(gReadFd);
    gSignalFd = gReadFd = -1;
}

}  // namespace vardo::gui
