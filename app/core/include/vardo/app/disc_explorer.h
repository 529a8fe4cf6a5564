// The disc explorer's logic: the rows of the disc list (sessions, tracks, the files of data
// tracks), the names and sizes of extractions, and the explorer on one drive with its engine
// context, its watch of the drive and its extractions polled by the window's timer.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "vardo/app/audio_tracks.h"  // cdTimeText
#include "vardo/app/drive_manager.h"
#include "vardo/app/file_extraction.h"
#include "vardo/app/iso_tree.h"
#include "vardo/app/recorder_rounds.h"
#include "vardo/app/settings.h"  // kMsgRestricted

namespace vardo::app {

struct QoBindings;
struct Settings;

// --- Rows of the disc list --------------------------------------------------------------

struct ExplorerTrack {
    int32_t number = 0;  // 1-based
    TrackFacts facts;
    std::string isrc;
    IsoVolume volume;  // data tracks: the file tree (present when a volume was found)
};

struct ExplorerDisc {
    DiscDescription description;
    std::string catalog;
    std::vector<ExplorerTrack> tracks;
    bool lastSessionOpen = false;
};

struct ExplorerOptions {
    bool showPregaps = false;
    bool showUpcIsrc = false;
    bool sizesInSectors = false;
};

enum ExplorerIcon { kIconCd = 1, kIconDdcd = 2, kIconRw = 3, kIconDvd = 4, kIconSession = 5, kIconAudio = 6,
                    kIconMode1 = 7, kIconMode2 = 8, kIconFolder = 9, kIconFile = 10, kIconBadEntry = 11 };

struct ExplorerRow {
    std::string key;   // "DISC", "01S", "03T", "03T/5" (an entry of track 3's tree)
    std::string tag;   // the row it belongs under: a track's session row, an entry's folder or track
    std::string text, start, length;
    int icon = 0;
    int track = -1;    // index into ExplorerDisc::tracks
    int entry = -1;    // index into that track's volume entries
    bool error = false;
};

std::vector<ExplorerRow> explorerRows(const ExplorerDisc& disc, const ExplorerOptions& options);
// "開始" header.
std::string startHeader(bool showPregaps);
inline constexpr const char* kHeaderDisc = "ディスク、セッション、トラック";
inline constexpr const char* kHeaderLength = "長さ";
// CD times are cdTimeText of the audio track list.
// A data length: KB/MB of 2 KB sectors, with the sector count when asked.
std::string dataSizeText(int64_t sectors, bool sectorsShown);
// The disc icon of a medium.
int discIcon(int32_t medium);

// The first column of a printed row: its leading blanks shortened (six lose five, three lose
// three) and, past 32 characters, cut to 29 and "...".
std::string printedFirstColumn(const std::string& text);

// --- Extraction names and sizes ----------------------------------------------------------

enum class OutputKind : int32_t { Wave = 0, Mp3At96 = 1, Mp3At128 = 2, Mp3At192 = 3 };
inline constexpr const char* kOutputKindTexts[] = {"Wave", "MP3 (96 Kbps)", "MP3 (128 Kbps)", "MP3 (192 Kbps)"};
struct ReadSpeedItem {
    const char* text;
    int32_t value;
};
inline constexpr ReadSpeedItem kReadSpeeds[] = {{"Max", INT32_MIN}, {"Medium", 8}, {"Min", 1}};

bool hasExtension(const std::string& name);
// ".gi" added to a name without "." in its last component.
std::string globalImageName(std::string name);
// ".wav", ".mp3" or ".iso" added to a name without "." in its last component.
std::string trackImageName(std::string name, bool audio, OutputKind kind);
// A blank and the two-digit track number before the extension: "song.wav", 5 → "song 05.wav".
std::string numberedName(const std::string& name, int32_t track);
// The output file of each chosen track (numbered when there are several).
std::vector<std::string> trackOutputNames(const std::string& name, std::span<const int32_t> trackNumbers);
// What a typed name selects: Wave for ".wav"; MP3 (128 Kbps) for ".mp3" when Wave was chosen.
OutputKind kindForTypedName(const std::string& name, OutputKind current);
// KB an extraction of a track takes: audio × 147 ÷ 64, Mode 1 × 2, Mode 2 × 73 ÷ 32.
int64_t estimatedKB(int32_t mode, int64_t sectors);
// Analysis flags of a disc copied into an image: measured pregaps (0x2), catalog and ISRCs.
int32_t copyAnalysisFlags(bool copyPregaps, bool copyUpcIsrc);
// Flags of Qo_RipAudio.
int32_t ripFlags(OutputKind kind, bool rawReading);
// Speed as "0.0x" from sectors read in `ms` (75 sectors a second is 1x).
std::string readSpeedText(int64_t sectors, int64_t ms);
// Serial as two four-digit hexadecimal groups.
std::string serialText(int32_t discId);

inline constexpr const char* kMsgPickTracks =
    "変換するトラックを選択してから作成ボタンをクリックしてください。複数のトラックから作成する場合は、オーディオトラック、データトラックを別々に選択してください。";
inline constexpr const char* kMsgInsertDisc = "有効なディスクをドライブに挿入してください。";
inline constexpr const char* kMsgPickFile = "有効なファイル名を選択してください。";
inline constexpr const char* kMsgOverwriteOne = "ファイル「%1」は既に存在しています。上書きしますか?";
inline constexpr const char* kMsgOverwriteMany = "ファイル: %n%n%1%nは既に存在しています。上書きしますか?";
inline constexpr const char* kMsgCannotDelete = "ファイル「%1」に書き込み中にエラーが発生しました。";
inline constexpr const char* kMsgNoRoom = "ドライブに十分な空き領域がありません。";
inline constexpr const char* kMsgBadFileName = "「%1」は無効なファイル名です。";
inline constexpr const char* kMsgReadError = "ディスクの読み取り中にQoエンジンエラー%1が発生しました。";
inline constexpr const char* kMsgDone = "正常に終了しました。";
inline constexpr const char* kMsgStopped = "ユーザによって操作が中断されました。";
inline constexpr const char* kMsgEndedWithError = "終了しましたがエラーが発生しました。";
inline constexpr const char* kMsgCloseWhileWorking = "閉じる前に全ての変換作業を停止してください。";
inline constexpr const char* kMsgNoCdText = "このディスクにはCD TEXT情報がありません。";
inline constexpr const char* kMsgAnalysing = "ディスク情報の読み取り中です";
inline constexpr const char* kMsgFilesFailed = "次のエントリは抽出できませんでした:%n%n%1";
inline constexpr const char* kMsgPickFolder = "抽出先のフォルダを選択してください。";

// --- The explorer on one drive -----------------------------------------------------------

enum class ExplorerState : int32_t {
    Idle = 0, GlobalImage = 1, NextTrack = 2, Track = 3, ClosingSession = 5, StopRequested = 6, Files = 9
};

// What the working timer shows and whether the work goes on.
struct WorkTick {
    bool running = true;
    std::string progressText;  // the bar's text ("" for the first two seconds)
    int percent = 0;
    std::string speedText;     // "平均速度: %1 / 現在の速度: %2"
    // Once it ended: the end text of the bar and a message to show ("" for none).
    std::string endText, message;
    bool succeeded = false;
};

class DiscExplorer {
public:
    // `drive` is the program's record; it is marked as explored (usage 3) while the explorer
    // lives. The bindings and the record must outlive it.
    DiscExplorer(const QoBindings& qo, DriveRecord& drive);
    ~DiscExplorer();
    DiscExplorer(const DiscExplorer&) = delete;
    DiscExplorer& operator=(const DiscExplorer&) = delete;

