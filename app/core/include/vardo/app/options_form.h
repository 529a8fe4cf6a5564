// The options window's rules without the window: the checks of OK in their order, the
// texts its lines show, and the probe of the temporary folder.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vardo::app {

// Tabs of the options window, 1-based as the operator counts them.
enum OptionsTab : int32_t {
    kTabGeneral = 1, kTabView, kTabDataDisc, kTabAudio, kTabTempImage, kTabBlankSize, kTabRounds, kTabAdvanced,
    kTabRestrictions,
};
inline constexpr int32_t kOptionsTabCount = 9;

inline constexpr std::string_view kMsgBadTempFolder =
    "TEMPフォルダが無効です。設定したフォルダ、またはドライブが存在するかどうか確認してください。";
inline constexpr std::string_view kMsgBadTraySeconds =
    "トレイを自動的に閉じる前の待機時間は、5秒から60秒の間にする必要があります。";
inline constexpr std::string_view kMsgBlankTooSmall = "ブランクディスクのサイズは、%1 セクタより小さくすることはできません。";
inline constexpr std::string_view kMsgBadOsj = "無効なOSJコードです。";
inline constexpr int32_t kMinBlankSectors = 5000;

// What the controls hold when OK is pressed (texts as typed).
struct OptionsEntry {
    std::string tempFolder;
    std::string traySeconds;
    int32_t blankSizeMode = 0;  // 2: the blank size box counts
    std::string blankSectors;
    std::string osj;            // the code box, lines as typed
};

// The first failed check (tab and message), or tab 0 with the values to store.
struct OptionsVerdict {
    int32_t tab = 0;
    std::string message;
    std::string tempFolder;
    int32_t traySeconds = 0;
    int32_t blankSectors = 0;
    std::string osj;  // one code a line, each ended by CR LF
    bool ok() const { return tab == 0; }
};
OptionsVerdict checkOptions(const OptionsEntry& entry);

// The temporary folder must be an absolute folder that takes a file: a few bytes of the
// probe's own are written to a new file (never over an existing one) and removed again.
bool probeTempFolder(const std::string& folder);
// "初期設定(&D)": the system's temporary folder without its trailing "/" ("/" stays).
std::string defaultTempFolderText();

// The allowed-code box: blanks and empty lines off, CR LF after each line; false when a
// line is not six digits starting with "97".
bool normaliseOsj(std::string_view text, std::string& stored);

// Texts of the window's lines.
std::string bufferItemText(int32_t units);        // "512   (18.8MB)"
std::string blankSizeLine(int64_t sectors);       // "703,125KB - 80:00" style
std::string freeSpaceLine(const std::string& folder);
inline constexpr int32_t kBufferUnits[] = {32, 64, 128, 256, 512, 1024, 2048};
// The tray seconds box shows 30 while closing is manual.
int32_t traySecondsShown(int32_t stored);

}  // namespace vardo::app
