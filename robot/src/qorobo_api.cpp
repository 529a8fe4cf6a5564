// The exported functions: one robot per process, guarded by a lock because the program may
// poll from its timer while a manual command posts a move.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "qorobo.h"
#include "robot_config.h"
#include "qohelper_protocol.h"
#include "vardo/base/atomic_file.h"
#include "vardo/base/paths.h"

namespace {

using namespace qorobo;

// Holds everything one connected robot needs. Members are destroyed in reverse order of
// declaration, so the autoloader, declared last, is destroyed before the loader, maker and clock
// it was given by reference.
struct Robot {
    RobotConfig config;
    std::unique_ptr<DriveLoader> loader;
    std::unique_ptr<DiscMaker> maker;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Autoloader> autoloader;
};

// Every exported call takes this lock before touching gRobot, so a poll and a posted move never
// interleave. gRobot is null whenever no robot is connected.
std::mutex gLock;
std::unique_ptr<Robot> gRobot;

// Finds the folder of the shared library itself by asking dladdr which file holds QoRobo_Init.
// Returns an empty path when that fails.
std::filesystem::path libraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&QoRobo_Init), &info) && info.dli_fname)
        return std::filesystem::path(info.dli_fname).parent_path();
    return {};
}

std::filesystem::path configFile() {
    // A non-empty QO_ROBO_CONFIG overrides the default robot.ini in the config folder.
    if (const char* env = std::getenv("QO_ROBO_CONFIG"); env && *env) return env;
    return vardo::configDir() / "robot.ini";
}

void complain(const std::string& text) { std::fprintf(stderr, "QoRobo: %s\n", text.c_str()); }

}  // namespace

QOROBO_API int32_t QoRobo_Init(int32_t, int32_t, const char*, const char* savedState, const char* recorderList,
                               char* driveList, char* robotSets, char* robotName) {
    std::lock_guard lock(gLock);
    // The output buffers are emptied and any previous robot is dropped before anything can fail,
    // so every early return of 0 leaves the program empty texts and no robot.
    copyOut("", driveList, QOROBO_DRIVE_LIST_SIZE);
    copyOut("", robotSets, QOROBO_SETS_SIZE);
    copyOut("", robotName, QOROBO_NAME_SIZE);
    gRobot.reset();
    const auto file = configFile();
    std::error_code ec;
    // A missing description file means no robot and returns 0 silently, unlike a file that cannot
    // be read or parsed, which is reported.
    if (!std::filesystem::exists(file, ec)) return 0;
    std::string error;
    // Reads at most 1 << 20 bytes (1 MiB).
    auto bytes = vardo::readWholeFile(file, 1 << 20, &error);
    if (!bytes) {
        complain(error);
        return 0;
    }
    auto config = parseRobotConfig(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &error);
    if (!config) {
        complain(file.string() + ": " + error);
        return 0;
    }
    auto robot = std::make_unique<Robot>();
    robot->config = std::move(*config);
    auto& setup = robot->config.setup;
    // Only recorders from the program's list that the config manages become drives. With none
    // there is nothing to drive, so Init returns 0.
    setup.drives = managedDrives(robot->config, parseRecorderList(recorderList ? recorderList : ""));
    if (setup.drives.empty()) return 0;
    if (setup.folder.empty()) setup.folder = vardo::dataDir() / "robot";
    // Saved bin counts are applied after parsing so that they replace the configured input counts.
    if (savedState) restoreState(savedState, setup.sets);
    if (robot->config.useDriveService) {
        std::string socket = qohelper::socketPath(robot->config.socketPath, &error);
        if (socket.empty()) {
            complain(error);
            return 0;
        }
        robot->loader = makeServiceLoader(socket);
    } else {
        robot->loader = makeDetachedLoader();
    }
    // Without a configured helper program, the QoHelper program beside the library is used.
    auto helper = robot->config.helperProgram.empty() ? libraryFolder() / "QoHelper" : robot->config.helperProgram;
    robot->maker = makeHelperDiscMaker(helper);
    robot->clock = makeSteadyClock();
    robot->autoloader = std::make_unique<Autoloader>(setup, *robot->loader, *robot->maker, *robot->clock);
    // Faults are copied in after construction, onto the autoloader's own fault settings.
    robot->autoloader->faults() = robot->config.faults;
    copyOut(driveListText(setup.drives, QOROBO_DRIVE_LIST_SIZE), driveList, QOROBO_DRIVE_LIST_SIZE);
    copyOut(setsText(setup.sets, QOROBO_SETS_SIZE), robotSets, QOROBO_SETS_SIZE);
    copyOut(setup.name, robotName, QOROBO_NAME_SIZE);
    // gRobot is set only after every step has succeeded.
    gRobot = std::move(robot);
    return 1;
}

QOROBO_API int32_t QoRobo_End(char* state) {
    std::lock_guard lock(gLock);
    // The state is written even without a robot, as an empty text. copyOut ignores a null buffer,
    // so End(nullptr) only disconnects.
    copyOut(gRobot ? stateText(gRobot->autoloader->setup().sets) : "", state, QOROBO_STATE_SIZE);
    gRobot.reset();
    return 1;
}

QOROBO_API int32_t QoRobo_JobBeginsOrEnds(const int32_t* drives, int32_t count, int32_t what) {
    std::lock_guard lock(gLock);
    // Rejects a negative count and a null array with a positive count. Zero drives with a null
    // pointer passes, because the copied range is empty.
    if (!gRobot || count < 0 || (count > 0 && !drives)) return 0;
    std::vector<int> list(drives, drives + count);
    // what == 1 begins a job, which the autoloader may refuse. Any other value ends the job and
    // always returns 1.
    if (what == 1) return gRobot->autoloader->beginJob(list) ? 1 : 0;
    gRobot->autoloader->endJob(list);
    return 1;
}

QOROBO_API int32_t QoRobo_PostMoveDisc(int32_t drive, int32_t moveCode, int32_t robotSet, int32_t) {
    std::lock_guard lock(gLock);
    return gRobot ? gRobot->autoloader->post(drive, moveCode, robotSet) : 0;
}

QOROBO_API int32_t QoRobo_CheckMoveDisc(int32_t drive) {
    std::lock_guard lock(gLock);
    // With no robot, a check reports the move as failed rather than running.
    return gRobot ? gRobot->autoloader->check(drive) : QOROBO_MOVE_FAILED;
}

QOROBO_API int32_t QoRobo_PostMoveAndPrint(int32_t drive, int32_t moveCode, int32_t robotSet, const char*, const char*,
                                           int32_t printCount) {
    std::lock_guard lock(gLock);
    // Only the move-and-print code is accepted here. Other move codes go through
    // QoRobo_PostMoveDisc.
    if (!gRobot || moveCode != QOROBO_MOVE_AND_PRINT) return 0;
    return gRobot->autoloader->post(drive, moveCode, robotSet, printCount);
}

QOROBO_API int32_t QoRobo_CheckAccumulator(int32_t) {
    std::lock_guard lock(gLock);
    return gRobot ? gRobot->autoloader->accumulatorRoom() : 0;
}

QOROBO_API int32_t QoRobo_CheckPrinting(int32_t) {
    std::lock_guard lock(gLock);
    return gRobot ? gRobot->autoloader->printing() : 0;
}

// The simulated robot has no dialogs; the INI file is its settings page.
QOROBO_API int32_t QoRobo_Options(void) { return 1; }
QOROBO_API int32_t QoRobo_Services(int32_t) { return 1; }
QOROBO_API int32_t QoRobo_Movements(int32_t) { return 1; }
