// The runner's audio and VideoCD jobs: the checks at the start (track files, CD-TEXT, the data
// track's form and post-gap, the VideoCD conversion) and the track list of each pass.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "qosub.h"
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

namespace vardo::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMsgCdTextTooLong =
    "CD TEXT情報が長すぎるため、ディスクに書き込むことができません。タイトル、アーティスト名、作曲者を短くしてください。";
constexpr std::string_view kMsgLiveNotVerified = "ライブ入力のトラックを含むジョブはベリファイできません。";
constexpr std::string_view kMsgPostGapWrite = "ファイル「%1」に書き込み中にエラーが発生しました。";
constexpr std::string_view kMsgConvertError = "ファイルの変換中にエラー%1が発生しました。";
constexpr std::string_view kMsgReinstall =
    "ファイル「%1」へのアクセス中にエラーが発生しました。アプリケーションを再インストールしてください。";
constexpr std::string_view kMsgTempFull =
    "TEMPフォルダ「%1」には、空き領域がありません。%2が必要になります。%n%nハードディスクの空き領域を確保するか、オプションを開いてTEMPフォルダの場所を空き領域が十分にある別のドライブに変更する必要があります。";
constexpr int32_t kMaxVideoTracks = 32;
constexpr int64_t kTempReserveKB = 32000;

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string kbText(int64_t kb) { return std::to_string(kb) + " KB"; }

}  // namespace

// The drive holding the disc of serial `serial` (the job's reader first), or -1.
int32_t JobRunner::driveWithDisc(int32_t slot, uint32_t serial) {
    const JobRecord& rec = env_.jobs.record(slot);
    const JobRun& run = env_.jobs.run(slot);
    std::vector<int32_t> order;
    if (rec.reader >= 0 && size_t(rec.reader) < env_.drives.size()) order.push_back(rec.reader);
    for (int32_t i = 0; i < int32_t(env_.drives.size()); ++i)
        if (i != rec.reader) order.push_back(i);
    for (int32_t i : order) {
        DiscFacts facts;
        if (env_.engine.getDiscInfo(run.engineContext, env_.drives[size_t(i)].engineDrive, 0, facts) >= 0 &&
            uint32_t(facts.discId) == serial)
            return i;
    }
    return -1;
}

// Tracks taken from audio discs are read into "~QoJ%1C%2.tmp" before anything is written.
bool JobRunner::extractDiscTracks(int32_t slot) {
    JobRecord& rec = env_.jobs.record(slot);
    JobRun& run = env_.jobs.run(slot);
    auto& files = trackFiles_[slot];
    for (int32_t i = 0; i < std::min(rec.trackCount, kMaxTracks); ++i) {
        const TrackRecord& t = rec.tracks[size_t(i)];
        if (t.sourceKind != kTrackFromCd) continue;
        const uint32_t serial = uint32_t(std::strtoul(t.sourceDisc.c_str(), nullptr, 10));
        int32_t drive = driveWithDisc(slot, serial);
        for (int asked = 0; drive < 0 && asked < 3; ++asked) {
            char text[16];
            std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
            const Answer a = env_.prompter.ask(
                formatMessage("シリアルナンバー:%n%n%1%nのディスクをドライブに挿入してください。CD作成で使用するトラックを変換します。", {text}),
                Buttons::OkCancel, MessageIcon::Information, Answer::Ok);
            if (a != Answer::Ok) return refuse(slot, {});
            drive = driveWithDisc(slot, serial);
        }
        if (drive < 0) return refuse(slot, kMsgMissingEntries);
        const std::string file = tempFile(slot, TempKind::AudioTrack, i + 1);
        env_.progress(slot).reset(formatMessage("トラック%1", {std::to_string(i + 1)}) + " 読み取り中", {255, 0, 255});
        int32_t r = env_.write.ripAudio(run.engineContext, env_.drives[size_t(drive)].engineDrive, t.sourceStart,
                                        t.lengthSectors, int32_t(rec.readSpeed), file);
        int32_t done = 0, total = 0;
        while (r == 78 || r == 80) {
            env_.clock.pause(200);
            r = env_.write.getStatus(run.engineContext, run.stopRequested != 0, done, total);
        }
        if (r != 1) {
            if (r == 81) return refuse(slot, {});
            return refuse(slot, formatMessage("Qoエンジンエラー%1が発生しました。", {std::to_string(r)}));
        }
        files[size_t(i)] = file;
    }
    return true;
}

