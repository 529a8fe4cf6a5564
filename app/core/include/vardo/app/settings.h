// All user options in one record, kept in the settings file "VardoCD.iii" in the user's
// configuration folder: the record in field order, little-endian, strings as a 16-bit
// length and UTF-8 bytes, framed by a validity mark at both ends.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardo::app {

inline constexpr int32_t kSettingsMark = 0x427A613;
inline constexpr int32_t kOffScreenLeft = 696969;  // a window position to be centred
inline constexpr int32_t kSpeedMax = INT32_MIN;    // 0x80000000, shown as "Max"
inline constexpr int16_t kOn = -1;
inline constexpr int16_t kOff = 0;

using History = std::array<std::string, 8>;

struct WindowRect {
    int32_t left = kOffScreenLeft, top = 0, width = 0, height = 0;
    bool operator==(const WindowRect&) const = default;
};

struct Settings {
    int32_t settingsMark = kSettingsMark;
    History recentJobs, imageFiles, extractFolders, labelFiles;
    std::string defaultServerFolder;
    std::string tempFolder;
    int16_t showStarter = kOn;
    int16_t rememberLastSettings = kOn;
    int32_t newJobSpeed = 0;
    int32_t newJobAction = 1;
    int32_t newJobVerify = 0;
    int32_t newJobDrives = 0;
    std::string lastRecorderLabel;
    std::string lastReaderLabel;
    int16_t maximizeFirstJob = kOn;
    int32_t newJobSessionLink = 0;
    int32_t explorerAutoRefresh = 1;
    int32_t reserved1 = 0;
    int16_t showTips = kOff;
    int16_t fullErrorReport = kOff;
    int16_t countOnlyGood = kOff;
    int32_t addMode = 0;
    int32_t blankSizeMode = 0;
    int32_t overburnSectors = 5000;
    int32_t blankSectors = 360000;
    int32_t capacityMarkCD = 0, capacityMarkDDCD = 0, capacityMarkDVD = 0;
    int32_t driveMix = 2;
    int32_t readErrorMode = 0;
    int32_t trayCloseSeconds = 0;
    int32_t roundEndTrays = 1;
    int32_t roundEndPause = 0;
    std::string printerSettings;
    int32_t labelFrameMode = 1;
    int16_t printOnlyRobot = kOn;
    int16_t checkReadable = kOn;
    int16_t stopOnUnreadable = kOff;
    int16_t checkDvdVideo = kOn;
    int32_t burnProofMode = 2;
    int32_t testReadSpeed = 1;
    int32_t playSounds = 1;
    int32_t autorunShield = 1;
    int32_t extractType = 0;
    int32_t bufferUnits = 512;
    int16_t showToolbar = kOn, showRobotToolbar = kOn, showStatusBar = kOn, showJobList = kOn;
    int16_t reserved2 = 0;
    int16_t largeIcons = kOff;
    int32_t drivePaneWidth = 3600;
    int32_t jobListHeight = 3000;
    int16_t showConfirmation = kOn;
    int16_t showResult = kOn;
    int32_t toolbarStyle = 1;
    int16_t gridLines = kOn;
    int16_t showLogo = kOn;
    int16_t sizesInSectors = kOn;
    int16_t showUpcIsrc = kOff;
    int16_t copyUpcIsrc = kOn;
    int16_t showPregaps = kOff;
    int16_t copyPregaps = kOn;
    int16_t driveOrderReversed = kOff;
    int16_t logMaxEntries = 1000;
    int16_t explorerPaneVisible = kOff;
    int32_t explorerPaneSize = 2500;
    int32_t explorerPaneAlign = 1;
    int32_t explorerSplit = 3600 - 60;
    int32_t mainMaximized = 0;
    WindowRect mainWindow, logWindow, starterWindow;
    std::string robotState;
    History workspaces;
    std::string driveSummary;
    int32_t startCount = 0;
    // The print position (inner, outer, centre X, centre Y): the defaults of the print
    // position dialog, which put the whole ring on the page; files holding the older
    // "2400,6710,3260,3320" read as they are.
    std::string labelEditorLayout = "2400,6710,5760,4320";
    int32_t labelEditorColour = 0x808080;  // the usual button-shadow grey, 0x00BBGGRR
    // Held as a salted hash (see setRestrictionPassword); a plain value read from an old
    // file is accepted until the next save, which stores its hash.
    std::string restrictionPassword;
    int16_t restrictCopy = kOff;
    int16_t restrictExtract = kOff;
    int16_t restrictCompilation = kOff;
    std::string allowedOsj;
    int32_t settingsEndMark = kSettingsMark;

    bool operator==(const Settings&) const = default;
};

// What a restricted function (copy, extraction, compilation) tells the operator.
inline constexpr std::string_view kMsgRestricted =
    "この機能は制限されています。%n%nオプションの[制限]タブで設定を変更してください。このタブがプロテクトされている場合はパスワードを取得してください。";

// Build-time product values that some defaults come from.
struct ProductDefaults {
    std::string starter = "2";        // CONF_STARTER: "2" shows the starter at start-up
    std::string password;             // CONF_PASSWORD
    std::string restrictions;         // CONF_RESTRICTIONS: "C", "E", "A"
    std::string restrictedOsj;        // CONF_RESTRICTEDOSJ: codes separated by "|" or ","
};

Settings defaultSettings(const ProductDefaults& product = {});
// This user's own folder (mode 0700) in the system's temporary folder ($TMPDIR or /tmp),
// with its trailing "/"; the shared folder itself only when that cannot be made.
std::string systemTempFolder();

// File form. encode never fails; a string longer than 65535 bytes is cut at a character.
std::vector<uint8_t> encodeSettings(const Settings& s);
// nullopt for a file that is short, long, foreign or damaged; `problem` says why.
std::optional<Settings> decodeSettings(std::span<const uint8_t> bytes, std::string* problem = nullptr);
// Values outside their range take their defaults; returns the names of the fields changed.
std::vector<std::string> replaceOutOfRange(Settings& s, const Settings& defaults);

std::filesystem::path settingsFilePath();

struct LoadedSettings {
    Settings settings;
    bool fromFile = false;
    std::string problem;  // why the defaults were used, for the log
};
// Never fails: a missing or bad file gives the defaults.
LoadedSettings loadSettings(const std::filesystem::path& file, const ProductDefaults& product = {});
// Replaces the file atomically; the previous file stays when anything fails.
bool saveSettings(const std::filesystem::path& file, const Settings& s, std::string* error = nullptr);
// Shift+Ctrl at the final save: the next start uses the defaults.
bool resetSettingsFile(const std::filesystem::path& file);

// The restriction password: stored upper-cased as "$vh1$" salt "$" SHA-256 hex.
bool hasRestrictionPassword(const Settings& s);
void setRestrictionPassword(Settings& s, std::string_view plain);
bool restrictionPasswordMatches(const Settings& s, std::string_view typed);
bool isHashedPassword(std::string_view stored);
std::string hashPassword(std::string_view plain, std::string_view saltHex);

// Image, extraction and label histories: most recent first, eight places.
void addToHistory(History& list, std::string_view text);

}  // namespace vardo::app
