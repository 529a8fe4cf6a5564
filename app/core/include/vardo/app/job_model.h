// Jobs: what to write, on which drives, how many discs. Every open job lives in a numbered
// slot (1-based) that holds its record (stored as the job file) and its run-time state.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vardo/app/drive_manager.h"
#include "vardo/app/prompter.h"

namespace vardo::app {

enum class JobKind : int32_t { Free = 0, Copy = 1, Stream = 2, Image = 3, Data = 4, Audio = 5, VideoCd = 6, Server = 7 };
// Older job files carry 8 for a data job.
inline constexpr int32_t kLegacyDataKind = 8;

inline constexpr uint32_t kJobSignature = 0x0455E2CB;
inline constexpr int kMaxRecorders = 64;
inline constexpr int kMaxTracks = 99;
inline constexpr uint32_t kMaxSpeed = 0x80000000u;
inline constexpr int kJobLimitNt = 32;
inline constexpr int kJobLimit9x = 16;
inline constexpr int kInitialSlots = 4;

// Run statuses.
enum RunStatus : int32_t {
    kNeverRun = 0, kFinished = 1, kFinishedWithErrors = 2, kFailed = 3, kStoppedByOperator = 4,
    kQueued = 10, kStarting = 11, kNextDisc = 12, kReadingSource = 13, kPreparingRound = 21,
    kPreparingRobot = 22, kRoundEndRobot = 23, kRoundEndPrinter = 24, kPausedAtRoundEnd = 27,
    kTestPass = 31, kWritePass = 32, kVerifyPass = 33,
};

struct TrackRecord {
    std::string source;
    std::string sourceText;
    uint32_t sourceKind = 0;
    std::string isrc;
    uint32_t pregap = 0;
    int32_t lengthSectors = 0;
    std::string cdText;
    int32_t playTime = 0;
    int32_t sourceStart = 0;
    std::string sourceDisc;
    std::string reserved;
    bool operator==(const TrackRecord&) const = default;
};

// Field order is the stored order of the job file.
struct JobRecord {
    uint32_t signature = kJobSignature;
    int32_t kind = 0;
    int32_t reader = -1;
    int32_t recorderCount = 0;
    std::array<int32_t, kMaxRecorders> recorders = filledRecorders();
    int32_t cdWriteMethod = 2;
    int32_t cdMode = 1;
    std::string imageFile;
    int16_t isTrackImage = 0;
    int16_t checkPostGap = 0;
    int16_t copyViaHardDisk = 0;
    int16_t reserved1 = 0;
    uint32_t blockSize = 2048;
    uint32_t streamReloadBin = 0;
    int32_t sessionLink = 0;
    uint32_t replaceOnlyNewer = 1;
    uint32_t fileSystemCD = 3;
    uint32_t fileDates = 0;
    int32_t fileCache = 16384;
    std::string volumeLabel;
    std::string publisherId;
    std::string dataPreparerId;
    std::string applicationId;
    std::array<std::string, 3> reservedText1;
    std::string upc;
    int16_t preEmphasis = 0;
    int32_t copies = 1;
    uint32_t writeSpeed = kMaxSpeed;
    int32_t action = 0;
    int32_t verify = 0;
    std::string serverFolder;
    int32_t entryCount = 0;
    std::string entries;
    int32_t trackCount = 0;
    std::array<TrackRecord, kMaxTracks> tracks;
    std::string cdText;
    std::string discFaceFile;
    int32_t windowState = 0;
    uint32_t robotSet = 0;
    int32_t printDiscFace = 0;
    uint32_t readSpeed = kMaxSpeed;
    int32_t reserved2 = 0;
    int32_t ddcdWriteMethod = 2;
    uint32_t fileSystemDDCD = 3;
    int32_t dvdWriteMethod = 3;
    int32_t fileSystemDVD = 5;
    int32_t reserved3 = 0;
    std::array<std::string, 8> reservedText2;
    uint32_t endSignature = kJobSignature;

