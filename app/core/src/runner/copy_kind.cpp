// Disc copies: on the fly from the reader, or through a global image of the source read
// into the temporary folder first.
#include <optional>

#include "kind_runner.h"
#include "vardo/app/copy_job.h"
#include "vardo/app/disc_wait.h"
#include "vardo/app/drive_engine.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/prompter.h"
#include "vardo/app/recorder_speeds.h"
#include "vardo/app/settings.h"
#include "vardo/app/write_engine.h"
#include "vardo/base/format_message.h"

namespace vardo::app::runner {

namespace {

// Number of sectors read by the read-speed test of a direct copy.
constexpr int32_t kReadTestSectors = 7500;
// Engine read flag added when `readErrorMode` is 1.
constexpr int32_t kReplaceUnreadable = 512;

// `check` decides between a direct copy and a copy through a temporary image. `viaHardDisk_`
// carries that choice to every later hook.
class CopyKind final : public JobKindRunner {
public:
    bool check(KindContext& c) override {
        JobRecord& rec = c.rec;
        JobRun& run = c.run;
        const Settings& settings = c.env.settings;
        // The reader index is range-checked before any access to the drive list.
        if (rec.reader < 0 || size_t(rec.reader) >= c.env.drives.size()) return c.refuse(kMsgNoReaderChosen);
        if (settings.restrictCopy) return c.refuse(kMsgRestricted);
        const DriveRecord& src = c.env.drives[size_t(rec.reader)];
        // This may wait for the user; nullopt means the start has already been refused.
        const std::optional<DiscFacts> facts = sourceDisc(c, src);
        if (!facts) return false;
        run.jobSize = facts->usedSectors;
        run.sourceTracks = facts->trackCount;
        run.sourceDiscKind = facts->discKind;
        run.sourceMedium = facts->medium;
        // The reader is also one of the job's recorders, so only the image route can work;
        // declining refuses with no message.
        if (rec.hasRecorder(rec.reader) && !rec.copyViaHardDisk) {
            if (c.env.prompter.ask(kMsgReaderIsRecorder, Buttons::YesNo, MessageIcon::Question, Answer::Yes) != Answer::Yes)
                return c.refuse({});
            rec.copyViaHardDisk = kOn;
        }
        // Uses the job's first recorder, so `recorders` must hold at least one valid index here.
        const DriveRecord& first = c.env.drives[size_t(rec.recorders[0])];
        // The same-bus warning is shown only when underrun protection will not be used.
        if (!rec.copyViaHardDisk && sharesAtapiBus(src, first) &&
            !useUnderrunProtection(settings.burnProofMode, rec.recorderCount, first.underrunProtection) &&
            !offerHardDisk(c, kMsgSameBus))
            return false;
        // Rounds are integer copies per recorder: 10 copies on 2 recorders is 5 rounds. The
        // `recorderCount` guard avoids a division by zero.
        if (!rec.copyViaHardDisk && rec.recorderCount > 0 && rec.copies / rec.recorderCount >= kManyRounds &&
            !offerHardDisk(c, kMsgManySourceReads))
            return false;
        if (rec.copyViaHardDisk && !c.ensureTempRoom(copyImageNeedKB(run.jobSize))) return false;
        // Latched only after the prompts, because `offerHardDisk` may have switched the job to the
        // image route.
        viaHardDisk_ = rec.copyViaHardDisk != 0;
        return true;
    }

    // The read-speed test of a direct copy: a source slower than the write speed lowers it.
    bool beforeRun(KindContext& c) override {
        RunnerEnvironment& env = c.env;
        JobRun& run = c.run;
        // Skipped when the setting is off, for verify-only actions, and on the image route.
        if (!env.settings.testReadSpeed || isVerifyOnly(c.rec.action) || viaHardDisk_) return true;
        const ReadTestResult r = measureReadSpeed(env.engine, env.extra, env.clock, env.progress(c.slot), env.prompter,
                                                  env.drives[size_t(c.rec.reader)],
                                                  env.drives[size_t(c.rec.recorders[0])], kReadTestSectors,
                                                  [&run] { return run.stopRequested != 0; });
        // Results of -2, -1 and 0 all stop the start; only 0 shows a message.
        if (r.speed == -2 || r.speed == -1 || r.speed == 0) {
            if (r.speed == 0) env.prompter.tell(kMsgReaderTooSlow, MessageIcon::Error);
            return false;
        }
        // A run speed of 16 with a measured 10 becomes 10; `kSpeedMax` is replaced by any
        // measurement.
        if (run.runSpeed == kSpeedMax || r.speed < run.runSpeed) run.runSpeed = r.speed;
        return true;
    }

