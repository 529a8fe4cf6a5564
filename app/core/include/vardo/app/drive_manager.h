// The program's list of usable optical drives, built from the engine's drive list at each
// bring-up, and the rules that pick readers and recorders for jobs.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vardo/app/drive_engine.h"

namespace vardo::app {

class Prompter;
struct JobRecord;

inline constexpr int32_t kBusAtapi = 25;
inline constexpr int32_t kBusScsi = 26;
inline constexpr int32_t kRecorderMask = 0x606;
inline constexpr int32_t kRewritableMask = 0x404;

enum class DriveUsage : int32_t { Free = 0, Working = 1, Failed = 2, InExplorer = 3 };

struct DriveRecord {
    int32_t engineDrive = 0;
    int32_t letter = 32;  // 32 or below: no letter
    int32_t hostAdapter = 0;
    int32_t target = 0;
    int32_t lun = 0;
    int32_t bus = kBusAtapi;
    int32_t driveClass = 0;
    int32_t kind = 0;
    int32_t capabilities = 0;
    std::string description;
    std::string revision;
    std::string typeText;
    int32_t icon = 0;
    int32_t cdTextAbility = 0;
    int32_t underrunProtection = 0;
    int32_t hasBattery = 0;
    int32_t roundState = 0;
    int32_t rejectCount = 0;
    int32_t usage = 0;
    std::string statusText;
    int32_t robotSlot = 0;
    std::string robotName;
    int32_t robotFeatures = 0;
    int32_t listPosition = 0;
    int32_t measuredReadSpeed = 0;
    std::vector<int32_t> writeSpeeds;  // CD-R speeds as the engine listed them

    bool hasLetter() const { return letter > 32 && letter < 127; }
    bool isRecorder() const { return (capabilities & kRecorderMask) != 0; }
    bool isRewritable() const { return (capabilities & kRewritableMask) != 0; }
    bool robotManaged() const { return robotSlot != 0; }
    // Trays, the disc check and the explorer may use a drive that no operation holds.
    bool idleForCommands() const { return usage == 0 || usage == 3; }
};

// Drive categories of the classification, in counter order.
enum DriveCategory { kReaders, kCdR, kCdRw, kDdcd, kDvdRom, kDvdR, kDvdRw, kCategoryCount };

struct Classification {
    DriveCategory category;
    int32_t icon;
    std::string_view typeText;
};
// nullopt: the capability bits are not a drive this program supports, which leaves it out.
std::optional<Classification> classifyDrive(int32_t capabilities);

// Vendor word recased, description (name without its last 4 characters, trailing blanks cut)
// and revision (the last 4 characters).
struct DriveName {
    std::string description;
    std::string revision;
};
DriveName splitDriveName(std::string_view name);

std::string addressLabel(const DriveRecord& d);  // "Host:%1 ID:%2 (%3)"
std::string fullLabel(const DriveRecord& d);     // address label, " - ", description
std::string letterLabel(const DriveRecord& d);   // description, " - (X:)"
// Type column: type text, with " (Scsi)" on the SCSI bus.
std::string typeColumnText(const DriveRecord& d);
// Note column: underrun protection, CD-TEXT ability, battery, joined by ", ".
std::string capabilityNote(const DriveRecord& d);
// Drive pane item key ("03D").
std::string drivePaneKey(int drive);

inline constexpr std::string_view kMsgNoDrivesFound = "CDまたはDVDドライブが見つかりませんでした。";
inline constexpr std::string_view kMsgNoRecorder = "サポートされているレコーダが見つかりませんでした。";
inline constexpr std::string_view kMsgEngineError = "Qoエンジンエラー%1が発生しました。";

// The program's drive list and what start-up derives from it.
struct DriveList {
    std::vector<DriveRecord> drives;
    std::array<int32_t, kCategoryCount> counters{};
    bool cdTextWriterPresent = false;
    bool underrunProtectionPresent = false;

