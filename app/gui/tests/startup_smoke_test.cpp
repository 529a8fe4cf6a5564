// The program itself, started offscreen on the drive service's emulated bus: it starts,
// reaches its main window, takes a second start's job file and ends in order when asked to,
// leaving its settings and log saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "service_bus.h"
#include "vardo/app/event_log.h"
#include "vardo/app/job_file.h"
#include "vardo/app/job_model.h"
#include "vardo/app/settings.h"
#include "vardo/app/single_instance.h"

namespace vardo::app {
namespace {

using Clock = std::chrono::steady_clock;

class ProgramSmoke : public test::ServiceBusTest {
protected:
    void SetUp() override {
        if (!built({"VardoCD", "QoHelper", "libQo.so"})) GTEST_SKIP() << bin << " lacks the program or the drive service";
    }
    // The service's folder is the program's home too; its private runtime folder as well.
    void serveAndPrepare(const std::string& bus) {
        serve(bus);
        runtime = dir / "run";
        std::filesystem::create_directory(runtime);
        ::chmod(runtime.c_str(), 0700);
        for (const auto& [var, value] : {std::pair<const char*, std::string>{"XDG_RUNTIME_DIR", runtime.string()},
                                         {"QT_QPA_PLATFORM", "offscreen"},
                                         // Qt and its font libraries keep their start-up allocations to the end.
                                         {"ASAN_OPTIONS", "detect_leaks=0"}}) {
            saved.emplace_back(var, std::getenv(var) ? std::optional<std::string>(std::getenv(var)) : std::nullopt);
            ::setenv(var, value.c_str(), 1);
        }
    }
    void TearDown() override {
        if (program > 0) {
            ::kill(program, SIGKILL);
            ::waitpid(program, nullptr, 0);
        }
        for (const auto& [var, value] : saved) value ? (void)::setenv(var, value->c_str(), 1) : (void)::unsetenv(var);
        ServiceBusTest::TearDown();
    }

    void startProgram() {
        const std::string exe = (bin / "VardoCD").string();
        std::vector<char*> argv = {const_cast<char*>(exe.c_str()), nullptr};
        ASSERT_EQ(::posix_spawn(&program, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        // The instance socket appears once the program has become the running instance.
        const auto socket = instanceSocketPath(runtime / "vardocd");
        for (auto until = Clock::now() + std::chrono::seconds(20); !std::filesystem::exists(socket) && Clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(std::filesystem::exists(socket)) << "the program did not start";
    }

    // Asks the program to end and gives its exit status (-1: it did not end in time).
    int endProgram() {
        ::kill(program, SIGTERM);
        for (auto until = Clock::now() + std::chrono::seconds(20); Clock::now() < until;) {
            int status = 0;
            if (::waitpid(program, &status, WNOHANG) == program) {
                program = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    std::vector<int32_t> loggedCodes() const {
        EventLog log;
        log.load(logFilePath());
        std::vector<int32_t> codes;
        for (const auto& e : log.entries())
            if (!e.head.empty()) codes.push_back(int32_t(std::strtol(e.head.c_str(), nullptr, 10)));
        return codes;
    }

    std::filesystem::path runtime;
    pid_t program = -1;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

TEST_F(ProgramSmoke, WithoutDrivesItStartsAndEndsInOrder) {
    serveAndPrepare("[adapter 0]\nbus = atapi\n");
    startProgram();
    // The program may still show that no recorder was found: asked to end, it closes that too.
    ASSERT_EQ(endProgram(), 0);
    const auto codes = loggedCodes();
    EXPECT_EQ(codes, (std::vector<int32_t>{101, 199})) << "started, then closed through its main window";
    auto settings = loadSettings(settingsFilePath());
    ASSERT_TRUE(settings.fromFile) << settings.problem;
    EXPECT_EQ(settings.settings.startCount, 1);
    EXPECT_NE(settings.settings.mainWindow.left, kOffScreenLeft) << "the main window's place is kept";
    EXPECT_TRUE(std::filesystem::exists(dir / "applications" / "vardocdqoj.desktop")) << "job files open in the program";
    EXPECT_FALSE(std::filesystem::exists(instanceSocketPath(runtime / "vardocd")));
}

TEST_F(ProgramSmoke, ASecondStartHandsItsJobFileOverAndEnds) {
    serveAndPrepare("[adapter 0]\nbus = atapi\n" +
                    test::busDevice(0, 0, "HP", "CD-Writer+ 9100c", "1.0a", "cd", newDisc("blank.disc").string()));
    const auto job = dir / "ジョブ 1.qoj";
    JobRecord record;
    record.kind = int32_t(JobKind::Data);
    ASSERT_TRUE(saveJobFile(job, record));
    startProgram();

    std::string output;
    const auto before = Clock::now();
    EXPECT_EQ(test::runProgram({(bin / "VardoCD").string(), job.string()}, &output), 0) << output;
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(10)) << "the second start ends at once";

    ASSERT_EQ(endProgram(), 0);
    auto settings = loadSettings(settingsFilePath());
    ASSERT_TRUE(settings.fromFile) << settings.problem;
    EXPECT_EQ(settings.settings.recentJobs[0], job.string()) << "the running program opened the handed job";
    EXPECT_NE(settings.settings.driveSummary.find("CD-Writer+ 9100c"), std::string::npos);
    EXPECT_EQ(loggedCodes(), (std::vector<int32_t>{101, 199})) << "one program ran; the second start logged nothing";
}

}  // namespace
}  // namespace vardo::app
