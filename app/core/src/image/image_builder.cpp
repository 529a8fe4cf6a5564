/*
 * Builds a disc image from a job through a BuildEngine. start, called once from Ready, counts the
 * job's data, checks free space, creates an image tree with temporary catalog and cache files,
 * fills it with scanJobEntries and starts the engine's build; tick then polls until finish settles
 * the state. TapeFromJob builds into a temporary copy image that finish writes to tape and
 * deletes, while TapeFromImage skips building and writes the existing image. Every failure goes
 * through fail or closeTree, so the tree and its temporary files are released on every exit.
 */
#include "vardo/app/image_builder.h"

#include <cstdlib>

#include <sys/statvfs.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "vardo/app/data_layout.h"
#include "vardo/app/data_size.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/image_files.h"
#include "vardo/app/job_runner.h"
#include "vardo/app/prompter.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/workspace.h"
#include "vardo/base/format_message.h"

namespace vardo::app {

namespace {

namespace fs = std::filesystem;

// Codes returned by getStatus and by the start calls; kNotSupported also comes from QoBuildEngine
// itself when a binding is absent.
constexpr int32_t kRunning = 80, kDone = 1, kCancelled = 81, kDvdFormatError = -1012;
constexpr int32_t kStarted = 78;
// Disc-at-once, closed: a built image is one finished session.
constexpr int32_t kBuildFlags = 40;
constexpr int32_t kMediumCdR = 5, kMediumDvdR = 8, kMediumDdcdR = 88;
// Jobs of this many sectors or fewer are CD jobs in jobMediumKind.
constexpr int64_t kCdSectors = 360000;
// Capability bits of a recorder (the drive list's classification).
constexpr int32_t kWritesDvd = 0x200, kWritesDdcd = 0x40;
constexpr int32_t kNotSupported = -28;

// Forwards each call to the bound function, holding only a reference to the bindings; buildImage
// picks the global-image or the image-file builder.
class QoBuildEngine final : public BuildEngine {
public:
    explicit QoBuildEngine(const QoBindings& qo) : qo_(qo) {}
    int32_t getStatus(int32_t ctx, bool cancel, int32_t& done, int32_t& total) override {
        return qo_.Qo_GetStatus ? qo_.Qo_GetStatus(ctx, cancel ? 1 : 0, &done, &total) : kNotSupported;
    }
    int32_t createImageTree(int32_t ctx, int32_t flags, int32_t threshold, const std::string& catalog,
                            const std::string& cache) override {
        return qo_.CreateImageTreeEx ? qo_.CreateImageTreeEx(ctx, flags, threshold, catalog.c_str(), cache.c_str())
                                     : kNotSupported;
    }
    int32_t closeImageTree(int32_t tree) override {
        return qo_.CloseImageTree ? qo_.CloseImageTree(tree) : kNotSupported;
    }
    int32_t buildImage(bool global, int32_t ctx, int32_t tree, const std::string& target, int32_t masteringFlags,
                       const MasteredVolume& v, int32_t flags) override {
        const auto fn = global ? qo_.Qo_BuildGlobalImage : qo_.Qo_BuildImageFile;
        if (!fn) return kNotSupported;
        return fn(ctx, tree, target.c_str(), masteringFlags, v.label.c_str(), v.publisher.c_str(), v.preparer.c_str(),
                  v.application.c_str(), flags);
    }

private:
    const QoBindings& qo_;
};

int64_t statvfsFreeKB(const std::string& path) {
    struct statvfs s{};
    if (::statvfs(path.c_str(), &s) != 0) return -1;
    // Space open to unprivileged users, in KB: 1000 free blocks of 4096 bytes give 4000. A failed
    // call gives -1, which checkSpace treats as unknown and lets pass.
    return int64_t(s.f_bavail) * int64_t(s.f_frsize) / 1024;
}

std::string folderOf(const std::string& path) {
    const fs::path p(path);
    // A bare name such as "image.gi" is measured in the current folder.
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

std::string dots(std::string_view text) { return std::string(text) + "..."; }

}  // namespace

bool buildsGlobalImage(BuildKind kind) { return kind == BuildKind::GlobalImage || kind == BuildKind::RemoteServer; }

std::string_view buildKindWord(BuildKind kind) { return buildsGlobalImage(kind) ? kGlobalImageWord : kTrackImageWord; }

std::unique_ptr<BuildEngine> makeQoBuildEngine(const QoBindings& qo) { return std::make_unique<QoBuildEngine>(qo); }

int32_t jobMediumKind(const JobRecord& job, std::span<const DriveRecord> drives, int64_t dataSectors) {
    // A job that fits a CD is a CD job whatever else its recorders can write.
    if (dataSectors <= kCdSectors) return kMediumCdR;
    // Past CD size the first listed recorder decides; with none, or with an index outside the
    // drive list, DVD is assumed. For example, 400000 sectors and a first recorder whose
    // capabilities hold only kWritesDdcd give kMediumDdcdR.
    if (job.recorderCount <= 0) return kMediumDvdR;
    const int32_t first = job.recorders[0];
    if (first < 0 || size_t(first) >= drives.size()) return kMediumDvdR;
    const int32_t caps = drives[size_t(first)].capabilities;
    if (caps & kWritesDvd) return kMediumDvdR;
    if (caps & kWritesDdcd) return kMediumDdcdR;
    return kMediumCdR;
}

std::string defaultApplicationId(int major, int minor, int revision, std::string_view title) {
    char text[48];
    // Version 1.2.5 with title "T" gives "Build 1.2.005 - T".
    std::snprintf(text, sizeof text, "Build %d.%d.%03d", major, minor, revision);
    return std::string(text) + " - " + std::string(title);
}

std::time_t buildTime() {
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        // SOURCE_DATE_EPOCH is used only when its whole text is a non-negative decimal number;
        // "12x" or "-5" falls back to the clock.
        if (end && *end == '\0' && seconds >= 0) return std::time_t(seconds);
    }
    return std::time(nullptr);
}

ImageBuilder::ImageBuilder(BuildEnvironment env, JobRecord job, BuildRequest request)
    : env_(std::move(env)), job_(std::move(job)), request_(std::move(request)) {
    if (!env_.freeKB) env_.freeKB = statvfsFreeKB;
    if (env_.tempFolder.empty()) env_.tempFolder = systemTempFolder();
    // TapeFromJob builds into a temporary copy image; the other kinds use the requested target.
    target_ = request_.kind == BuildKind::TapeFromJob ? tempPath("Cp") : request_.target;
}

ImageBuilder::~ImageBuilder() {
    // A builder dropped mid-build (the program closing) still stops the engine and gives the tree back.
    if (state_ == BuildState::Running && tree_ > 0) {
        int32_t d = 0, t = 0;
        // Asks the engine to cancel on every poll and waits 50 ms between polls until it leaves
        // the running state.
        while (env_.engine.getStatus(env_.context, true, d, t) == kRunning)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    closeTree();
}

std::string ImageBuilder::tempPath(std::string_view suffix) const {
    // "DB" selects the catalog, "CA" the cache, and any other suffix the copy image.
    const TempKind kind = suffix == "DB" ? TempKind::Catalog : suffix == "CA" ? TempKind::Cache : TempKind::CopyImage;
    return jobTempFile(env_.tempFolder, request_.jobNumber, kind).string();
}

bool ImageBuilder::fail(std::string_view message) {
    closeTree();
    state_ = BuildState::Failed;
    // An empty message fails silently, as after the user has declined a prompt.
    if (!message.empty()) env_.prompter.tell(message, MessageIcon::Error);
    return false;
}

void ImageBuilder::closeTree() {
    if (tree_ > 0) env_.engine.closeImageTree(tree_);
    // Resetting tree_ makes repeated calls harmless; the removes run again, but their errors are
    // ignored.
    tree_ = 0;
    // The mastering engine deletes both with the tree; a tree that was never made leaves none either.
    std::error_code ec;
    if (!catalog_.empty()) fs::remove(catalog_, ec);
    if (!cache_.empty()) fs::remove(cache_, ec);
}

bool ImageBuilder::scanEntries(int64_t& sectors) {
    status_ = dots("ジョブ内のフォルダ/ファイルのスキャン中");
    EntryCount totals;
    bool missing = false;
    for (const auto& e : parseEntries(job_.entries)) {
        EntryCount c;
        // countEntry is called before the flag is tested, so every entry is counted even after one
        // is found missing.
        missing = !countEntry(e.source, c) || missing;
        totals += c;
    }
    if (missing) return fail(kMsgMissingEntries);
    if (parseEntries(job_.entries).empty()) return fail(kMsgEmptyJob);
    sectors = dataSizeSectors(totals);
    // A medium kind of 0 is chosen here from the job's size and recorders.
    if (request_.mediumKind == 0) request_.mediumKind = jobMediumKind(job_, env_.drives, sectors);
    return true;
}

bool ImageBuilder::checkSpace(int64_t sectors) {
    // Two KB per 2048-byte sector: 100000 sectors need 200000 KB.
    const int64_t needKB = 2 * sectors;
    if (request_.kind == BuildKind::TapeFromJob) {
        for (;;) {
            const int64_t free = env_.freeKB(env_.tempFolder);
            // Unknown free space counts as enough. Each round the user may pick another temporary
            // folder; an empty choice keeps the old one, and the copy image's path is rebuilt
            // before space is checked again. Declining, or having no options callback, ends the
            // build without a message.
            if (free < 0 || free >= needKB) return true;
            const std::string text =
                formatMessage(kMsgNoTempSpace, {env_.tempFolder, formatSizeKB(needKB)});
            if (!env_.openTempOptions ||
                env_.prompter.ask(text, Buttons::OkCancel, MessageIcon::Question, Answer::Ok) != Answer::Ok)
                return fail({});
            auto folder = env_.openTempOptions();
            if (!folder) return fail({});
            if (!folder->empty()) env_.tempFolder = *folder;
            target_ = tempPath("Cp");
        }
    }
    // Other kinds are checked on the target's folder, and the target's path is added to the
    // message.
    const int64_t free = env_.freeKB(folderOf(target_));
    if (free >= 0 && free < needKB) return fail(std::string(kMsgNoSpace) + "\n\n" + target_);
    return true;
}

bool ImageBuilder::buildTree() {
    catalog_ = tempPath("DB");
    cache_ = tempPath("CA");
    flags_ = masteringFlags(job_, request_.mediumKind, env_.masteringOptions);
    const int32_t tree = env_.engine.createImageTree(env_.context, flags_, job_.fileCache, catalog_, cache_);
    if (tree <= 0) return fail(formatMessage(kMsgEngineError, {std::to_string(tree)}));
    tree_ = tree;
    status_ = dots("ファイル追加中");
    auto target = env_.masteringTarget(tree_);
    ScanSettings settings;
    settings.mediumKind = request_.mediumKind;
    settings.checkReadable = env_.checkReadable;
    // Excluded so that the temporary files and the target are not added to the image when they lie
    // under the job's entries.
    settings.excludedFiles = {catalog_, cache_, target_};
    ScanHooks hooks;
    // Scanning goes on only while the environment allows it and no cancel has been asked for.
    hooks.keepGoing = [this] { return (!env_.keepGoing || env_.keepGoing()) && !cancelRequested_; };
    hooks.engineError = [this](int32_t r) {
        env_.prompter.tell(formatMessage(kMsgEngineError, {std::to_string(r)}), MessageIcon::Error);
    };
    hooks.confirmErrors = [this](const std::string& list, ScanMode, bool truncated) {
        // Without a confirm callback the answer is false.
        return env_.confirmNameErrors && env_.confirmNameErrors(list, truncated);
    };
    ScanReport report;
    if (!scanJobEntries(job_, ScanMode::BuildTree, *target, settings, hooks, report)) {
        closeTree();
        // The state tells a cancel from a failure; closeTree has already released the tree and its
        // files.
        state_ = cancelRequested_ ? BuildState::Cancelled : BuildState::Failed;
        return false;
    }
    return true;
}

bool ImageBuilder::start() {
    if (state_ != BuildState::Ready) return false;
    state_ = BuildState::Running;
    // For TapeFromImage target_ is the requested target, the image to be written.
    if (request_.kind == BuildKind::TapeFromImage) {
        // The image exists already: straight to the tape.
        if (env_.writeToTape && env_.writeToTape(target_)) {
            state_ = BuildState::Succeeded;
            env_.prompter.tell(kMsgBuildDone, MessageIcon::Information);
            return true;
        }
        return fail({});
    }
    int64_t sectors = 0;
    if (!scanEntries(sectors) || !checkSpace(sectors) || !buildTree()) return false;
    status_ = dots("解析中");
    // The label "<DATE_TIME>" is replaced by one made from the current time.
    volume_.label = job_.volumeLabel == "<DATE_TIME>" ? labelForNow(env_.now()) : job_.volumeLabel;
    volume_.publisher = job_.publisherId;
    volume_.preparer = job_.dataPreparerId;
    volume_.application = job_.applicationId.empty()
                              ? defaultApplicationId(env_.versionMajor, env_.versionMinor, env_.versionRevision,
                                                     env_.applicationTitle)
                              : job_.applicationId;
    const int32_t r = env_.engine.buildImage(buildsGlobalImage(request_.kind), env_.context, tree_, target_, flags_,
                                             volume_, kBuildFlags);
    if (r != kStarted) return fail(formatMessage(kMsgEngineError, {std::to_string(r)}));
    return true;
}

bool ImageBuilder::tick() {
    if (state_ != BuildState::Running) return false;
    const int32_t status = env_.engine.getStatus(env_.context, cancelRequested_, done_, total_);
    if (status == kRunning) {
        // Shown as "done / total: word", with the word from buildKindWord.
        status_ = std::to_string(done_) + " / " + std::to_string(total_) + ": " + std::string(buildKindWord(request_.kind));
        return true;
    }
    finish(status);
    return false;
}

void ImageBuilder::finish(int32_t status) {
    // The tree and its temporary files go on every outcome.
    closeTree();
    if (status == kDone) {
        done_ = total_;
        // Only a finished image joins the recent list.
        if (request_.kind == BuildKind::GlobalImage && env_.history) addToHistory(*env_.history, target_);
        if (request_.kind == BuildKind::TapeFromJob) {
            const bool written = env_.writeToTape && env_.writeToTape(target_);
            std::error_code ec;
            // The temporary copy image is removed whether or not the tape write succeeded.
            fs::remove(target_, ec);
            if (!written) {
                fail({});
                return;
            }
        }
        state_ = BuildState::Succeeded;
        status_ = kMsgBuildDone;
        // A RemoteServer build succeeds without a message box.
        if (request_.kind != BuildKind::RemoteServer) env_.prompter.tell(kMsgBuildDone, MessageIcon::Information);
        return;
    }
    if (status == kCancelled) {
        state_ = BuildState::Cancelled;
        status_.clear();
        return;
    }
    // A DVD format error gets its own message; any other code is shown by number.
    fail(status == kDvdFormatError ? std::string(kMsgDvdFormatError) : formatMessage(kMsgBuildError, {std::to_string(status)}));
}

}  // namespace vardo::app
