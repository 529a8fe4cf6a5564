// Data jobs: the entries are counted at the start; the mastering tree is built on the first
// pass of the first disc and every later pass and disc writes from it again.
#include <ctime>

#include "kind_runner.h"
#include "vardo/app/data_size.h"
#include "vardo/app/drive_engine.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/folder_scanner.h"
#include "vardo/app/mastering_flags.h"
#include "vardo/app/prompter.h"
#include "vardo/app/settings.h"
#include "vardo/app/write_engine.h"
#include "vardo/base/format_message.h"

namespace vardo::app::runner {

namespace {

constexpr int32_t kSessionAtOnce = 4;
constexpr int32_t kAudioTrack = 0, kBlankTrack = 69;

// The track whose session a data job continues (0-based): `sessionLink` n is track n, 0 the
// last data track; -1 when the disc holds none to continue.
int32_t sessionTrack(DriveEngine& engine, int32_t ctx, const DiscFacts& disc, int32_t sessionLink) {
    if (sessionLink > 0) return sessionLink <= disc.trackCount ? sessionLink - 1 : -1;
    for (int32_t t = disc.trackCount - 1; t >= 0; --t) {
        TrackFacts tf;
        if (engine.getTrackInfo(ctx, t, tf) == 1 && tf.mode != kAudioTrack && tf.mode != kBlankTrack) return t;
    }
    return -1;
}

bool lacksSessionAtOnce(int32_t driveClass) {
    return driveClass == 1800 || driveClass == 2000 || driveClass == 2100 || driveClass == 2101;
}

class DataKind final : public JobKindRunner {
public:
    bool check(KindContext& c) override {
        const JobRecord& rec = c.rec;
        if (rec.entryCount <= 0 || rec.entries.empty()) return c.refuse(kMsgEmptyJob);
        if (rec.cdWriteMethod == kSessionAtOnce && lacksSessionAtOnce(c.env.drives[size_t(rec.recorders[0])].driveClass))
            return c.refuse("選択したレコーダは、セッションアットワンスの書き込み方式をサポートしていません。データジョブの作成オプションで書き込み方式を変更してください。");
        EntryCount totals;
        bool missing = false;
        for (const auto& e : parseEntries(rec.entries)) {
            EntryCount n;
            missing = !countEntry(e.source, n) || missing;
            totals += n;
        }
        if (missing) return c.refuse(kMsgMissingEntries);
        c.run.folderCount = totals.folders;
        c.run.fileCount = totals.files;
        c.run.sizeKB = totals.kb;
        c.run.jobSize = dataSizeSectors(totals);
        c.run.sourceTracks = 1;
        return true;
    }

    std::string details(const KindContext& c) const override {
        return formatMessage("RecType:%1 Mode:%2 FSType:%3",
                             {num(c.rec.cdWriteMethod), num(c.rec.cdMode), num(c.rec.fileSystemCD)});
    }

    bool reusesTree() const override { return treeBuilt_; }

    int32_t startPass(KindContext& c, const PassStart& p) override {
        if (!treeBuilt_ && !buildTree(c)) return kPassStopped;
        const JobRecord& rec = c.rec;
        // The disc as it is now: an appendable one takes the session at its next writable address.
        // A verify reads back the session just laid out there, as it was analysed.
        if (p.pass != Pass::Verify) {
            DiscFacts disc;
            c.env.engine.getDiscInfo(c.run.engineContext, c.env.drives[size_t(c.run.activeRecorders[0])].engineDrive, 0,
                                     disc);
        }
        MasteredVolume v{c.run.runVolumeLabel, rec.publisherId, rec.dataPreparerId, rec.applicationId};
        if (v.application.empty()) v.application = c.env.applicationTitle + " - Build 0.1.0";
        return c.env.write.writeMastered(c.run.engineContext, p.drives, c.run.runSpeed, c.run.opFlags, p.buffers,
                                         c.run.masteringTree, masteringFlags_, v);
    }

