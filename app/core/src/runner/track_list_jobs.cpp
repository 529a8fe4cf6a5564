// The runner's audio and VideoCD jobs: the checks at the start (track files, CD-TEXT, the data
// track's form and post-gap, the VideoCD conversion) and the track list of each pass.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "qosub.h"
#include "kind_runner.h"
#include "vardo/app/audio_tracks.h"
#include "vardo/app/drive_engine.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/job_model.h"
#include "vardo/app/job_runner.h"
#include "vardo/app/prompter.h"
#include "vardo/app/settings.h"
#include "vardo/app/write_engine.h"
#include "vardo/base/format_message.h"
#include "vardo/base/ordinal_library.h"

namespace vardo::app::runner {

namespace fs = std::filesystem;

namespace {

// Refusal and log texts used by the checks below; formatMessage fills in %1.
constexpr std::string_view kMsgCdTextTooLong =
    "CD TEXT情報が長すぎるため、ディスクに書き込むことができません。タイトル、アーティスト名、作曲者を短くしてください。";
constexpr std::string_view kMsgLiveNotVerified = "ライブ入力のトラックを含むジョブはベリファイできません。";
constexpr std::string_view kMsgPostGapWrite = "ファイル「%1」に書き込み中にエラーが発生しました。";
constexpr std::string_view kMsgConvertError = "ファイルの変換中にエラー%1が発生しました。";
constexpr std::string_view kMsgReinstall =
    "ファイル「%1」へのアクセス中にエラーが発生しました。アプリケーションを再インストールしてください。";
// VideoCD checks read at most this many tracks; the temp-room estimate adds kTempReserveKB on top
// of the prepared images.
constexpr int32_t kMaxVideoTracks = 32;
constexpr int64_t kTempReserveKB = 32000;

// True only for a regular file; a missing path or a stat error gives false through the error code
// instead of throwing.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

// Audio CDs and VideoCDs write a track list; each run keeps the file it writes for each
// track: the source itself, or the copy the run prepared (post-gap, VideoCD track image).
class TrackListKind final : public JobKindRunner {
public:
    // The flag chooses which check runs and whether a live track drops the verify pass.
    explicit TrackListKind(bool video) : video_(video) {}
    bool check(KindContext& c) override { return video_ ? checkVideoCd(c) : checkAudio(c); }
    std::string details(const KindContext& c) const override {
        return formatMessage("%1トラック", {num(c.rec.trackCount)});
    }
    // Live input cannot be read again: such a list is never verified.
    int32_t passAction(const KindContext& c) const override {
        // Only audio lists are changed, and withoutVerify alters only the actions that include
        // verification.
        return !video_ && hasLiveTrack(c.rec) ? withoutVerify(c.rec.action) : c.rec.action;
    }
    int32_t startPass(KindContext& c, const PassStart& p) override;

private:
    bool checkAudio(KindContext& c);
    bool checkVideoCd(KindContext& c);
    int32_t driveWithDisc(KindContext& c, uint32_t serial);
    bool extractDiscTracks(KindContext& c);
    bool video_;
    // check fills this and startPass reads it, so a check must succeed before a pass starts; audio
    // keeps one entry per track, VideoCD keeps the data track image followed by one entry per
    // source.
    std::vector<std::string> files_;
};

// The drive holding the disc of serial `serial` (the job's reader first), or -1.
int32_t TrackListKind::driveWithDisc(KindContext& c, uint32_t serial) {
    const JobRecord& rec = c.rec;
    const JobRun& run = c.run;
    std::vector<int32_t> order;
    // The reader goes first only when its index is a valid drive, and the rest follow in index
    // order, so a disc found in several drives resolves to the reader or else the lowest index.
    if (rec.reader >= 0 && size_t(rec.reader) < c.env.drives.size()) order.push_back(rec.reader);
    for (int32_t i = 0; i < int32_t(c.env.drives.size()); ++i)
        if (i != rec.reader) order.push_back(i);
    for (int32_t i : order) {
        DiscFacts facts;
        // A drive whose disc info cannot be read is skipped; it does not end the search.
        if (c.env.engine.getDiscInfo(run.engineContext, c.env.drives[size_t(i)].engineDrive, 0, facts) >= 0 &&
            uint32_t(facts.discId) == serial)
            return i;
    }
    return -1;
}

// Tracks taken from audio discs are read into "~QoJ%1C%2.tmp" before anything is written.
bool TrackListKind::extractDiscTracks(KindContext& c) {
    JobRecord& rec = c.rec;
    JobRun& run = c.run;
    auto& files = files_;
    // Relies on files_ already holding one entry per track, as checkAudio sets up before calling
    // this.
    for (int32_t i = 0; i < std::min(rec.trackCount, kMaxTracks); ++i) {
        const TrackRecord& t = rec.tracks[size_t(i)];
        if (t.sourceKind != kTrackFromCd) continue;
        // The source disc serial is stored as decimal text; text that does not parse gives 0.
        const uint32_t serial = uint32_t(std::strtoul(t.sourceDisc.c_str(), nullptr, 10));
        int32_t drive = driveWithDisc(c, serial);
        // The user is asked at most three times; Cancel refuses the job with an empty message, and
        // a disc still absent after the third try refuses it as missing entries.
        for (int asked = 0; drive < 0 && asked < 3; ++asked) {
            char text[16];
            // Shown as two four-digit hex halves, e.g. serial 0x12345678 becomes "1234-5678".
            std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
            const Answer a = c.env.prompter.ask(
                formatMessage("シリアルナンバー:%n%n%1%nのディスクをドライブに挿入してください。CD作成で使用するトラックを変換します。", {text}),
                Buttons::OkCancel, MessageIcon::Information, Answer::Ok);
            if (a != Answer::Ok) return c.refuse({});
            drive = driveWithDisc(c, serial);
        }
        if (drive < 0) return c.refuse(kMsgMissingEntries);
        const std::string file = c.tempFile(TempKind::AudioTrack, i + 1);
        c.env.progress(c.slot).reset(formatMessage("トラック%1", {std::to_string(i + 1)}) + " 読み取り中", {255, 0, 255});
        int32_t r = c.env.write.ripAudio(run.engineContext, c.env.drives[size_t(drive)].engineDrive, t.sourceStart,
                                        t.lengthSectors, int32_t(rec.readSpeed), file);
        int32_t done = 0, total = 0;
        // Statuses 78 and 80 keep the loop polling every 200 ms, passing on any stop request,
        // until getStatus returns another value.
        while (r == 78 || r == 80) {
            c.env.clock.pause(200);
            r = c.env.write.getStatus(run.engineContext, run.stopRequested != 0, done, total);
        }
        // Only 1 counts as success; 81 refuses without a message, and any other value is named in
        // an engine error.
        if (r != 1) {
            if (r == 81) return c.refuse({});
            return c.refuse(formatMessage("Qoエンジンエラー%1が発生しました。", {std::to_string(r)}));
        }
        // From here on the track is written from the ripped temp file, not from its source.
        files[size_t(i)] = file;
    }
    return true;
}

bool TrackListKind::checkAudio(KindContext& c) {
    JobRecord& rec = c.rec;
    JobRun& run = c.run;
    // The checks run in this order, so an empty job is reported before the restriction setting or
    // missing files.
    if (rec.trackCount <= 0) return c.refuse(kMsgEmptyJob);
    if (c.env.settings.restrictCompilation) return c.refuse(kMsgRestricted);
    const Timeline timeline = audioTimeline(rec, fileExists);
    if (timeline.missing) return c.refuse(kMsgMissingEntries);
    // Action 5 with a live track is refused outright; the other verifying actions only lose their
    // verify pass through passAction.
    if (rec.action == 5 && hasLiveTrack(rec)) return c.refuse(kMsgLiveNotVerified);
    const int32_t count = std::min(rec.trackCount, kMaxTracks);
    auto& files = files_;
    files.assign(size_t(count), {});
    // Each track starts out written from its own source; the disc and post-gap steps below replace
    // entries with temp copies.
    for (int32_t i = 0; i < count; ++i) files[size_t(i)] = rec.tracks[size_t(i)].source;

    if (!extractDiscTracks(c)) return false;

    // A data track followed by audio gets its post-gap in a copy: the user's image stays as it is.
    const bool mixed = rec.tracks[0].sourceKind == kTrackIso && count > 1;
    if (mixed && rec.checkPostGap) {
        const std::string& image = rec.tracks[0].source;
        // Track flags of 64 have the image read in 2336-byte blocks; any other value uses 2048.
        const int32_t block = audioTrackFlags(rec.tracks[0]) == 64 ? 2336 : 2048;
        // An empty result means the image could not be checked, and the job is refused; false
        // means the post-gap is not zero, so a copy with the post-gap is made in track 1's temp
        // file.
        const auto zero = hasZeroPostGap(image, block);
        if (!zero) return c.refuse(formatMessage(kMsgPostGapWrite, {image}));
        if (!*zero) {
            const std::string copy = c.tempFile(TempKind::AudioTrack, 1);
            if (!copyWithPostGap(image, block, copy)) {
                c.log(374, formatMessage(kMsgPostGapWrite, {copy}));
                return c.refuse(formatMessage(kMsgPostGapWrite, {copy}));
            }
            files[0] = copy;
        }
    }

    // The recorder must take the CD-TEXT before anything is written; a text too long for the
    // lead-in is refused here rather than dropped or cut.
    const DriveRecord& first = c.env.drives[size_t(rec.recorders[0])];
    // Only recorders with CD-TEXT ability 2 get the text; a job with no text skips the call, and
    // only -20 from the engine is refused here.
    if (first.cdTextAbility == 2) {
        if (auto text = cdTextForWriting(rec)) {
            const int32_t r = c.env.write.setCdText(run.engineContext, first.engineDrive, text->titles,
                                                   text->performers, text->composers);
            if (r == -20) return c.refuse(kMsgCdTextTooLong);
        }
    }
    // WMA sources force speed 1 when the run is set to maximum speed; a lower chosen speed is
    // kept.
    for (int32_t i = 0; i < count; ++i)
        if (rec.tracks[size_t(i)].sourceKind == kTrackWma && run.runSpeed == int32_t(kMaxSpeed)) run.runSpeed = 1;
    // The job size is the audio timeline's total, counted before any temp copies.
    run.jobSize = timeline.total;
    run.sourceTracks = 1;
    return true;
}

bool TrackListKind::checkVideoCd(KindContext& c) {
    JobRecord& rec = c.rec;
    JobRun& run = c.run;
    if (rec.trackCount <= 0) return c.refuse(kMsgEmptyJob);
    // Tracks past the 32nd are neither checked nor converted.
    const int32_t count = std::min(rec.trackCount, kMaxVideoTracks);
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        const TrackRecord& t = rec.tracks[size_t(i)];
        if (!fileExists(t.source)) return c.refuse(kMsgMissingEntries);
        // A negative length counts as zero in the temp-room estimate.
        total += std::max(t.lengthSectors, 0);
    }
    // Room needed in KB is sectors × 2336 / 1024 plus the reserve, e.g. 100000 sectors need 228125
    // + 32000 = 260125 KB; ensureTempRoom handles its own refusal, so false is returned directly.
    if (!c.ensureTempRoom(total * 2336 / 1024 + kTempReserveKB)) return false;
    const fs::path templ = programFolder() / "Vcd.dta";
    if (!fileExists(templ.string())) return c.refuse(formatMessage(kMsgReinstall, {templ.string()}));

