// A `vardo run` killed outright in its test pass: the next run of the same job must find the
// recorders as they were (a simulation leaves nothing behind) and no files of the dead run.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "job_checks.h"

namespace vardo::app::test {
namespace {

// Two SCSI recorders, each holding a blank disc, and a one-copy data job on both with action 3.
// The fixture is built so a killed run can be followed by a clean one.
class KilledRun : public JobOnServiceTest {
protected:
    std::filesystem::path source, temp;

    void SetUp() override {
        JobOnServiceTest::SetUp();
        if (IsSkipped()) return;
        if (!haveProgram("osirrox")) GTEST_SKIP() << "osirrox is not installed";
        source = dir / "sample";
        std::filesystem::create_directories(source);
        std::vector<uint8_t> bytes(200000);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + i / 509);
        writeBytes(source / "data.bin", bytes);
        newDisc("blank1.disc");
        newDisc("blank2.disc");
        serve("[adapter 0]\nbus = scsi\n" +
              busDevice(0, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank1.disc").string()) +
              busDevice(0, 2, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank2.disc").string()));
        temp = dir / "tmp";
        std::filesystem::create_directories(temp);
        ::setenv("TMPDIR", temp.c_str(), 1);
        std::string out;
        ASSERT_EQ(vardo({"job", "new", "data", "-o", (dir / "job.qoj").string(), "--source", source.string(),
                         "--recorders", "0,1", "--copies", "1", "--action", "3"},
                        &out),
                  0)
            << out;
    }
    // Unset before the base TearDown so later tests do not inherit the private temp folder.
    void TearDown() override {
        ::unsetenv("TMPDIR");
        JobOnServiceTest::TearDown();
    }

    // The helper's exit code is ignored: a failed call returns whatever text it collected, which
    // the HANG poll simply reads as not yet hung.
    std::string deviceLog(const std::string& address) {
        std::string out;
        helper({"log", address}, &out);
        return out;
    }
};

TEST_F(KilledRun, TheNextRunFindsBlankRecordersAndNoLeftovers) {
    // Both recorders take the test pass's blocks and then never finish the session: the run
    // is killed while they hold a simulated session open.
    for (const char* a : {"0:1", "0:2"}) ASSERT_EQ(helper({"fault", a, "hang=0x35"}), 0);
    const std::string program = (bin / "vardo").string(), job = (dir / "job.qoj").string();
    const std::string logPath = (dir / "killed.log").string();
    std::string a1 = "run", a2 = "--time-scale-permille", a3 = "0";
    // posix_spawn takes char* arguments. The strings outlive the spawn call, so pointing into them
    // is enough.
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), a1.data(), const_cast<char*>(job.c_str()),
                               a2.data(), a3.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // Spawned with environ, so it inherits TMPDIR. Its stdout and stderr both go to killed.log.
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Polls until both device logs show " HANG" or 120 seconds pass. A timeout ends the loop
    // silently, and the assertion below then decides.
    while ((deviceLog("0:1").find(" HANG") == std::string::npos || deviceLog("0:2").find(" HANG") == std::string::npos) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(deviceLog("0:1").find("2A"), std::string::npos) << "no test blocks were written";
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::vector<std::filesystem::path> runFolders;
    // rfind with position 0 is a prefix test for "run-".
    for (const auto& e : std::filesystem::recursive_directory_iterator(temp))
        if (e.path().filename().string().rfind("run-", 0) == 0) runFolders.push_back(e.path());
    ASSERT_EQ(runFolders.size(), 1u) << "the killed run left no folder of its own";
    // The service sees the host go as its hung connections close.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    std::string out;
    ASSERT_EQ(vardo({"run", job, "--time-scale-permille", "0"}, &out), 0) << out;
    EXPECT_NE(out.find("作成済みディスク:2"), std::string::npos) << out;
    for (const auto& disc : {dir / "blank1.disc", dir / "blank2.disc"}) {
        SCOPED_TRACE(disc.string());
        EXPECT_EQ(folderDifference(source, extractDisc(disc) / "sample"), "");
    }
    // The path was recorded before the second run, so its absence means the second run removed the
    // dead run's folder.
    EXPECT_FALSE(std::filesystem::exists(runFolders[0])) << "the dead run's folder was left behind";
}

}  // namespace
}  // namespace vardo::app::test