    void cleanUp(KindContext& c) override {
        if (c.run.masteringTree > 0) {
            c.env.write.closeImageTree(c.run.masteringTree);
            c.run.masteringTree = 0;
        }
    }

private:
    bool buildTree(KindContext& c) {
        JobRecord& rec = c.rec;
        JobRun& run = c.run;
        RunnerEnvironment& env = c.env;
        masteringFlags_ = masteringFlags(rec, run.targetMedium,
                                         {env.settings.stopOnUnreadable != 0, env.settings.checkDvdVideo != 0});
        run.catalogFile = c.tempFile(TempKind::Catalog);
        run.cacheFile = c.tempFile(TempKind::Cache);
        const int32_t tree =
            env.write.createImageTree(run.engineContext, masteringFlags_, rec.fileCache, run.catalogFile, run.cacheFile);
        if (tree <= 0) {
            env.prompter.tell(formatMessage(kMsgEngineError, {num(tree)}), MessageIcon::Error);
            return false;
        }
        run.masteringTree = tree;
        if (!importSession(c, tree)) return false;
        c.setStatus("ファイル追加中");
        auto target = env.masteringTarget(tree);
        ScanSettings settings;
        settings.mediumKind = run.targetMedium;
        settings.checkReadable = env.settings.checkReadable != 0;
        settings.excludedFiles = {run.catalogFile, run.cacheFile};
        ScanHooks hooks;
        hooks.keepGoing = [&run] { return run.stopRequested == 0; };
        hooks.engineError = [&env](int32_t r) {
            env.prompter.tell(formatMessage(kMsgEngineError, {num(r)}), MessageIcon::Error);
        };
        hooks.confirmErrors = [&env](const std::string& list, ScanMode, bool truncated) {
            return env.confirmNameErrors && env.confirmNameErrors(list, truncated);
        };
        ScanReport report;
        if (!scanJobEntries(rec, ScanMode::BuildTree, *target, settings, hooks, report)) return false;
        c.setStatus("解析中");
        c.log(124, "解析中");
        if (rec.volumeLabel == "<DATE_TIME>") {
            const std::time_t now = std::time(nullptr);
            std::tm tm{};
            localtime_r(&now, &tm);
            char label[32];
            std::strftime(label, sizeof label, "%y%m%d_%H%M", &tm);
            run.runVolumeLabel = label;
        } else {
            run.runVolumeLabel = rec.volumeLabel;
        }
        treeBuilt_ = true;
        return true;
    }

    // A disc left open by an earlier job: its session's files go into the tree first, so
    // that the new session names them too and the job's own files replace those they name
    // again. The disc is analysed in the job's context, where the write lays the session
    // out at the disc's next writable address.
    static bool importSession(KindContext& c, int32_t tree) {
        const JobRecord& rec = c.rec;
        JobRun& run = c.run;
        RunnerEnvironment& env = c.env;
        if (rec.sessionLink < 0) return true;
        const auto& first = env.drives[size_t(run.activeRecorders[0])];
        DiscFacts disc;
        if (env.engine.getDiscInfo(run.engineContext, first.engineDrive, 0, disc) < 0 || disc.discKind == kBlankDisc ||
            disc.trackCount <= 0)
            return true;
        const int32_t track = sessionTrack(env.engine, run.engineContext, disc, rec.sessionLink);
        if (track < 0) {
            run.errorText = formatMessage(kMsgNoSessionToLoad, {num(rec.sessionLink)});
            c.log(316, run.errorText);
            env.prompter.tell(run.errorText, MessageIcon::Error);
            return false;
        }
        const uint32_t fileSystem = nameCheckFileSystem(rec, run.targetMedium);
        const int32_t r = env.write.importSession(run.engineContext, tree, first.engineDrive,
                                                  fileSystem == 3 || fileSystem == 5 ? 4 : 0, track);
        if (r < 0) {
            run.errorText = formatMessage(kMsgSessionNotLoaded, {num(r)});
            c.log(316, run.errorText);
            env.prompter.tell(run.errorText, MessageIcon::Error);
            return false;
        }
        return true;
    }

    bool treeBuilt_ = false;
    int32_t masteringFlags_ = 0;
};

}  // namespace

std::unique_ptr<JobKindRunner> makeDataKind() { return std::make_unique<DataKind>(); }

}  // namespace vardo::app::runner