    // Both lists are CRLF-separated; targets starts with the data track image (temp file 1), then
    // names temp file i + 2 for source i, the same order files_ keeps.
    std::string sources, targets = c.tempFile(TempKind::VideoTrack, 1) + "\r\n";
    auto& files = files_;
    files.assign(1, c.tempFile(TempKind::VideoTrack, 1));
    for (int32_t i = 0; i < count; ++i) {
        sources += rec.tracks[size_t(i)].source + "\r\n";
        files.push_back(c.tempFile(TempKind::VideoTrack, i + 2));
        targets += files.back() + "\r\n";
    }
    c.env.progress(c.slot).reset("変換中...", {0, 0, 0});
    const int32_t r = PrepareVcdFiles(templ.c_str(), 0, sources.c_str(), targets.c_str());
    // Each special result from the converter maps to its own refusal; any value other than 1 is an
    // error.
    if (r == -98) return c.refuse("VideoCDで使用可能なトラックの最大数は32です。これ以上トラックを追加することはできません。");
    if (r == -97) return c.refuse(kMsgTooLarge);
    if (r == -100) return c.refuse(formatMessage(kMsgReinstall, {templ.string()}));
    if (r != 1) return c.refuse(formatMessage(kMsgConvertError, {std::to_string(r)}));
    // The disc holds the data track and every prepared track behind its 150-block pregap.
    int64_t sectors = 0;
    std::error_code ec;
    // Each file counts its size divided by 2336 plus 150, e.g. a 23,360,000-byte file counts
    // 10150.
    for (const auto& f : files) sectors += int64_t(fs::file_size(f, ec) / 2336) + 150;
    run.jobSize = sectors;
    run.sourceTracks = 1;
    return true;
}

int32_t TrackListKind::startPass(KindContext& c, const PassStart& p) {
    const std::span<const int32_t> drives = p.drives;
    const int32_t buffers = p.buffers;
    JobRecord& rec = c.rec;
    JobRun& run = c.run;
    const DriveRecord& first = c.env.drives[size_t(run.activeRecorders[0])];
    const auto& files = files_;
    const bool video = rec.kind == int32_t(JobKind::VideoCd);
    // The track list is laid out on the disc the engine found in the first recorder.
    DiscFacts facts;
    int32_t r = c.env.engine.getDiscInfo(run.engineContext, first.engineDrive, 0, facts);
    // Each engine call runs only while every earlier one returned a non-negative value, so the
    // first failure becomes the pass's result; VideoCDs send no UPC.
    if (r >= 0) r = c.env.write.beginTracks(run.engineContext, drives, run.runSpeed, run.opFlags, video ? "" : rec.upc);
    for (size_t i = 0; r >= 0 && i < files.size(); ++i) {
        if (video) {
            // Every VideoCD file, the data track image included, goes in with flags 64, a
            // 150-block pregap and no ISRC.
            r = c.env.write.addTrack(run.engineContext, files[i], 64, 150, "");
            continue;
        }
        const TrackRecord& t = rec.tracks[i];
        // Audio files line up one-to-one with rec.tracks, so index i gives the track's flags,
        // pregap and ISRC.
        r = c.env.write.addTrack(run.engineContext, files[i], audioTrackFlags(t), writtenPregap(rec, int32_t(i)), t.isrc);
    }
    if (r >= 0 && !video && first.cdTextAbility == 2) {
        // The CD-TEXT is set again for each pass, with empty lists when the job has none.
        const auto text = cdTextForWriting(rec).value_or(CdTextLists{});
        r = c.env.write.setCdText(run.engineContext, first.engineDrive, text.titles, text.performers, text.composers);
    }
    // Tracks are written only after the list and text are complete.
    if (r >= 0) r = c.env.write.writeTracks(run.engineContext, buffers);
    return r;
}

// Both kinds share TrackListKind; the flag alone picks audio or VideoCD.
std::unique_ptr<JobKindRunner> makeAudioKind() { return std::make_unique<TrackListKind>(false); }
std::unique_ptr<JobKindRunner> makeVideoCdKind() { return std::make_unique<TrackListKind>(true); }

}  // namespace vardo::app::runner