bool JobRunner::checkAudio(int32_t slot) {
    JobRecord& rec = env_.jobs.record(slot);
    JobRun& run = env_.jobs.run(slot);
    if (rec.trackCount <= 0) return refuse(slot, kMsgEmptyJob);
    const Timeline timeline = audioTimeline(rec, fileExists);
    if (timeline.missing) return refuse(slot, kMsgMissingEntries);
    if (rec.action == 5 && hasLiveTrack(rec)) return refuse(slot, kMsgLiveNotVerified);
    const int32_t count = std::min(rec.trackCount, kMaxTracks);
    auto& files = trackFiles_[slot];
    files.assign(size_t(count), {});
    for (int32_t i = 0; i < count; ++i) files[size_t(i)] = rec.tracks[size_t(i)].source;

    if (!extractDiscTracks(slot)) return false;

    // A data track followed by audio gets its post-gap in a copy: the user's image stays as it is.
    const bool mixed = rec.tracks[0].sourceKind == kTrackIso && count > 1;
    if (mixed && rec.checkPostGap) {
        const std::string& image = rec.tracks[0].source;
        const int32_t block = audioTrackFlags(rec.tracks[0]) == 64 ? 2336 : 2048;
        const auto zero = hasZeroPostGap(image, block);
        if (!zero) return refuse(slot, formatMessage(kMsgPostGapWrite, {image}));
        if (!*zero) {
            const std::string copy = tempFile(slot, TempKind::AudioTrack, 1);
            if (!copyWithPostGap(image, block, copy)) {
                log(slot, 374, formatMessage(kMsgPostGapWrite, {copy}));
                return refuse(slot, formatMessage(kMsgPostGapWrite, {copy}));
            }
            files[0] = copy;
        }
    }

    // The recorder must take the CD-TEXT before anything is written; a text too long for the
    // lead-in is refused here rather than dropped or cut.
    const DriveRecord& first = env_.drives[size_t(rec.recorders[0])];
    if (first.cdTextAbility == 2) {
        if (auto text = cdTextForWriting(rec)) {
            const int32_t r = env_.write.setCdText(run.engineContext, first.engineDrive, text->titles,
                                                   text->performers, text->composers);
            if (r == -20) return refuse(slot, kMsgCdTextTooLong);
        }
    }
    for (int32_t i = 0; i < count; ++i)
        if (rec.tracks[size_t(i)].sourceKind == kTrackWma && run.runSpeed == int32_t(kMaxSpeed)) run.runSpeed = 1;
    run.jobSize = timeline.total;
    run.sourceTracks = 1;
    return true;
}

bool JobRunner::checkVideoCd(int32_t slot) {
    JobRecord& rec = env_.jobs.record(slot);
    JobRun& run = env_.jobs.run(slot);
    if (rec.trackCount <= 0) return refuse(slot, kMsgEmptyJob);
    const int32_t count = std::min(rec.trackCount, kMaxVideoTracks);
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        const TrackRecord& t = rec.tracks[size_t(i)];
        if (!fileExists(t.source)) return refuse(slot, kMsgMissingEntries);
        total += std::max(t.lengthSectors, 0);
    }
    const std::string folder = env_.settings.tempFolder.empty() ? systemTempFolder() : env_.settings.tempFolder;
    const int64_t neededKB = total * 2336 / 1024 + kTempReserveKB;
    std::error_code ec;
    const auto space = fs::space(folder, ec);
    if (ec || int64_t(space.available / 1024) < neededKB)
        return refuse(slot, formatMessage(kMsgTempFull, {folder, kbText(neededKB)}));
    const fs::path templ = programFolder() / "Vcd.dta";
    if (!fileExists(templ.string())) return refuse(slot, formatMessage(kMsgReinstall, {templ.string()}));

    std::string sources, targets = tempFile(slot, TempKind::VideoTrack, 1) + "\r\n";
    auto& files = trackFiles_[slot];
    files.assign(1, tempFile(slot, TempKind::VideoTrack, 1));
    for (int32_t i = 0; i < count; ++i) {
        sources += rec.tracks[size_t(i)].source + "\r\n";
        files.push_back(tempFile(slot, TempKind::VideoTrack, i + 2));
        targets += files.back() + "\r\n";
    }
    env_.progress(slot).reset("変換中...", {0, 0, 0});
    const int32_t r = PrepareVcdFiles(templ.c_str(), 0, sources.c_str(), targets.c_str());
    if (r == -98) return refuse(slot, "VideoCDで使用可能なトラックの最大数は32です。これ以上トラックを追加することはできません。");
    if (r == -97) return refuse(slot, kMsgTooLarge);
    if (r == -100) return refuse(slot, formatMessage(kMsgReinstall, {templ.string()}));
    if (r != 1) return refuse(slot, formatMessage(kMsgConvertError, {std::to_string(r)}));
    // The disc holds the data track and every prepared track behind its 150-block pregap.
    int64_t sectors = 0;
    for (const auto& f : files) sectors += int64_t(fs::file_size(f, ec) / 2336) + 150;
    run.jobSize = sectors;
    run.sourceTracks = 1;
    return true;
}

int32_t JobRunner::writeTrackList(int32_t slot, std::span<const int32_t> drives, int32_t buffers) {
    JobRecord& rec = env_.jobs.record(slot);
    JobRun& run = env_.jobs.run(slot);
    const DriveRecord& first = env_.drives[size_t(run.activeRecorders[0])];
    const auto& files = trackFiles_[slot];
    const bool video = rec.kind == int32_t(JobKind::VideoCd);
    // The track list is laid out on the disc the engine found in the first recorder.
    DiscFacts facts;
    int32_t r = env_.engine.getDiscInfo(run.engineContext, first.engineDrive, 0, facts);
    if (r >= 0) r = env_.write.beginTracks(run.engineContext, drives, run.runSpeed, run.opFlags, video ? "" : rec.upc);
    for (size_t i = 0; r >= 0 && i < files.size(); ++i) {
        if (video) {
            r = env_.write.addTrack(run.engineContext, files[i], 64, 150, "");
            continue;
        }
        const TrackRecord& t = rec.tracks[i];
        r = env_.write.addTrack(run.engineContext, files[i], audioTrackFlags(t), writtenPregap(rec, int32_t(i)), t.isrc);
    }
    if (r >= 0 && !video && first.cdTextAbility == 2) {
        const auto text = cdTextForWriting(rec).value_or(CdTextLists{});
        r = env_.write.setCdText(run.engineContext, first.engineDrive, text.titles, text.performers, text.composers);
    }
    if (r >= 0) r = env_.write.writeTracks(run.engineContext, buffers);
    return r;
}

}  // namespace vardo::app