    int32_t context() const { return ctx_; }
    const DriveRecord& drive() const { return drive_; }
    const ExplorerDisc& disc() const { return disc_; }
    bool analysed() const { return analysed_; }
    ExplorerState state() const { return state_; }
    bool working() const { return state_ != ExplorerState::Idle; }

    // The idle watch: tests the drive (a medium-changed answer once more) and analyses a
    // ready disc that was not analysed yet. True when the disc list changed.
    bool watch(bool force, const ExplorerOptions& options);
    // Forgets the analysis so that the next watch analyses again.
    void forget();

    // Reads the whole disc into a global image (the name already checked by the caller).
    // An audio or mixed CD is analysed again first with `analysisFlags` (copyAnalysisFlags),
    // so that the image keeps its real pregaps and codes. The engine result (78 when started).
    int32_t startGlobalImage(const std::string& file, int32_t speed, bool rawReading, int32_t analysisFlags);
    // Extracts the tracks (indices into disc().tracks) to the files, one after the other.
    int32_t startTracks(std::vector<int> tracks, std::vector<std::string> files, int32_t speed, OutputKind kind,
                        bool rawReading);
    // Copies entries of a data track's tree into `folder` on a worker thread.
    int32_t startFiles(int track, std::vector<size_t> entries, std::filesystem::path folder, bool overwrite);
    int32_t startCloseSession();
    void requestStop();
    // One tick of the working timer.
    WorkTick poll(int64_t nowMs);
    // The output files of the current or last extraction (deleted after a stop or an error).
    const std::vector<std::string>& outputs() const { return outputs_; }
    const FileExtraction& lastFiles() const { return files_; }

    // A 2048-byte user block reader of a data track, through the engine.
    UserBlockReader blockReader(int track) const;
    // Average speed of a drive test that read `sectors` from the first data track (16 at a time).
    int32_t readTest(int32_t sectors, int32_t speed, int64_t& ms);

private:
    int32_t startTrack(size_t position);
    // The bookkeeping of an operation `result` says started, or the drive given back.
    int32_t began(int32_t result, ExplorerState state);
    WorkTick finish(bool ok, bool stopped, std::string message);
    void analyse(const ExplorerOptions& options);

    const QoBindings& qo_;
    DriveRecord& drive_;
    std::unique_ptr<DriveEngine> engine_;
    int32_t ctx_ = 0;
    ExplorerDisc disc_;
    bool analysed_ = false;
    ExplorerState state_ = ExplorerState::Idle;
    bool stopAsked_ = false;
    int64_t startedMs_ = -1, lastMs_ = 0, lastSectors_ = 0;
    // Track extraction
    std::vector<int> tracks_;
    size_t current_ = 0;
    int64_t finishedSectors_ = 0;
    int32_t speed_ = 0;
    OutputKind kind_ = OutputKind::Wave;
    bool raw_ = false;
    std::vector<std::string> outputs_;
    // File extraction
    std::unique_ptr<ExtractionProgress> fileProgress_;
    std::thread fileWorker_;
    std::atomic<bool> filesDone_{false};
    FileExtraction files_;
};

}  // namespace vardo::app