    int count() const { return int(drives.size()); }
    bool anyRecorder() const;
    // Lines of the drive summary stored in the settings (CR LF after each).
    std::string summary() const;
};

// The drive manager's view for `vardo drives`: one line per usable drive (number, address
// label, type, description, revision, note) and the category counts; engine drives the
// program leaves out are not listed.
std::string driveManagerReport(const DriveList& list);
// The same for an engine that has scanned `engineDriveCount` drives (for `vardo drives`
// after Qo_ScanDrives); engine errors are reported inside the text.
std::string driveManagerReport(DriveEngine& engine, int32_t engineDriveCount);

// Reads the engine's n drives into a drive list (bring-up step 6). A negative engine
// result is told with the engine error text and ends the loop, keeping the drives read.
DriveList buildDriveList(DriveEngine& engine, int32_t engineDriveCount, Prompter* prompter);

// --- Drive pane -------------------------------------------------------------------------

struct PaneItem {
    int drive = 0;        // index in the drive list
    int32_t baseIcon = 0;  // the drive's icon, +1 when the drive before it sits on the same adapter
};
// Display order, engine order or reversed; sets listPosition (1-based) of every drive.
std::vector<PaneItem> drivePaneOrder(std::span<DriveRecord> drives, bool reversed);
// Role offset of a drive for the active job: 10 source, 20 recorder, 30 both; for other
// jobs 40, 50, 60 (the first job found decides); 0 none. `jobs` are the open jobs' records.
int32_t driveRoleOffset(int drive, const JobRecord* activeJob, std::span<const JobRecord* const> otherJobs);
inline int32_t smallIcon(int32_t base, int32_t offset) { return base + offset + 6; }
inline int32_t largeIcon(int32_t base, int32_t offset) { return (base + offset + 1) / 2 + 6; }
// Item text of the drive pane, and of the large-icon view for the current status text.
std::string drivePaneText(const DriveRecord& d, bool largeIcons);
std::string largeIconStatusText(const DriveRecord& d);
// Stores a status text; false when it was already shown.
bool setDriveStatus(DriveRecord& d, std::string_view text);

// --- Reader and recorder selection ------------------------------------------------------

enum class DriveMix : int32_t { AnyModel = 0, SameModel = 1, SameModelAndFirmware = 2 };

inline constexpr std::string_view kMsgStreamNeedsRobot = "このジョブでロボットによって管理されるレコーダだけを選択できます。";
inline constexpr std::string_view kMsgRobotMix = "ロボットで操作できるドライブとできないドライブが混在することはできません。";
inline constexpr std::string_view kMsgSameModel = "ハイパードライブ機能使用時は、すべて同一タイプでなければなりません。";
inline constexpr std::string_view kMsgSameFirmware =
    "ハイパードライブ機能使用時は、ドライブのタイプ、ファームウェアのバージョンが同一でなければなりません。";
inline constexpr std::string_view kMsgMixNote =
    "この制限はオプションの詳細タブで変更することができますが、ドライブの特性を正確に知った上で行なうようにしてください。";

struct SelectionResult {
    bool refused = false;  // the job is queued or running: beep, nothing changed
    bool changed = false;
    std::string lastLabel;             // full label to remember as last reader or recorder
    int speedListDrive = -2;           // -2 unchanged; -1 "Max" only; else fill for this drive
};

// Source drive of a copy job: toggles `drive` as the reader.
SelectionResult toggleReader(JobRecord& job, int32_t runStatus, std::span<const DriveRecord> drives, int drive);
// Adds or removes each selected drive (pane order) as a recorder; a refusal is told and
// ends the command.
SelectionResult toggleRecorders(JobRecord& job, int32_t runStatus, std::span<const DriveRecord> drives,
                                std::span<const int> selected, DriveMix mix, Prompter& prompter);
// The recorder label of a job window.
std::string recorderCountText(const JobRecord& job);
// The source drive line of a job window.
std::string readerText(const JobRecord& job, std::span<const DriveRecord> drives);

// --- Speeds -----------------------------------------------------------------------------

struct SpeedItem {
    std::string text;
    uint32_t data;
};
// "Max" first, then every speed of the drive's lists from the highest down ("16x").
std::vector<SpeedItem> speedList(DriveEngine& engine, std::span<const DriveRecord> drives, int drive);
// Index of the item whose data equals `speed`, else 0 ("Max").
size_t selectSpeed(std::span<const SpeedItem> items, uint32_t speed);

// --- Trays ------------------------------------------------------------------------------

inline constexpr int32_t kClassSpecialTray = 1900;
inline constexpr std::string_view kMsgPacketWritingBusy =
    "このコンピュータにインストールされているパケットライティングソフトウェアは、ドライブ%1%n%nにディスクを使用中です。パケットライティングソフトウェアを使用して、ディスクを取り出してください。";
// Drives of `selected` that a tray command or a disc check may use.
std::vector<int> idleDrives(std::span<const DriveRecord> drives, std::span<const int> selected);
// Moves one tray. No packet-writing software holds drives on this system, so nothing has
// to be asked before an eject; engine results are ignored as for every tray movement.
void ejectDrive(DriveEngine& engine, int32_t ctx, const DriveRecord& d);
void loadDrive(DriveEngine& engine, int32_t ctx, const DriveRecord& d);

// The tray commands: each idle selected drive shows "トレイオープン" or "トレイクローズ"
// while its tray moves, then the texts are cleared after a pause of 1000 ms. False (the
// caller beeps) when no selected drive is idle.
struct TrayUi {
    std::function<void(int drive, std::string_view text)> showStatus;
    std::function<void(int ms)> pause;  // dispatches events while it waits
};
bool trayCommand(DriveEngine& engine, int32_t ctx, std::span<DriveRecord> drives, std::span<const int> selected,
                 bool eject, const TrayUi& ui);

// --- Disc description -------------------------------------------------------------------

struct DescribeOptions {
    bool multiLine = false;
    bool sizesInSectors = false;
};
struct DiscDescription {
    int32_t result = 0;
    std::string text;
    DiscFacts facts;
    // Free sectors of a blank disc by medium group, for the capacity marks of the settings.
    std::optional<int32_t> blankCapacityCD, blankCapacityDDCD, blankCapacityDVD;
};
DiscDescription describeDisc(DriveEngine& engine, int32_t ctx, const DriveRecord& d, DescribeOptions options);
// Drive -1 of the description: a global image file, described as the disc it holds.
DiscDescription describeImage(DriveEngine& engine, int32_t ctx, const std::string& imageFile, DescribeOptions options);
// One drive's line of the quick disc check: "Not ready" when the drive stays not ready
// after a second test, else the single-line disc description.
std::string quickCheckText(DriveEngine& engine, int32_t ctx, const DriveRecord& d, bool sizesInSectors);
// Text of a disc-kind code.
std::string_view discKindText(int32_t code);
// The blank disc's manufacturer from its lead-in start (minutes << 16 | seconds << 8 | frames).
std::string discMakerText(int32_t leadInStart);
// Sizes as the drive pane shows them: "#,##0KB" below 1024 KB, else "#,##0.00MB".
std::string formatSizeKB(int64_t kb);
// Counts with thousands separators ("#,###,##0").
std::string groupThousands(long long v);

}  // namespace vardo::app
