// The library as the program sees it: loaded by file name, bound by name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "qorobo.h"

namespace {

namespace fs = std::filesystem;

// Function pointers typed from the header's declarations are filled by name with dlsym, so the
// test reaches the library only as a program loading it at run time would.
struct Api {
    void* lib = nullptr;
    decltype(&QoRobo_Init) init = nullptr;
    decltype(&QoRobo_End) end = nullptr;
    decltype(&QoRobo_JobBeginsOrEnds) job = nullptr;
    decltype(&QoRobo_PostMoveDisc) post = nullptr;
    decltype(&QoRobo_CheckMoveDisc) check = nullptr;
    decltype(&QoRobo_PostMoveAndPrint) print = nullptr;
    decltype(&QoRobo_CheckAccumulator) accumulator = nullptr;
    decltype(&QoRobo_CheckPrinting) printing = nullptr;

    template <class F>
    void bind(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(lib, name));
        ASSERT_NE(f, nullptr) << name << " is not exported";
    }
};

class QoRoboApi : public ::testing::Test {
protected:
    void SetUp() override {
        // VARDO_BIN_DIR must name the folder holding the built libQoRobo.so.
        const char* bin = std::getenv("VARDO_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here
        // rather than at the first call.
        api.lib = dlopen((fs::path(bin) / "libQoRobo.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(api.lib, nullptr) << dlerror();
        api.bind(api.init, "QoRobo_Init");
        api.bind(api.end, "QoRobo_End");
        api.bind(api.job, "QoRobo_JobBeginsOrEnds");
        api.bind(api.post, "QoRobo_PostMoveDisc");
        api.bind(api.check, "QoRobo_CheckMoveDisc");
        api.bind(api.print, "QoRobo_PostMoveAndPrint");
        api.bind(api.accumulator, "QoRobo_CheckAccumulator");
        api.bind(api.printing, "QoRobo_CheckPrinting");
        for (const char* name : {"QoRobo_Options", "QoRobo_Services", "QoRobo_Movements"})
            EXPECT_NE(dlsym(api.lib, name), nullptr) << name;
        // The C++ symbol of the Autoloader constructor must not be exported; only the C entry
        // points should be visible.
        EXPECT_EQ(dlsym(api.lib, "_ZN7qorobo10AutoloaderC1ENS_10RobotSetupERNS_11DriveLoaderERNS_9DiscMakerERKNS_5ClockE"),
                  nullptr)
            << "internals must stay hidden";
        folder = fs::temp_directory_path() / ("qorobo-api-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "blank.disc") << "blank";
    }
    void TearDown() override {
        unsetenv("QO_ROBO_CONFIG");
        // End(nullptr) disconnects any robot the test left behind, because the library's global
        // robot lives on while the library stays loaded.
        if (api.end) api.end(nullptr);
        if (api.lib) dlclose(api.lib);
        fs::remove_all(folder);
    }
    void writeConfig(const std::string& extra) {
        // Time scale 0 ends every move as it is posted, so check() right after post() gives the
        // result. drive-service = 0 selects the detached loader. The non-ASCII names check that
        // UTF-8 text passes through copyOut, and set 1 holds two blanks.
        std::ofstream(folder / "robot.ini") << "[robot]\nname = テストロボ\ntime-scale-permille = 0\ndrive-service = 0\n"
                                             << "folder = " << (folder / "bins").string() << "\n"
                                             << "[set 1]\nname = 上段\ninput = 2\nblank-disc = "
                                             << (folder / "blank.disc").string() << "\n"
                                             << extra;
        setenv("QO_ROBO_CONFIG", (folder / "robot.ini").c_str(), 1);
    }
    int init(const char* state = "") {
        // Init ignores the two leading integers and the program name.
        return api.init(1, 0, "VardoCD", state, recorders, drives, sets, name);
    }

    Api api;
    fs::path folder;
    // Two recorders: engine drives 0 and 1 at adapter 1, targets 0 and 1. The fifth field is
    // blank, and the description follows the fifth comma.
    const char* recorders = "0,1,1,0, ,VARDO CDR 1.0\r\n1,1,1,1, ,VARDO CDRW 1.0\r\n";
    // The buffers start as "x", so the tests can see Init overwrite them even when it fails.
    char drives[QOROBO_DRIVE_LIST_SIZE] = "x";
    char sets[QOROBO_SETS_SIZE] = "x";
    char name[QOROBO_NAME_SIZE] = "x";
};

TEST_F(QoRoboApi, WithoutADescriptionThereIsNoRobot) {
    setenv("QO_ROBO_CONFIG", (folder / "missing.ini").c_str(), 1);
    EXPECT_EQ(init(), 0);
    EXPECT_STREQ(drives, "");
    EXPECT_EQ(api.post(0, QOROBO_LOAD, 0, 2), 0);
    EXPECT_EQ(api.check(0), QOROBO_MOVE_FAILED);
    std::ofstream(folder / "bad.ini") << "[robot]\nmove-ms = soon\n";
    setenv("QO_ROBO_CONFIG", (folder / "bad.ini").c_str(), 1);
    // "soon" is not a number, so parsing fails and Init returns 0.
    EXPECT_EQ(init(), 0) << "a broken description must not connect";
}

TEST_F(QoRoboApi, ConnectsRunsAJobAndCarriesTheBinCountsToTheNextStart) {
    writeConfig("");
    ASSERT_NE(init(), 0);
    // With no drives key both recorders are managed, in slots 1 and 2. Their features are 1
    // because the printer defaults to on.
    EXPECT_STREQ(drives, "0|1|VARDO CDR 1.0|1\r\n1|2|VARDO CDRW 1.0|1\r\n");
    EXPECT_STREQ(sets, "上段");
    EXPECT_STREQ(name, "テストロボ");

    const int32_t jobDrives[] = {0, 1};
    EXPECT_EQ(api.job(jobDrives, 2, 1), 1);
    EXPECT_EQ(api.post(0, QOROBO_LOAD, 0, 2), 1);
    EXPECT_EQ(api.check(0), QOROBO_MOVE_DONE);
    EXPECT_EQ(api.post(1, QOROBO_LOAD, 0, 2), 1);
    EXPECT_EQ(api.check(1), QOROBO_MOVE_DONE);
    EXPECT_EQ(api.post(1, QOROBO_LOAD, 0, 2), 1);
    EXPECT_EQ(api.check(1), QOROBO_MOVE_FAILED) << "two blanks were in the bin";
    EXPECT_EQ(api.accumulator(0), 10);
    EXPECT_EQ(api.print(0, QOROBO_MOVE_AND_PRINT, 0, "label.qof", "", 1), 1);
    EXPECT_EQ(api.check(0), QOROBO_MOVE_DONE);
    EXPECT_LT(api.printing(0), 2);
    EXPECT_EQ(api.job(jobDrives, 2, 2), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "bins" / "set-1" / "output"), fs::directory_iterator{}), 1);

    char state[QOROBO_STATE_SIZE];
    EXPECT_EQ(api.end(state), 1);
    // Both blanks were taken from the bin, so the saved count is 0.
    EXPECT_STREQ(state, "inputs=0");
    ASSERT_NE(init(state), 0);
    EXPECT_EQ(api.post(0, QOROBO_UNLOAD, 0, 1), 1);
    EXPECT_EQ(api.post(1, QOROBO_LOAD, 0, 1), 1);
    // The restored count of 0 makes drive 1's load fail after the restart.
    EXPECT_EQ(api.check(1), QOROBO_MOVE_FAILED) << "the empty bin was remembered";
}

TEST_F(QoRoboApi, ManagesOnlyTheListedDrivesAndAppliesFaultsFromTheFile) {
    writeConfig("[faults]\nmove-fail = 1:1\n");
    // A second [robot] section, appended after [faults], carries drives = 1; the expected drive
    // list shows that it is applied.
    std::ofstream(folder / "robot.ini", std::ios::app) << "[robot]\ndrives = 1\n";
    ASSERT_NE(init(), 0);
    // Only engine drive 1 is managed, so it becomes slot 1.
    EXPECT_STREQ(drives, "1|1|VARDO CDRW 1.0|1\r\n");
    const int32_t both[] = {0, 1};
    EXPECT_EQ(api.job(both, 2, 1), 0) << "drive 0 is not in the robot";
    EXPECT_EQ(api.post(1, QOROBO_LOAD, 0, 2), 1);
    // move-fail = 1:1 makes drive 1's first move fail.
    EXPECT_EQ(api.check(1), QOROBO_MOVE_FAILED);
}

}  // namespace
