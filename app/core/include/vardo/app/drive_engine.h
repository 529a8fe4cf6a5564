// The device engine as the drive manager and the start-up see it: the queries they make,
// behind an interface so that their logic is tested against a scripted engine. The real
// one forwards to the engine library through QoBindings.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vardo::app {

struct QoBindings;

struct DiscFacts {
    int32_t discKind = 0;
    int32_t medium = 0;
    int32_t trackCount = 0;
    int32_t usedSectors = 0;
    int32_t freeSectors = 0;
    int32_t discId = 0;
    int32_t leadInStart = 0;
};

struct TrackFacts {
    int32_t session = 0;
    int32_t mode = 0;
    int32_t pregap = 0;
    int32_t start = 0;
    int32_t length = 0;
};

class DriveEngine {
public:
    virtual ~DriveEngine() = default;
    // False when the engine library cannot be called at all.
    virtual bool available() const = 0;
    virtual int32_t init(int32_t transport) = 0;
    virtual int32_t end() = 0;
    virtual int32_t scanDrives() = 0;
    virtual int32_t newContext() = 0;
    virtual int32_t freeContext(int32_t ctx) = 0;
    virtual int32_t getDrive(int32_t index) = 0;
    virtual int32_t getDriveKindEx(int32_t drive, int32_t* capabilities) = 0;
    virtual int32_t getDriveAddress(int32_t drive) = 0;
    virtual int32_t getDriveBus(int32_t drive) = 0;
    virtual int32_t getDriveClass(int32_t drive) = 0;
    // The name as the engine reports it (vendor, product and a 4-character revision).
    virtual int32_t getDriveName(int32_t drive, std::string& name) = 0;
    virtual int32_t getCDTextSupport(int32_t drive) = 0;
    enum class SpeedList { WriteCD, ReWriteCD, WriteDVD, ReWriteDVD };
    // The speeds up to the list's terminating 0.
    virtual int32_t getSpeeds(int32_t drive, SpeedList list, std::vector<int32_t>& speeds) = 0;
    virtual int32_t getUnderrunProtection(int32_t drive) = 0;
    virtual int32_t hasBattery(int32_t drive) = 0;
    virtual int32_t testDrive(int32_t ctx, int32_t drive) = 0;
    virtual int32_t lockTray(int32_t ctx, int32_t drive, int32_t lock) = 0;
    virtual int32_t moveTray(int32_t ctx, int32_t drive, int32_t flags) = 0;
    virtual int32_t getDiscInfo(int32_t ctx, int32_t drive, int32_t flags, DiscFacts& facts) = 0;
    virtual int32_t getTrackInfo(int32_t ctx, int32_t track, TrackFacts& facts) = 0;
    virtual int32_t claimDrive(int32_t drive, int32_t claim) = 0;
    // A global image file described into the context as a disc would be (Qo_ReadImageInfo);
    // getTrackInfo then answers for its tracks. -28 from an engine without it.
    virtual int32_t readImageInfo(int32_t, const std::string&, DiscFacts&) { return -28; }
};

// The engine library through its bindings (which must outlive the returned object).
std::unique_ptr<DriveEngine> makeQoDriveEngine(const QoBindings& bindings);

}  // namespace vardo::app
