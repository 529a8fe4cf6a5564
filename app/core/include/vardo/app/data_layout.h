// Editing a data job's layout: adding picked paths as entries, removing and changing them,
// the texts and scale of the capacity bar, and the volume label rules. The editor window
// only shows what these decide.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vardo/app/data_size.h"
#include "vardo/app/folder_scanner.h"

namespace vardo::app {

struct JobRecord;

// Added entries: 0 the folder or file under its own name, 1 its whole path, 2 ask each time.
enum AddMode : int32_t { kAddSelectedPath = 0, kAddFullPath = 1, kAddAsk = 2 };

// The destination dialog in adding mode: the disc path chosen (empty: Cancel) and the add
// mode it leaves behind (its option buttons change the setting).
struct AskedDestination {
    std::string discPath;
    int32_t addMode = kAddAsk;
};
using AskDestination = std::function<AskedDestination(const std::string& defaultDiscPath, const std::string& source)>;

struct AddResult {
    std::vector<DataEntry> added;        // appended to the job, in order
    std::vector<std::string> missing;    // paths not found
    std::vector<std::string> unstorable; // paths a job line cannot carry ("|", "\", control bytes)
    std::vector<std::string> tooLong;    // refused: the entry text would pass kMaxEntriesText
    bool cancelled = false;              // the destination dialog was cancelled
    int32_t addMode = kAddSelectedPath;  // the add mode after the batch
};

// The job file stores the entry text as one string: refused at the add, not at the save.
inline constexpr size_t kMaxEntriesText = 65534;
inline constexpr std::string_view kMsgLayoutFull =
    "ジョブのレイアウトがいっぱいのため、次のファイルまたはフォルダは追加できません:%n%1";
inline constexpr std::string_view kMsgNotStorable =
    "次のファイルまたはフォルダの名前は、ジョブに保存できない文字を含むため追加できません:%n%1";
inline constexpr std::string_view kMsgAdding = "ファイル追加中...";

// Adds the picked paths (`addMode` from the settings; the wizard always passes 0). A line
// already in the job is skipped. The job's entries and entryCount grow; nothing is counted.
AddResult addEntries(JobRecord& job, std::span<const std::string> paths, int32_t addMode, const AskDestination& ask);

// Names dropped or pasted as text/uri-list: whole local file names only. A URI of another
// scheme or host, a relative one, or one with a query or fragment is refused whole.
struct UriList {
    std::vector<std::string> paths;
    std::vector<std::string> refused;
};
UriList parseUriList(std::string_view text);
inline constexpr std::string_view kMsgRefusedUris =
    "次の項目はこのコンピュータ上のファイルまたはフォルダではないため追加できません:%n%1";
inline constexpr std::string_view kMsgNothingToPaste =
    "貼り付けを行う前に、Windowsエクスプローラでいくつかのファイルまたはフォルダを選択してコピーを行ってください。";

// Removes entries by 0-based index (any order, duplicates ignored); returns them, highest
// first, as removed.
std::vector<int32_t> removeEntries(JobRecord& job, std::span<const int32_t> rows);
void replaceEntry(JobRecord& job, int32_t row, const DataEntry& entry);
void setEntries(JobRecord& job, const std::vector<DataEntry>& entries);

// The destination dialog's OK: the sources (one per line) and the destination normalised;
// an error text when they cannot be taken.
struct Destination {
    std::string discPath;
    std::vector<std::string> sources;
    bool changed = false;     // the normalisation changed what was typed
    std::string error;        // empty when accepted
    bool errorOnSources = false;
};
Destination normaliseDestination(std::string_view discPath, std::string_view sourcesText);
// Shown with a "." after it by the destination dialog, bare on the options' free-space line.
inline constexpr std::string_view kInvalidNameText = "無効なフォルダ名またはファイル名です";
inline constexpr std::string_view kMsgBadDiscCharacters = "次の文字はフォルダまたはファイル名に含めることはできません:%n%n  %1";
inline constexpr std::string_view kBadDiscCharacters = "/ : * ? \" < > |";
// The three fill buttons of the dialog for a source (a file, or "folder/*.*").
struct DestinationChoices {
    std::string root, selected, full;  // selected is empty for a file source
};
DestinationChoices destinationChoices(std::string_view source);

// Changing the selected rows to the answer: one row takes the answer and the new source;
// several keep their own last component under the answer's folder.
void modifyEntries(JobRecord& job, std::span<const int32_t> rows, const Destination& answer);

// The scanner's error list ("name|code|" CR LF lines), line by line.
struct NameError {
    std::string name;
    int32_t code = 0;
    bool operator==(const NameError&) const = default;
};
std::vector<NameError> parseErrorList(std::string_view list);

// Sizes and counts as the editor shows them.
std::string sizeText(int64_t kb);                  // "#,##0KB" below 1024 KB, else "#,##0.00MB"
std::string countText(int64_t n);                  // "#,###,##0"
std::string formatCount(std::string_view pattern, int64_t n);  // "%1オブジェクト" with a count
std::string padLeft(std::string_view text, size_t width);  // blanks before, by characters
// "%1オブジェクト - %1フォルダ  %1ファイル - ディスクの合計サイズ: %1"; empty without entries.
std::string totalsText(int32_t entryCount, const EntryCount& totals);
// KB the capacity bar fills: 2 x the sector estimate, 0 without entries.
int64_t totalsKB(int32_t entryCount, const EntryCount& totals);

// The capacity bar's scale in 2048-byte sectors.
enum class ScaleLabel { Megabytes, MinutesSeconds };
struct CapacityScale {
    int64_t width = 0;
    int64_t step = 0;
    int64_t lastTick = 0;  // ticks drawn up to here (the audio scale stops at 360,000)
    ScaleLabel label = ScaleLabel::Megabytes;
};
CapacityScale capacityScale(bool dataJob, bool audioJob, bool dvdRecorders, bool ddcdRecorders);
std::string tickLabel(const CapacityScale& scale, int64_t sectors);
struct CapacityMark {
    int64_t sectors;
    std::string label;  // empty: the mark without its label
};
// The highlight marks at the CD, DDCD and DVD capacities.
std::vector<CapacityMark> capacityMarks(bool dvdRecorders, bool ddcdRecorders, bool narrow);

// Rows of the entry list.
std::string rowKey(int32_t entryNumber);           // "05P" for entry 5
std::string rowText(const DataEntry& e);           // folder entries start with a blank
bool isDvdVideoFolder(std::string_view discPath);  // \VIDEO_TS\*.* or \AUDIO_TS\*.*

// Volume label: "!" is the time as YYMMDD_HHMM, "." the mastering time.
inline constexpr std::string_view kDateTimeLabel = "<DATE_TIME>";
inline constexpr size_t kMaxVolumeLabel = 32;
std::string labelForNow(std::time_t now);
std::string clampVolumeLabel(std::string_view text);  // at most 32 characters

// The multisession list: index 0 "新規ボリューム" (-1), 1 "最終トラックをロード" (0),
// then "トラック %1 をロード" for tracks 1 to 32.
std::vector<std::string> sessionLinkItems();
int32_t sessionLinkIndex(int32_t sessionLink);
int32_t sessionLinkOfIndex(int32_t index);

// A toolbar tooltip from a menu caption: "&" out, then "...", ":", "(X)" off the end.
std::string toolTipFromCaption(std::string_view caption);

// The file cache list of the data options: index to stored value and back.
std::vector<std::string> fileCacheItems();
int32_t fileCacheValue(int32_t index);
int32_t fileCacheIndex(int32_t stored);

}  // namespace vardo::app
