// The drive service with an emulated bus for tests that run the real libraries: QoHelper
// serving a bus file from a private folder, and the programs of the build run with the
// service's socket and that folder as home, so that no user setting leaks in.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon_fixture.h"
#include "test_support.h"

extern char** environ;

namespace vardo::app::test {

inline std::filesystem::path binDir() {
    const char* b = std::getenv("VARDO_BIN_DIR");
    return b ? b : VARDO_BIN_DIR;
}

// Runs a program with an argument vector (no shell); stdout and stderr go to `output`.
inline int runProgram(const std::vector<std::string>& args, std::string* output = nullptr) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    ::close(fds[0]);
    if (output) *output = text;
    if (rc != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool haveProgram(const std::string& name) {
    return runProgram({"sh", "-c", "command -v \"$0\" >/dev/null", name}) == 0;
}

// One [device A T] section of a bus file for an optical drive.
inline std::string busDevice(int adapter, int target, const std::string& vendor, const std::string& product,
                             const std::string& revision, const std::string& writes, const std::string& medium) {
    return "[device " + std::to_string(adapter) + " " + std::to_string(target) + "]\nvendor = " + vendor +
           "\nproduct = " + product + "\nrevision = " + revision + "\ntype = optical\nreads = cd\nwrites = " + writes +
           "\nmedium = " + medium + "\ntime-scale = 0\n";
}

class ServiceBusTest : public ::testing::Test {
protected:
    std::filesystem::path bin = binDir();
    TempDir dir;
    std::string socket;
    pid_t service = -1;

    // Skips the test when the build lacks one of `needs` (files of the bin folder).
    bool built(std::initializer_list<const char*> needs) {
        for (const char* f : needs)
            if (!std::filesystem::exists(bin / f)) return false;
        return true;
    }

    // Starts the service on `busText` (paths in it are relative to the test's folder).
    void serve(const std::string& busText) {
        socket = (dir / "helper.sock").string();
        std::ofstream(dir / "bus.ini") << busText;
        const auto started = qohelper::test::startService(bin / "QoHelper", dir / "bus.ini", socket);
        service = started.pid;
        ASSERT_TRUE(started.up) << "the drive service did not start";
        ::setenv("QO_HELPER_SOCKET", socket.c_str(), 1);
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            saved_.emplace_back(var, std::getenv(var) ? std::getenv(var) : "");
            ::setenv(var, dir.path().c_str(), 1);
        }
    }

    // A blank disc file made by the service's own tool.
    std::filesystem::path newDisc(const std::string& name, const std::string& medium = "cdr") {
        const auto path = dir / name;
        std::string out;
        EXPECT_EQ(runProgram({(bin / "QoHelper").string(), "disc", "new", medium, "-o", path.string()}, &out), 0) << out;
        return path;
    }

    int helper(const std::vector<std::string>& args, std::string* out = nullptr) {
        std::vector<std::string> argv{(bin / "QoHelper").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--socket", socket});
        return runProgram(argv, out);
    }

    // The audio library's codec dependencies keep start-up allocations in statics that vanish
    // when the engine unloads it, which a sanitizer build reports as leaks at vardo's exit;
    // the code vardo runs is leak-checked by the in-process tests.
    static constexpr const char* kNoLeakCheckAtExit = "ASAN_OPTIONS=detect_leaks=0";

    int vardo(const std::vector<std::string>& args, std::string* out) {
        std::vector<std::string> argv{"env", kNoLeakCheckAtExit, (bin / "vardo").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, out);
    }

    void TearDown() override {
        ::unsetenv("QO_HELPER_SOCKET");
        for (const auto& [var, value] : saved_) ::setenv(var.c_str(), value.c_str(), 1);
        qohelper::test::stopService(service);
    }

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace vardo::app::test