    bool operator==(const JobRecord&) const = default;
    bool hasRecorder(int32_t drive) const;

private:
    static constexpr std::array<int32_t, kMaxRecorders> filledRecorders() {
        std::array<int32_t, kMaxRecorders> a{};
        for (auto& v : a) v = -1;
        return a;
    }
};

// Run-time state of a slot; never stored. Window and control references stay with the GUI.
// The order a server job took from its folder, as the order's control record names its files.
struct ServerOrder {
    std::string image;    // the ".gi" file
    std::string label;    // the ".qof" file, or empty
    std::string control;  // the ".go" file as the sender wrote it
};

struct JobRun {
    std::string jobFile;
    ServerOrder serverOrder;
    int16_t neverSaved = 0;
    int16_t dirty = 0;
    int32_t engineContext = 0;
    int32_t masteringTree = 0;
    int32_t runStatus = kNeverRun;
    int32_t pauseCounter = 0;
    int16_t stopRequested = 0;
    int32_t activeRecorderCount = 0;
    std::array<int32_t, kMaxRecorders> activeRecorders{};
    int32_t opFlags = 0;
    std::string phaseText;
    int16_t morePasses = 0;
    int32_t runSpeed = 0;
    std::string tempImage;
    std::string runVolumeLabel;
    int32_t mediaMakerCode = 0;
    int32_t targetMedium = 0;
    int64_t jobSize = 0;  // sectors; 64-bit so that DVD-sized jobs cannot wrap
    int32_t sourceTracks = 0;
    int32_t sourceDiscKind = 0;
    int32_t sourceMedium = 0;
    int32_t estimatedSeconds = 0;
    int64_t targetCapacity = 0;  // sectors
    int32_t discsRemaining = 0;
    int32_t discNumber = 0;
    int32_t goodDiscs = 0;
    int32_t failedDiscs = 0;
    std::string errorText;
    int32_t nameErrors = 0;
    int32_t folderCount = 0;
    int32_t fileCount = 0;
    int64_t sizeKB = 0;
    int32_t printCount = 0;
    int32_t printId = 0;
    std::string catalogFile;
    std::string cacheFile;
    int32_t startTick = 0;
};

struct JobKindInfo {
    JobKind kind;
    std::string_view windowPrefix;  // default job names and window captions
    std::string_view menuText;
    char shortcut;                  // Ctrl+letter
    std::string_view toolbarKey;
};
// Kinds 1..7 in menu order (menu index 0..6).
std::span<const JobKindInfo> jobKinds();
const JobKindInfo* jobKindInfo(int32_t kind);

// Texts of the job slot table.
inline constexpr std::string_view kMsgTooManyJobs =
    "ジョブが多すぎます。ジョブの最大数は、Windows NT/2000 では%1、Windows 95/98/ME では%2です。";
inline constexpr std::string_view kMsgCannotGrow = "現在別のジョブを作成することができません。数秒後に再試行してください。";
inline constexpr std::string_view kMsgStopJobFirst = "この動作の前にジョブを停止してください。";
inline constexpr std::string_view kMsgSaveChanges = "ファイル「%1」は更新されています。変更を保存しますか?";

// Options of the settings that shape a new job.
struct NewJobDefaults {
    uint32_t writeSpeed = kMaxSpeed;
    int32_t action = 1;
    int32_t verify = 0;
    int32_t newJobDrives = 0;  // 0 none, 1 last chosen, 2 all recorders of the first recorder's model
    std::string lastRecorderLabel;
    std::string lastReaderLabel;
    int32_t sessionLink = 0;
    std::string serverFolder;
};

struct JobSlot {
    JobRecord record;
    JobRun run;
};

// The slot tables. Slot numbers are 1-based; the tables start with 4 free slots, grow by one
// when all are used and shrink again when the highest slot closes.
class JobTable {
public:
    explicit JobTable(bool ntFamily = true) : ntFamily_(ntFamily), slots_(kInitialSlots + 1) {}

    int slotCount() const { return int(slots_.size()) - 1; }
    int jobLimit() const { return ntFamily_ ? kJobLimitNt : kJobLimit9x; }
    bool inUse(int slot) const;
    JobSlot& at(int slot);  // slot must be in 1..slotCount()
    const JobSlot& at(int slot) const;
    JobRecord& record(int slot) { return at(slot).record; }
    JobRun& run(int slot) { return at(slot).run; }

    int countJobs() const;
    int countRunningJobs() const;
    int countQueuedJobs() const;
    // Open slots in ascending order.
    std::vector<int> openSlots() const;

    void clearSlot(int slot);
    // A free slot for a new job (0 when refused, with `error` saying why).
    int newJobSlot(std::string* error = nullptr);
    // Makes `slot` available for an opened job: grows the tables up to it. Refuses a slot
    // outside 1..jobLimit() or one that holds an open job.
    bool claimSlot(int slot, std::string* error = nullptr);
    // Frees a slot after its window closed: the tables shrink when it was the highest one.
    void releaseSlot(int slot);

    // The open slot whose job file is `path` (case-insensitive), other than `exceptSlot`; 0 if none.
    int findJobFile(std::string_view path, int exceptSlot = 0) const;

    // A new job of `kind` with its drives chosen by the options (NewJob). 0 when refused.
    int newJob(JobKind kind, const NewJobDefaults& defaults, std::span<const DriveRecord> drives,
               std::string* error = nullptr);
    int jobCounter() const { return jobCounter_; }

    void markChanged(int slot) { at(slot).run.dirty = -1; }
    void markSaved(int slot) { at(slot).run.dirty = 0; }

private:
    bool atLimit() const { return countJobs() >= jobLimit(); }
    bool ntFamily_;
    std::vector<JobSlot> slots_;  // index 0 unused
    int jobCounter_ = 0;
};

// Caption of the job window: file, " - ", "ジョブN" and " *" while changed.
std::string jobWindowCaption(const JobRun& run, int slot);
// Text of the job list: file name without folder, " - ", "ジョブN".
std::string jobListText(const JobRun& run, int slot);
// Item key of the job list ("03J").
std::string jobListKey(int slot);

// Capacity check before a run.
struct BlankSizeOptions {
    int32_t blankSizeMode = 0;  // 0 from the medium, 1 with overburn, 2 specified size
    int64_t overburnSectors = 5000;
    int64_t blankSectors = 360000;
};
bool jobFits(const BlankSizeOptions& options, int64_t targetCapacity, int64_t jobSize);

// Closing a job window: true when the close must be cancelled. `save` saves the job (Save As
// when never saved); the job stays dirty when that failed or was cancelled.
bool closeJobQuery(JobTable& table, int slot, bool closedBySystem, Prompter& prompter,
                   const std::function<void(int slot)>& save);

}  // namespace vardo::app
