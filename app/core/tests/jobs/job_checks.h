// What the end-to-end job tests look at afterwards: the log's event codes in their order and
// the discs, exported by the drive service's tool and read with outside tools.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <utility>
#include <string>
#include <vector>

#include "service_bus.h"

namespace vardo::app::test {

// The event codes of `vardo run`'s log lines (" 105 - date time message"), in order.
inline std::vector<int> logCodes(const std::string& output) {
    std::vector<int> codes;
    static const std::regex line(R"(^ (\d{3}) - )");
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::smatch m;
        const std::string text = output.substr(start, end - start);
        if (std::regex_search(text, m, line)) codes.push_back(std::stoi(m[1]));
        start = end + 1;
    }
    return codes;
}

// The disc files in a robot's bin folder, in the order the robot filed them.
inline std::vector<std::filesystem::path> discsIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().extension() == ".disc") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// A whole file's bytes.
inline std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A program running beside the test, its output in a file.
struct Background {
    pid_t pid = -1;
    std::filesystem::path log;

    Background() = default;
    Background(Background&& other) noexcept : pid(std::exchange(other.pid, -1)), log(std::move(other.log)) {}
    Background& operator=(Background&&) = delete;

    static Background start(const std::vector<std::string>& args, const std::filesystem::path& log) {
        Background b;
        b.log = log;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&b.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) b.pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return b;
    }
    // SIGTERM (as Ctrl+C stops the jobs), then the exit status.
    int stop() {
        if (pid <= 0) return -1;
        ::kill(pid, SIGTERM);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Background() {
        if (pid > 0) stop();
    }
};

class JobOnServiceTest : public ServiceBusTest {
protected:
    void SetUp() override {
        if (!built({"QoHelper", "libQo.so", "libQoMas.so", "vardo"}))
            GTEST_SKIP() << bin << " lacks the drive service, the engine or vardo";
    }

    // The disc exported by the drive service's tool ("--cue", "--toc" or "--iso") to `out`.
    void exportDisc(const std::filesystem::path& disc, const char* format, const std::filesystem::path& out) {
        std::string text;
        ASSERT_EQ(runProgram({(bin / "QoHelper").string(), "disc", "export", disc.string(), format, out.string()}, &text), 0)
            << disc << ": " << text;
    }

    // The files of the disc's data session, extracted with osirrox into a new folder.
    std::filesystem::path extractDisc(const std::filesystem::path& disc) {
        const auto iso = dir / (disc.stem().string() + ".iso");
        const auto out = dir / (disc.stem().string() + ".files");
        std::string text;
        EXPECT_EQ(runProgram({(bin / "QoHelper").string(), "disc", "export", disc.string(), "--iso", iso.string()}, &text), 0)
            << disc << ": " << text;
        EXPECT_EQ(runProgram({"osirrox", "-indev", iso.string(), "-extract", "/", out.string()}, &text), 0) << text;
        // Extracted folders may come out read-only, which would keep the test's folder.
        runProgram({"chmod", "-R", "u+w", out.string()});
        return out;
    }

    // diff -r between two folders; empty when they hold the same files.
    static std::string folderDifference(const std::filesystem::path& a, const std::filesystem::path& b) {
        std::string text;
        if (runProgram({"diff", "-r", a.string(), b.string()}, &text) == 0) return {};
        return text.empty() ? "diff failed" : text;
    }
};

}  // namespace vardo::app::test
