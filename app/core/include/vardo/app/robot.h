// The robot controller as the program uses it: the library libQoRobo.so, loaded from the
// program's folder when it is there, behind an interface that the runner and the rounds
// call (a scripted robot in tests), and the texts exchanged at connection.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The library's own header: its move codes and answers are the one list both sides use.
#include "qorobo.h"

namespace vardo::app {

struct DriveRecord;

enum class RobotJobEvent : int32_t { Begins = 1, Ends = 2, EndsAfterStop = 3 };
enum class RobotMoveMode : int32_t { Manual = 1, InJob = 2 };

class RobotController {
public:
    virtual ~RobotController() = default;
    virtual bool connected() const = 0;
    virtual int32_t jobBeginsOrEnds(std::span<const int32_t> drives, RobotJobEvent what) = 0;
    virtual int32_t postMoveDisc(int32_t drive, int32_t moveCode, int32_t robotSet, RobotMoveMode mode) = 0;
    virtual int32_t checkMoveDisc(int32_t drive) = 0;
    virtual int32_t postMoveAndPrint(int32_t drive, int32_t robotSet, const std::string& labelFile,
                                     int32_t printCount) = 0;
    virtual int32_t checkAccumulator(int32_t drive) = 0;
    virtual int32_t checkPrinting(int32_t drive) = 0;
    virtual void options() = 0;
    virtual void services(int32_t drive) = 0;
    virtual void movements(int32_t drive) = 0;
};

// What the robot answered at connection.
struct RobotDriveInfo {
    int32_t engineDrive = 0;
    int32_t slot = 0;
    std::string name;
    int32_t features = 0;
    bool operator==(const RobotDriveInfo&) const = default;
};
struct RobotConnection {
    std::vector<RobotDriveInfo> drives;
    std::vector<std::string> sets;
    std::string name;
};

// The recorder list handed to QoRobo_Init: one line per drive with a recorder capability.
std::string robotRecorderList(std::span<const DriveRecord> drives);
// Lines of "drive|slot|name|features" (or ","); malformed lines are skipped.
std::vector<RobotDriveInfo> parseRobotDriveList(std::string_view text);
// Names separated by "|" (or ",").
std::vector<std::string> parseRobotSets(std::string_view text);
// Sets robotSlot, robotName and robotFeatures of the managed drives (clearing the others);
// true when any managed drive has features, which means the robot has a printer.
bool applyRobotDrives(std::span<DriveRecord> drives, std::span<const RobotDriveInfo> answer);

// libQoRobo.so bound by name.
class RobotLibrary final : public RobotController {
public:
    RobotLibrary();
    ~RobotLibrary() override;
    RobotLibrary(const RobotLibrary&) = delete;
    RobotLibrary& operator=(const RobotLibrary&) = delete;

    // True when the library file is in `folder`.
    static bool presentIn(const std::filesystem::path& folder);
    // Loads the library and calls QoRobo_Init. False (with `error` when the library could
    // not be loaded) when no robot is connected.
    bool connect(const std::filesystem::path& folder, int32_t engineContext, std::string_view applicationTitle,
                 std::string_view savedState, std::span<const DriveRecord> drives, RobotConnection& answer,
                 std::string* error = nullptr);
    // QoRobo_End; gives the state text to keep in the settings.
    std::string disconnect();

    bool connected() const override { return connected_; }
    int32_t jobBeginsOrEnds(std::span<const int32_t> drives, RobotJobEvent what) override;
    int32_t postMoveDisc(int32_t drive, int32_t moveCode, int32_t robotSet, RobotMoveMode mode) override;
    int32_t checkMoveDisc(int32_t drive) override;
    int32_t postMoveAndPrint(int32_t drive, int32_t robotSet, const std::string& labelFile, int32_t printCount) override;
    int32_t checkAccumulator(int32_t drive) override;
    int32_t checkPrinting(int32_t drive) override;
    void options() override;
    void services(int32_t drive) override;
    void movements(int32_t drive) override;

private:
    struct Functions;
    void unload();
    void* library_ = nullptr;
    std::unique_ptr<Functions> fn_;
    bool connected_ = false;
};

}  // namespace vardo::app
