// Image jobs: a track image is written as it is, a global image with its own layout.
#include <filesystem>
#include <system_error>

#include "kind_runner.h"
#include "vardo/app/image_files.h"
#include "vardo/app/prompter.h"
#include "vardo/app/write_engine.h"
#include "vardo/base/format_message.h"

namespace vardo::app::runner {

namespace {

// Recorded as the source disc kind of every track image, since no disc is read for it.
constexpr int32_t kTrackImageDiscKind = 209;

// Runs image jobs and, through makeKindRunner, server orders. The source is a file, so no source
// read is started and the default cleanUp is kept.
class ImageKind final : public JobKindRunner {
public:
    bool check(KindContext& c) override {
        const JobRecord& rec = c.rec;
        JobRun& run = c.run;
        if (rec.isTrackImage) {
            std::error_code ec;
            // The error_code form does not throw, so a missing or unreadable file refuses the
            // start instead.
            const auto size = std::filesystem::file_size(rec.imageFile, ec);
            if (ec) return c.refuse(formatMessage("ファイル「%1」は見つかりませんでした。", {rec.imageFile}));
            // The file's byte count goes through trackImageSectors with the record's block size,
            // and a track image is always one source track.
            run.jobSize = trackImageSectors(size, rec.blockSize);
            run.sourceTracks = 1;
            run.sourceDiscKind = kTrackImageDiscKind;
            return true;
        }
        ImageSummary s;
        // Any readImageInfo result other than 1 refuses. On success the summary supplies the size
        // in sectors, the track count, the disc kind and the medium.
        if (c.env.write.readImageInfo(run.engineContext, rec.imageFile, s) != 1)
            return c.refuse("有効なグローバルイメージかその他のディスクイメージを選択してください。");
        run.jobSize = s.usedSectors;
        run.sourceTracks = s.trackCount;
        run.sourceDiscKind = s.discKind;
        run.sourceMedium = s.medium;
        return true;
    }

    std::string details(const KindContext& c) const override {
        return c.rec.isTrackImage ? "ﾄﾗｯｸｲﾒｰｼﾞ" : "ｸﾞﾛｰﾊﾞﾙｲﾒｰｼﾞ";
    }

    int32_t trackImageBlock(const KindContext& c) const override {
        // Global images use a block of 2048 regardless of the record's block size.
        return c.rec.isTrackImage ? int32_t(c.rec.blockSize) : 2048;
    }

    int32_t startPass(KindContext& c, const PassStart& p) override {
        JobRun& run = c.run;
        const JobRecord& rec = c.rec;
        // The post-gap goes onto the image itself before it is first written.
        if (rec.isTrackImage && rec.checkPostGap && p.pass != Pass::Verify &&
            fixPostGap(rec.imageFile, rec.blockSize) == PostGapFix::Failed) {
            // A failed post-gap fix fails the pass before any engine call; kPassFailed tells the
            // runner the operator has already been told.
            run.errorText = formatMessage(kMsgWriteError, {rec.imageFile});
            c.log(374, run.errorText);
            c.env.prompter.tell(run.errorText, MessageIcon::Error);
            return kPassFailed;
        }
        // Both image forms share the context, speed, flags and buffers but go to different engine
        // calls.
        return c.rec.isTrackImage ? c.env.write.writeImageFile(run.engineContext, p.drives, run.runSpeed, run.opFlags,
                                                               p.buffers, c.rec.imageFile)
                                  : c.env.write.writeImage(run.engineContext, p.drives, run.runSpeed, run.opFlags,
                                                           p.buffers, c.rec.imageFile);
    }
};

}  // namespace

std::unique_ptr<JobKindRunner> makeImageKind() { return std::make_unique<ImageKind>(); }

}  // namespace vardo::app::runner