    std::string details(const KindContext&) const override { return "ソースドライブ"; }

    // A direct copy reads during the pass itself. The image route starts reading the source into a
    // temporary file here and reports a negative engine result as Failed.
    SourceRead startSourceRead(KindContext& c) override {
        if (!viaHardDisk_) return SourceRead::None;
        JobRun& run = c.run;
        c.env.progress(c.slot).reset("ディスク情報の読み取り中です...", kReadColour);
        run.tempImage = c.tempFile(TempKind::CopyImage);
        const int32_t r = c.env.write.readDiscToImage(run.engineContext, c.env.drives[size_t(c.rec.reader)].engineDrive,
                                                      run.tempImage, int32_t(c.rec.readSpeed), readFlags(c));
        if (r < 0) {
            c.env.prompter.tell(formatMessage(kMsgEngineError, {num(r)}), MessageIcon::Error);
            return SourceRead::Failed;
        }
        return SourceRead::Started;
    }

    int32_t startPass(KindContext& c, const PassStart& p) override {
        const JobRun& run = c.run;
        if (viaHardDisk_)
            return c.env.write.writeImage(run.engineContext, p.drives, run.runSpeed, run.opFlags, p.buffers, run.tempImage);
        // The direct route tests the source drive and marks it as reading before the engine copies
        // from it.
        DriveRecord& src = c.env.drives[size_t(c.rec.reader)];
        c.env.engine.testDrive(run.engineContext, src.engineDrive);
        setDriveStatus(src, "読み取り中");
        return c.env.write.copyDisc(run.engineContext, src.engineDrive, p.drives, run.runSpeed,
                                    run.opFlags | readFlags(c), p.buffers);
    }

    // The image route writes from the file, so no source drive takes part in the pass.
    int32_t passSource(const KindContext& c) const override { return viaHardDisk_ ? -1 : c.rec.reader; }

    // The range check matters because this may run after `check` refused an invalid reader index.
    void cleanUp(KindContext& c) override {
        if (c.rec.reader < 0 || size_t(c.rec.reader) >= c.env.drives.size()) return;
        DriveRecord& src = c.env.drives[size_t(c.rec.reader)];
        setDriveStatus(src, "");
        src.usage = 0;
    }

private:
    // The source's disc; a blank or unreadable one waits for a disc to copy (the prompt's
    // Cancel gives up the start). Without the prompt (headless) the start is refused.
    static std::optional<DiscFacts> sourceDisc(KindContext& c, const DriveRecord& src) {
        // Each disc the hook reports re-enters the loop, and the disc is described again.
        for (;;) {
            const DiscDescription d = describeDisc(c.env.engine, c.run.engineContext, src, {});
            // Only a description result of 1 with a non-blank disc ends the wait.
            if (d.result == 1 && d.facts.discKind != kBlankDisc) return d.facts;
            const std::string prompt = formatMessage(kMsgInsertCopySource, {letterLabel(src)});
            const bool waited = c.env.askForDisc &&
                                c.env.askForDisc(c.run.engineContext, src, prompt, int32_t(DiscWanted::Written));
            if (!waited) {
                // With the hook the user gave up, so the refusal carries no text; without it the
                // insert prompt becomes the refusal message.
                c.refuse(c.env.askForDisc ? std::string_view{} : std::string_view{prompt});
                return std::nullopt;
            }
        }
    }
    // The hard-disk image offered by a warning: Yes takes it, No copies directly, Cancel
    // gives up the start.
    static bool offerHardDisk(KindContext& c, std::string_view question) {
        // Yes is the default answer.
        switch (c.env.prompter.ask(question, Buttons::YesNoCancel, MessageIcon::Question, Answer::Yes)) {
            case Answer::Yes: c.rec.copyViaHardDisk = kOn; return true;
            case Answer::No: return true;
            default: return c.refuse({});
        }
    }
    // `readErrorMode` 1 adds `kReplaceUnreadable`; every other mode adds no flag.
    static int32_t readFlags(const KindContext& c) { return c.env.settings.readErrorMode == 1 ? kReplaceUnreadable : 0; }
    bool viaHardDisk_ = false;
};

}  // namespace

std::unique_ptr<JobKindRunner> makeCopyKind() { return std::make_unique<CopyKind>(); }

}  // namespace vardo::app::runner
