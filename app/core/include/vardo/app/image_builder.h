// The image builder: a data job's layout mastered into a track image or a global image
// without a disc, as a state machine the dialog (or `vardo build`) ticks every second.
// A build that fails or is cancelled leaves no target behind and never enters the history.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vardo/app/folder_scanner.h"
#include "vardo/app/job_model.h"
#include "vardo/app/mastering_flags.h"
#include "vardo/app/settings.h"
#include "vardo/app/write_engine.h"

namespace vardo::app {

class Prompter;
struct DriveRecord;
struct QoBindings;

// Who opened the builder: the data job's image commands, the remote server command, the tape archive.
enum class BuildKind : int32_t { TrackImage = 1, GlobalImage = 2, RemoteServer = 3, TapeFromImage = 11, TapeFromJob = 12 };
bool buildsGlobalImage(BuildKind kind);
// "ｸﾞﾛｰﾊﾞﾙｲﾒｰｼﾞ" or "ﾄﾗｯｸｲﾒｰｼﾞ".
std::string_view buildKindWord(BuildKind kind);

// The engine calls a build makes.
class BuildEngine {
public:
    virtual ~BuildEngine() = default;
    virtual int32_t getStatus(int32_t ctx, bool cancel, int32_t& done, int32_t& total) = 0;
    virtual int32_t createImageTree(int32_t ctx, int32_t flags, int32_t cacheThreshold, const std::string& catalog,
                                    const std::string& cache) = 0;
    virtual int32_t closeImageTree(int32_t tree) = 0;
    // Qo_BuildImageFile, or Qo_BuildGlobalImage when `global`.
    virtual int32_t buildImage(bool global, int32_t ctx, int32_t tree, const std::string& target, int32_t masteringFlags,
                               const MasteredVolume& volume, int32_t flags) = 0;
};
std::unique_ptr<BuildEngine> makeQoBuildEngine(const QoBindings& qo);

// The medium a data job is mastered for: a job that fits a CD is a CD job; a larger one is
// a DVD (or DDCD) job when its first recorder writes that medium, and a DVD job when it has
// no recorder to ask.
int32_t jobMediumKind(const JobRecord& job, std::span<const DriveRecord> drives, int64_t dataSectors);

// "Build 1.0.000 - <title>", the application identifier of a job that has none.
std::string defaultApplicationId(int major, int minor, int revision, std::string_view title);

inline constexpr std::string_view kMsgBuildDone = "正常に終了しました。";
inline constexpr std::string_view kMsgBuildError = "イメージの作成中にエラー%1が発生しました。";
inline constexpr std::string_view kMsgDvdFormatError = "VIDEO_TS または AUDIO_TS DVD フォーマットエラーのため停止しました.";
inline constexpr std::string_view kMsgNoSpace = "ドライブに十分な空き領域がありません。";
inline constexpr std::string_view kMsgNoTempSpace =
    "TEMPフォルダ「%1」には、空き領域がありません。%2が必要になります。%n%nハードディスクの空き領域を確保するか、オプションを開いてTEMPフォルダの場所を空き領域が十分にある別のドライブに変更する必要があります。%n%n今すぐオプションを開きますか?";

// The moment a build stands for: SOURCE_DATE_EPOCH when it is set, as the image's own
// timestamps follow it, so that two builds of one job are the same bytes; else now.
std::time_t buildTime();

struct BuildRequest {
    BuildKind kind = BuildKind::TrackImage;
    int32_t jobNumber = 1;   // the slot: names the temporary files
    std::string target;      // the image; kind 12 builds into "~QoJ<n>Cp.tmp" in the TEMP folder
    int32_t mediumKind = 0;  // 0: the job's own (jobMediumKind)
};

struct BuildEnvironment {
    BuildEnvironment(BuildEngine& e, int32_t ctx, Prompter& p) : engine(e), context(ctx), prompter(p) {}
    BuildEngine& engine;
    int32_t context;  // the caller's engine context
    Prompter& prompter;
    std::span<const DriveRecord> drives;  // decide the job's medium
    std::function<std::unique_ptr<MasteringTarget>(int32_t tree)> masteringTarget;
    std::string tempFolder;  // empty: the system's
    MasteringOptions masteringOptions;
    bool checkReadable = false;
    // Free KB of the volume holding a path; -1 when unknown.
    std::function<int64_t(const std::string& path)> freeKB;
    // Runs between names (the message pump); false stops the walk.
    std::function<bool()> keepGoing;
    std::function<bool(const std::string& errorList, bool truncated)> confirmNameErrors;
    // Kind 12 without room in TEMP: opens the options on the TEMP page; the new folder, or
    // nullopt when the operator closed them without one.
    std::function<std::optional<std::string>()> openTempOptions;
    // Kinds 11 and 12: the image goes to the tape archive; true when it was written.
    std::function<bool(const std::string& image)> writeToTape;
    History* history = nullptr;  // the recent global images
    std::string applicationTitle = "VardoCD";
    int versionMajor = 1, versionMinor = 0, versionRevision = 0;
    std::function<std::time_t()> now = buildTime;
};

enum class BuildState { Ready, Running, Succeeded, Cancelled, Failed };

class ImageBuilder {
public:
    ImageBuilder(BuildEnvironment env, JobRecord job, BuildRequest request);
    ~ImageBuilder();
    ImageBuilder(const ImageBuilder&) = delete;
    ImageBuilder& operator=(const ImageBuilder&) = delete;

    // Steps up to starting the engine: the rescan, the free space, the tree, the files, the
    // volume texts. False when the build ended here (its message told).
    bool start();
    // One poll of the running build (every 1000 ms); false once it has ended.
    bool tick();
    // The "キャンセル" button: asked of the engine at the next tick, or stops the file walk.
    void cancel() { cancelRequested_ = true; }

    BuildState state() const { return state_; }
    bool succeeded() const { return state_ == BuildState::Succeeded; }
    // The phase text ("ファイル追加中...") or "done / total: word" while building.
    const std::string& statusText() const { return status_; }
    int32_t done() const { return done_; }
    int32_t total() const { return total_; }
    const std::string& target() const { return target_; }
    int32_t masteringFlagsUsed() const { return flags_; }
    const MasteredVolume& volume() const { return volume_; }

private:
    bool fail(std::string_view message);
    bool scanEntries(int64_t& sectors);
    bool checkSpace(int64_t sectors);
    bool buildTree();
    void closeTree();
    void finish(int32_t status);
    std::string tempPath(std::string_view suffix) const;

    BuildEnvironment env_;
    JobRecord job_;
    BuildRequest request_;
    BuildState state_ = BuildState::Ready;
    bool cancelRequested_ = false;
    std::string target_;
    std::string catalog_, cache_;
    int32_t tree_ = 0;
    int32_t flags_ = 0;
    MasteredVolume volume_;
    std::string status_;
    int32_t done_ = 0, total_ = 0;
};

}  // namespace vardo::app
