// The drive service as a real process for tests of every part that talks to it: started
// with an argument vector (no shell), waited for until its socket appears, and stopped
// with the signal that makes it write its discs back.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace qohelper::test {

struct ServiceProcess {
    pid_t pid = -1;   // -1 when it could not be spawned
    bool up = false;  // its socket appeared in time
};

// Runs `helper serve --bus busFile --socket socket` and waits up to `patience` for the socket.
inline ServiceProcess startService(const std::filesystem::path& helper, const std::filesystem::path& busFile,
                                   const std::filesystem::path& socket,
                                   std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    std::string exe = helper.string(), bus = busFile.string(), sock = socket.string();
    std::string serve = "serve", busFlag = "--bus", socketFlag = "--socket";
    char* argv[] = {exe.data(), serve.data(), busFlag.data(), bus.data(), socketFlag.data(), sock.data(), nullptr};
    ServiceProcess p;
    if (::posix_spawn(&p.pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) return {};
    const auto until = std::chrono::steady_clock::now() + patience;
    std::error_code ec;
    while (!(p.up = std::filesystem::exists(socket, ec)) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return p;
}

// Stops a service that startService started; its wait status (0 when there was none).
inline int stopService(pid_t pid) {
    int status = 0;
    if (pid <= 0) return status;
    ::kill(pid, SIGTERM);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// "<dir>/run/h.sock", after making "<dir>/run" a folder only its user can enter, as the
// service wants for its socket.
inline std::filesystem::path privateSocketIn(const std::filesystem::path& dir) {
    const auto run = dir / "run";
    std::filesystem::create_directory(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    return run / "h.sock";
}

}  // namespace qohelper::test
