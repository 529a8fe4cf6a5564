// The settings file survives a program killed while saving it, as the job and log files do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "test_support.h"
#include "vardo/app/settings.h"

namespace vardo::app {
namespace {

// Forks a child that saves two large, different settings records in turn without pause. The parent
// kills it after a short delay and checks that the file then loads whole and equals one of the two
// records. Ten rounds vary the delay.
TEST(SettingsCrash, KillDuringSaveLeavesAWholeFile) {
    test::TempDir dir;
    auto file = dir / "VardoCD.iii";
    Settings a = defaultSettings(), b = defaultSettings();
    // Long workspace strings make each save slow enough for the kill to land mid-write.
    for (auto& w : a.workspaces) w.assign(60000, 'a');
    for (auto& w : b.workspaces) w.assign(60000, 'b');
    b.startCount = 99;
    ASSERT_TRUE(saveSettings(file, a));
    for (int round = 0; round < 10; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            for (int i = 0;; ++i) saveSettings(file, i % 2 ? a : b);
        // The delay is 4 ms in round 0 and grows to 31 ms in round 9.
        std::this_thread::sleep_for(std::chrono::milliseconds(4 + 3 * round));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        auto loaded = loadSettings(file);
        ASSERT_TRUE(loaded.fromFile) << loaded.problem;
        EXPECT_TRUE(loaded.settings.workspaces == a.workspaces || loaded.settings.workspaces == b.workspaces);
    }
}

}  // namespace
}  // namespace vardo::app
