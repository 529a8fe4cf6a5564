// The robot against the real drive service: a load puts the disc into the emulated drive
// (TEST UNIT READY turns good) and an unload takes it out again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "autoloader.h"
#include "daemon_fixture.h"
#include "fakes.h"
#include "qohelper_protocol.h"
#include "qorobo.h"

namespace qorobo {
namespace {

namespace fs = std::filesystem;

class ServiceCouplingTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("VARDO_BIN_DIR");
        helper = bin ? fs::path(bin) / "QoHelper" : fs::path{};
        if (helper.empty() || !fs::exists(helper)) GTEST_SKIP() << "QoHelper is not built";
        folder = fs::temp_directory_path() / ("qorobo-service-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        chmod(folder.c_str(), 0700);
        socket = (folder / "helper.sock").string();
        std::ofstream(folder / "bus.ini") << "[adapter 0]\nbus = atapi\n[device 0 0]\nvendor = HP\n"
                                             "product = CD-Writer+ 9100c\nrevision = 1.0a\nreads = cd\nwrites = cd\n"
                                             "medium = none\ntray = closed\ntime-scale = 0\n";
        const auto started = qohelper::test::startService(helper, folder / "bus.ini", socket);
        service = started.pid;
        ASSERT_TRUE(started.up) << "the service did not come up";
    }
    void TearDown() override {
        qohelper::test::stopService(service);
        if (!folder.empty()) fs::remove_all(folder);
    }
    // True when the emulated drive holds a disc.
    bool ready() {
        qohelper::Client client(socket);
        qohelper::CommandRequest r;
        r.cdbLength = 6;
        r.timeoutMs = 5000;
        EXPECT_EQ(client.execute(r, {}, 5000), qohelper::Client::Result::Ok) << client.lastError();
        return r.completionStatus == qohelper::kCompletionGood;
    }

    fs::path helper, folder;
    std::string socket;
    pid_t service = 0;
};

TEST_F(ServiceCouplingTest, LoadingPutsTheDiscInTheEmulatedDriveAndUnloadTakesItOut) {
    RobotSetup setup;
    setup.folder = folder / "bins";
    setup.timeScale = 0;
    setup.sets = {RobotSet{"A", 2, "cdr", {}, {}, {}, false, {}}};
    setup.drives = {RobotDrive{0, 1, "rec", 0, {0, 0}}};
    auto loader = makeServiceLoader(socket);
    auto maker = makeHelperDiscMaker(helper);
    test::FakeClock clock;
    Autoloader robot(setup, *loader, *maker, clock);

    EXPECT_FALSE(ready());
    ASSERT_EQ(robot.post(0, QOROBO_LOAD, 0), 1);
    ASSERT_EQ(robot.check(0), QOROBO_MOVE_DONE) << robot.lastError(0);
    // Like a real drive it reports the change, then spins up for a few commands.
    bool becameReady = false;
    for (int i = 0; i < 20 && !becameReady; ++i) becameReady = ready();
    EXPECT_TRUE(becameReady);
    ASSERT_EQ(robot.post(0, QOROBO_UNLOAD, 0), 1);
    ASSERT_EQ(robot.check(0), QOROBO_MOVE_DONE) << robot.lastError(0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ready()) << "still holds a disc after the unload";
    ASSERT_EQ(std::distance(fs::directory_iterator(setup.folder / "set-1" / "output"), fs::directory_iterator{}), 1);

    // A service that refuses the disc: the move fails and the disc is not lost.
    auto wrong = makeServiceLoader((folder / "nobody.sock").string());
    Autoloader cut(setup, *wrong, *maker, clock);
    ASSERT_EQ(cut.post(0, QOROBO_LOAD, 0), 1);
    EXPECT_EQ(cut.check(0), QOROBO_MOVE_FAILED);
    EXPECT_NE(cut.lastError(0).find("load failed"), std::string::npos) << cut.lastError(0);
}

}  // namespace
}  // namespace qorobo
