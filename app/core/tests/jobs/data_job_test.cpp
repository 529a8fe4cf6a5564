// Data jobs run by `vardo run` on emulated recorders, with an emulated operator changing the
// discs between rounds; every written disc is exported and its files compared with the folder.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "job_checks.h"

namespace vardo::app::test {
namespace {

class DataJob : public JobOnServiceTest {
protected:
    std::filesystem::path source;

    void SetUp() override {
        JobOnServiceTest::SetUp();
        if (IsSkipped()) return;
        if (!haveProgram("osirrox")) GTEST_SKIP() << "osirrox is not installed";
        source = dir / "sample";
        std::filesystem::create_directories(source / "docs" / "深いフォルダ");
        std::filesystem::create_directories(source / "empty");
        std::ofstream(source / "readme.txt") << "VardoCD data job\n";
        std::ofstream(source / "docs" / "深いフォルダ" / "日本語の名前.txt") << "こんにちは\n";
        std::ofstream(source / "docs" / "zero");
        std::vector<uint8_t> bytes(300000);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 251);
        writeBytes(source / "docs" / "data.bin", bytes);
        newDisc("blank1.disc");
        newDisc("blank2.disc");
        serve("[adapter 0]\nbus = atapi\n[adapter 1]\nbus = scsi\n" +
              busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank1.disc").string()) +
              busDevice(1, 2, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank2.disc").string()));
    }

    void makeJob(const std::string& copies) {
        std::string out;
        ASSERT_EQ(vardo({"job", "new", "data", "-o", (dir / "job.qoj").string(), "--source", source.string(),
                         "--recorders", "0,1", "--copies", copies, "--action", "3"},
                        &out),
                  0)
            << out;
    }
};

TEST_F(DataJob, ThreeCopiesOnTwoRecordersWithTestWriteAndVerify) {
    makeJob("3");
    std::string out;
    ASSERT_EQ(vardo({"run", (dir / "job.qoj").string(), "--time-scale-permille", "0", "--operator",
                     (dir / "operator").string()},
                    &out),
              0)
        << out;
    // Start, details, a round of two discs (the tree is built in its first pass), a round of
    // one disc after the operator changed the first recorder's disc, the result.
    EXPECT_EQ(logCodes(out), (std::vector<int>{105, 115, 106, 124, 107, 106, 107, 109})) << out;
    EXPECT_NE(out.find("作成済みディスク:3"), std::string::npos) << out;
    EXPECT_NE(out.find("recorder Host:1 ID:1"), std::string::npos) << "the runner never waited for a disc:\n" << out;
    const auto third = dir / "operator" / "blank-1.disc";
    ASSERT_TRUE(std::filesystem::exists(third)) << out;
    EXPECT_FALSE(std::filesystem::exists(dir / "operator" / "blank-2.disc")) << "only the first recorder works in round 2";
    for (const auto& disc : {dir / "blank1.disc", dir / "blank2.disc", third}) {
        SCOPED_TRACE(disc.string());
        // The job's entry is the folder itself: the disc holds it under its name.
        EXPECT_EQ(folderDifference(source, extractDisc(disc) / "sample"), "");
    }
}

TEST_F(DataJob, WithoutAnOperatorTheRunnerWaitsForTheDiscUntilStopped) {
    // The second round needs a disc nobody brings: the runner waits, says so, and Ctrl+C
    // stops the job as the Stop command would, with the first round's discs made.
    makeJob("3");
    const auto log = dir / "run.log";
    std::string program = (bin / "vardo").string(), job = (dir / "job.qoj").string(), logPath = log.string();
    std::string a1 = "run", a2 = "--time-scale-permille", a3 = "0";
    std::vector<char*> argv = {program.data(), a1.data(), job.data(), a2.data(), a3.data(), nullptr};
    std::vector<std::string> environment{kNoLeakCheckAtExit};
    std::vector<char*> envp{environment[0].data()};
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    auto text = [&] {
        const auto bytes = readBytes(log);
        return std::string(bytes.begin(), bytes.end());
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (text().find("waits for a blank disc") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // It keeps waiting: a while later the job has not moved on.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(logCodes(text()), (std::vector<int>{105, 115, 106, 124, 107})) << text();
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string out = text();
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_NE(out.find("recorder Host:1 ID:1 waits for a blank disc"), std::string::npos) << out;
    EXPECT_EQ(logCodes(out), (std::vector<int>{105, 115, 106, 124, 107, 201})) << out;
    EXPECT_NE(out.find("作成済みディスク:2, 作成するディスク:1"), std::string::npos) << out;
    for (const auto& disc : {dir / "blank1.disc", dir / "blank2.disc"}) {
        SCOPED_TRACE(disc.string());
        EXPECT_EQ(folderDifference(source, extractDisc(disc) / "sample"), "");
    }
}

}  // namespace
}  // namespace vardo::app::test
