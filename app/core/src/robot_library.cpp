/*
 * Loads the robot library `libQoRobo.so` from a folder with `dlopen` and forwards the app's robot
 * calls to it. `connect` opens the library, binds every entry point into a `Functions` table,
 * calls the library's init with the recorder list, and parses the drive list and set names it
 * writes back. Every later call goes through `fn_` only while `connected_` is set; otherwise it
 * returns a fixed default. `disconnect` asks the library for its state string before unloading.
 * `connect` must succeed before any other call reaches the library.
 */
#include <dlfcn.h>

#include "vardo/app/robot.h"

namespace vardo::app {

// One pointer per library export, typed with `decltype` of the declared prototypes so that each
// `dlsym` result is cast to exactly that prototype.
struct RobotLibrary::Functions {
    decltype(&QoRobo_Init) init = nullptr;
    decltype(&QoRobo_End) end = nullptr;
    decltype(&QoRobo_JobBeginsOrEnds) jobBeginsOrEnds = nullptr;
    decltype(&QoRobo_PostMoveDisc) postMoveDisc = nullptr;
    decltype(&QoRobo_CheckMoveDisc) checkMoveDisc = nullptr;
    decltype(&QoRobo_PostMoveAndPrint) postMoveAndPrint = nullptr;
    decltype(&QoRobo_CheckAccumulator) checkAccumulator = nullptr;
    decltype(&QoRobo_CheckPrinting) checkPrinting = nullptr;
    decltype(&QoRobo_Options) options = nullptr;
    decltype(&QoRobo_Services) services = nullptr;
    decltype(&QoRobo_Movements) movements = nullptr;
};

namespace {
constexpr const char* kLibraryFile = "libQoRobo.so";
}

RobotLibrary::RobotLibrary() = default;
// Unloads without calling the library's end function, so the saved state is lost unless
// `disconnect` ran first.
RobotLibrary::~RobotLibrary() { unload(); }

// The `error_code` overload makes a missing or unreadable folder yield false instead of throwing.
bool RobotLibrary::presentIn(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / kLibraryFile, ec);
}

// Clears `connected_` and the function table before `dlclose`, so no forwarding call can reach an
// unmapped pointer. Calling it twice is harmless because `library_` is nulled.
void RobotLibrary::unload() {
    connected_ = false;
    fn_.reset();
    if (library_) dlclose(library_);
    library_ = nullptr;
}

// Any earlier library is unloaded and `answer` is reset first, so a failed connect leaves both
// empty. `error` receives the `dlerror` text or the first missing symbol's name.
bool RobotLibrary::connect(const std::filesystem::path& folder, int32_t engineContext, std::string_view applicationTitle,
                           std::string_view savedState, std::span<const DriveRecord> drives, RobotConnection& answer,
                           std::string* error) {
    unload();
    answer = {};
    const auto path = folder / kLibraryFile;
    // `RTLD_NOW` resolves the library's own symbols at open, so a library with unresolved symbols
    // fails here rather than during a job. `RTLD_LOCAL` keeps its symbols out of later lookups.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        if (error) *error = dlerror();
        return false;
    }
    auto f = std::make_unique<Functions>();
    bool complete = true;
    // Binding continues after a miss so that the whole table is tried, but `complete` makes only
    // the first missing name land in `error`.
    auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library_, name));
        if (!slot) {
            if (complete && error) *error = path.string() + ": " + name + " is missing";
            complete = false;
        }
    };
    bind(f->init, "QoRobo_Init");
    bind(f->end, "QoRobo_End");
    bind(f->jobBeginsOrEnds, "QoRobo_JobBeginsOrEnds");
    bind(f->postMoveDisc, "QoRobo_PostMoveDisc");
    bind(f->checkMoveDisc, "QoRobo_CheckMoveDisc");
    bind(f->postMoveAndPrint, "QoRobo_PostMoveAndPrint");
    bind(f->checkAccumulator, "QoRobo_CheckAccumulator");
    bind(f->checkPrinting, "QoRobo_CheckPrinting");
    bind(f->options, "QoRobo_Options");
    bind(f->services, "QoRobo_Services");
    bind(f->movements, "QoRobo_Movements");
    // A partly bound table is dropped with the local `f`, and `fn_` stays null.
    if (!complete) {
        unload();
        return false;
    }
    fn_ = std::move(f);
    const std::string title(applicationTitle), state(savedState), recorders = robotRecorderList(drives);
    char driveList[QOROBO_DRIVE_LIST_SIZE] = {};
    char sets[QOROBO_SETS_SIZE] = {};
    char name[QOROBO_NAME_SIZE] = {};
    // A zero return from init counts as failure; `error` is then left as it was. The three output
    // buffers have fixed library-defined sizes.
    if (fn_->init(engineContext, 0, title.c_str(), state.c_str(), recorders.c_str(), driveList, sets, name) == 0) {
        unload();
        return false;
    }
    // A library that forgets the terminator must not make us read past its buffers.
    driveList[sizeof driveList - 1] = sets[sizeof sets - 1] = name[sizeof name - 1] = '\0';
    answer.drives = parseRobotDriveList(driveList);
    answer.sets = parseRobotSets(sets);
    answer.name = name;
    // Set only after every step succeeded, so the forwarding calls stay inert until here.
    connected_ = true;
    return true;
}

// Returns an empty string when not connected. The library writes its state into the buffer, and
// the returned string holds the characters up to the first NUL.
std::string RobotLibrary::disconnect() {
    if (!connected_) return {};
    char state[QOROBO_STATE_SIZE] = {};
    fn_->end(state);
    state[sizeof state - 1] = '\0';
    unload();
    return state;
}

// Returns 0 without a connection; the job event is passed as its integer value.
int32_t RobotLibrary::jobBeginsOrEnds(std::span<const int32_t> drives, RobotJobEvent what) {
    if (!connected_) return 0;
    return fn_->jobBeginsOrEnds(drives.data(), static_cast<int32_t>(drives.size()), static_cast<int32_t>(what));
}

int32_t RobotLibrary::postMoveDisc(int32_t drive, int32_t moveCode, int32_t robotSet, RobotMoveMode mode) {
    return connected_ ? fn_->postMoveDisc(drive, moveCode, robotSet, static_cast<int32_t>(mode)) : 0;
}

int32_t RobotLibrary::checkMoveDisc(int32_t drive) {
    // Without a connection the library's own move-failed code is returned, not 0.
    return connected_ ? fn_->checkMoveDisc(drive) : QOROBO_MOVE_FAILED;
}

int32_t RobotLibrary::postMoveAndPrint(int32_t drive, int32_t robotSet, const std::string& labelFile,
                                       int32_t printCount) {
    // The move code is always `QOROBO_MOVE_AND_PRINT`, and the fifth argument is always an empty
    // string.
    return connected_ ? fn_->postMoveAndPrint(drive, QOROBO_MOVE_AND_PRINT, robotSet, labelFile.c_str(), "", printCount)
                      : 0;
}

int32_t RobotLibrary::checkAccumulator(int32_t drive) { return connected_ ? fn_->checkAccumulator(drive) : 0; }
int32_t RobotLibrary::checkPrinting(int32_t drive) { return connected_ ? fn_->checkPrinting(drive) : 0; }
void RobotLibrary::options() {
    if (connected_) fn_->options();
}
void RobotLibrary::services(int32_t drive) {
    if (connected_) fn_->services(drive);
}
void RobotLibrary::movements(int32_t drive) {
    if (connected_) fn_->movements(drive);
}

}  // namespace vardo::app
