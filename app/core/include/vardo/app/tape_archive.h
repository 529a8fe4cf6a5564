// The tape archive: a disc image written to a DLT drive as a DDP 2.00 image set with ANSI
// standard labels, through the engine's raw command export; and an independent reader
// of such a tape as the drive service keeps it (.tap), for checking what was written.
#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vardo::app {

struct QoBindings;
class DriveEngine;

inline constexpr char kMsgNoTapeDrive[] = "DLTドライブが接続されていません。";
// Engine drive indexes searched for the tape drive (the list ends at its first gap).
inline constexpr int32_t kMaxEngineDrives = 256;

// Raw SCSI commands to one drive.
class TapeCommands {
public:
    virtual ~TapeCommands() = default;
    // Direction 0 none, 1 from the device, 2 to the device. The engine's result: 1 done,
    // -10 check condition (then lastError() holds the command and the sense data).
    virtual int32_t execute(std::span<const uint8_t> cdb, std::span<uint8_t> data, int32_t direction,
                            int32_t timeoutMs) = 0;
    // The text of the last failed command ("コマンド:..." and the class word).
    virtual std::string lastErrorText() = 0;
};

// The engine's pass-through export on a drive of a context.
std::unique_ptr<TapeCommands> makeQoTapeCommands(const QoBindings& qo, int32_t ctx, int32_t drive, bool fullReport);

// The image read in 2048-byte sectors.
class TapeImageSource {
public:
    virtual ~TapeImageSource() = default;
    virtual bool open(const std::string& path, uint32_t& sectors) = 0;
    // Sectors read into `buffer` (zeros after the end), or -1.
    virtual int32_t read(uint8_t* buffer, uint32_t count) = 0;
    virtual void close() = 0;
};
// QoSub's sector files.
std::unique_ptr<TapeImageSource> makeSectorFileSource();

struct TapeDrive {
    int32_t index = -1;
    std::string text;  // "Host:%1 ID:%2 - name"
};
// The first drive of kind 87 in the engine's list.
std::optional<TapeDrive> findTapeDrive(DriveEngine& engine, int32_t engineDriveCount);

// What the writer shows and asks while it runs.
struct TapeObserver {
    std::function<void(const std::string&)> status;             // busy text
    std::function<void(uint64_t done, uint64_t total)> progress;  // data sectors written
    std::function<bool(const std::string&)> retry;                // Retry/Cancel; true = retry
    std::function<void()> pump;                                   // between blocks
};

struct TapeResult {
    bool ok = false;
    std::string message;  // the text for the user, success or failure
};

// Writes the image as a DDP 2.00 image set (DDPID, CONTROL.DAT, MAIN.DAT) and rewinds.
TapeResult writeDdpImageSet(TapeCommands& tape, TapeImageSource& image, const std::string& imagePath,
                            const TapeObserver& observer, std::time_t now);

// A tape as the drive service records it, read back and checked field by field.
struct DdpTapeReport {
    std::vector<std::string> problems;  // empty: every label and DDP field is as it must be
    uint32_t sectors = 0;               // MAIN.DAT length in 2048-byte sectors
    std::vector<uint8_t> image;         // MAIN.DAT's data
};
// `expectedDate` 0: the labels' date must only be a date, the same in every label.
DdpTapeReport readDdpTape(const std::string& tapePath, std::time_t expectedDate = 0);

}  // namespace vardo::app
