// The explorer on one drive: its context, the watch of the drive and the extractions.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "vardo/app/disc_explorer.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/recorder_speeds.h"
#include "vardo/app/run_support.h"
#include "vardo/base/format_message.h"

namespace vardo::app {
namespace {

// Engine status values that results are compared against.
constexpr int32_t kReady = 17, kMediumChanged = 82, kRunning = 80, kDone = 1, kStarted = 78;
constexpr int32_t kAppendable = 75;
// Sectors per read call; buffers hold this many blocks.
constexpr int32_t kReadChunk = 16;

std::string trackWord(int32_t number) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", number);
    return formatMessage("トラック%1", {b});
}

// Monotonic milliseconds, used for elapsed time and speeds; poll's now must come from the same
// clock.
int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Without a context binding ctx_ is -1, and a value of 0 or less keeps watch from doing anything.
// The drive is marked as in the explorer only when it was free.
DiscExplorer::DiscExplorer(const QoBindings& qo, DriveRecord& drive)
    : qo_(qo), drive_(drive), engine_(makeQoDriveEngine(qo)) {
    ctx_ = qo_.Qo_NewContext ? qo_.Qo_NewContext() : -1;
    if (drive_.usage == int32_t(DriveUsage::Free)) drive_.usage = int32_t(DriveUsage::InExplorer);
}

DiscExplorer::~DiscExplorer() {
    // Polling is what ends an operation and gives the drive back; up to 200 polls with 25 ms
    // sleeps wait about five seconds.
    if (working()) {
        requestStop();
        // The engine's operation ends at its next block once asked; wait for it a little.
        for (int i = 0; i < 200 && working(); ++i) {
            (void)poll(steadyMs());
            if (working()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    // The file thread uses ctx_ and the bindings, so it is joined before the context is freed.
    if (fileWorker_.joinable()) fileWorker_.join();
    if (ctx_ > 0 && qo_.Qo_FreeContext) qo_.Qo_FreeContext(ctx_);
    if (drive_.usage == int32_t(DriveUsage::InExplorer)) drive_.usage = int32_t(DriveUsage::Free);
}

void DiscExplorer::forget() {
    analysed_ = false;
    disc_ = {};
}

// Returns whether the view should be redrawn. A medium-changed answer is tested again for the real
// state; when not ready, the disc is replaced by "Not ready" and true is returned only if
// something was shown before or force is set.
bool DiscExplorer::watch(bool force, const ExplorerOptions& options) {
    if (working() || ctx_ <= 0) return false;
    int32_t r = engine_->testDrive(ctx_, drive_.engineDrive);
    const bool changed = r == kMediumChanged;
    if (changed) r = engine_->testDrive(ctx_, drive_.engineDrive);
    if (r != kReady) {
        const bool had = analysed_ || !disc_.description.text.empty();
        forget();
        disc_.description.text = "Not ready";
        return had || force;
    }
    // A disc already analysed is read again only when it changed or force is set.
    if (analysed_ && !changed && !force) return false;
    analyse(options);
    return true;
}

// analysed_ becomes true only at the very end, so every early return leaves the disc to be
// analysed again at the next watch.
void DiscExplorer::analyse(const ExplorerOptions& o) {
    disc_ = {};
    analysed_ = false;
    disc_.description = describeDisc(*engine_, ctx_, drive_, {false, o.sizesInSectors});
    if (disc_.description.result != 1) return;
    const DiscFacts facts = disc_.description.facts;
    if (o.showPregaps) {
        DiscFacts again;
        if (engine_->getDiscInfo(ctx_, drive_.engineDrive, 2, again) != 1) return;
    }
    const bool audioCd = facts.discKind >= 161 && facts.discKind <= 165;
    if (audioCd && o.showUpcIsrc && qo_.Qo_ReadCatalog) {
        char catalog[64] = {};
        if (qo_.Qo_ReadCatalog(ctx_, drive_.engineDrive, catalog) == 1) disc_.catalog = catalog;
    }
    for (int32_t i = 0; i < facts.trackCount; ++i) {
        ExplorerTrack t;
        t.number = i + 1;
        // One track that cannot be read, or has session 0 or less, discards the whole disc and
        // shows "Not ready".
        if (engine_->getTrackInfo(ctx_, i, t.facts) != 1 || t.facts.session <= 0) {
            disc_ = {};
            disc_.description.text = "Not ready";
            return;
        }
        if (t.facts.mode == 69) continue;  // the open disc's writable track
        if (t.facts.mode == 0 && o.showUpcIsrc && qo_.Qo_ReadISRC) {
            char isrc[64] = {};
            if (qo_.Qo_ReadISRC(ctx_, drive_.engineDrive, i, isrc) == 1) t.isrc = isrc;
        }
        disc_.tracks.push_back(std::move(t));
    }
    // The file trees last: a damaged one costs its own track only.
    for (size_t i = 0; i < disc_.tracks.size(); ++i) {
        ExplorerTrack& t = disc_.tracks[i];
        if (t.facts.mode != 1 && t.facts.mode != 2) continue;
        // A track that cannot be opened keeps an empty volume and shows no files.
        if (qo_.Qo_OpenTrack(ctx_, drive_.engineDrive, t.number - 1, INT32_MIN) != 1) continue;
        t.volume = readIsoVolume(blockReader(int(i)), t.facts.start, t.facts.length);
        qo_.Qo_CloseTrack(ctx_, drive_.engineDrive, t.number - 1, INT32_MIN);
    }
    disc_.lastSessionOpen = qo_.Qo_GetDiscState && qo_.Qo_GetDiscState(ctx_, drive_.engineDrive) == kAppendable;
    analysed_ = true;
}

// The reader copies the context, drive and track but holds the bindings by reference, so it must
// not outlive them. It fills out with 2048 user bytes per sector and fails when out is too small;
// 20 sectors take one read of 16 and one of 4.
UserBlockReader DiscExplorer::blockReader(int track) const {
    const ExplorerTrack& t = disc_.tracks.at(size_t(track));
    const int32_t engineTrack = t.number - 1;
    const bool mode2 = t.facts.mode == 2;
    const int32_t ctx = ctx_, drive = drive_.engineDrive;
    const QoBindings& qo = qo_;
    return [&qo, ctx, drive, engineTrack, mode2](int32_t lba, int32_t count, std::span<uint8_t> out) {
        if (count < 0 || out.size() < size_t(count) * 2048) return false;
        const size_t size = mode2 ? 2336 : 2048;
        std::vector<uint8_t> buf(size_t(kReadChunk) * size);
        for (int32_t done = 0; done < count;) {
            const int32_t n = std::min(kReadChunk, count - done);
            if (qo.Qo_ReadSectors(ctx, drive, engineTrack, lba + done, n, buf.data()) != 1) return false;
            // Form 1 user data follows the 8-byte subheader of a Mode 2 block.
            for (int32_t k = 0; k < n; ++k)
                std::memcpy(out.data() + size_t(done + k) * 2048, buf.data() + size_t(k) * size + (mode2 ? 8 : 0), 2048);
            done += n;
        }
        return true;
    };
}

// --- extractions ------------------------------------------------------------------------

namespace {

// Claim and tray lock while the explorer reads; given back in reverse order.
void takeDrive(const QoBindings& qo, int32_t ctx, int32_t drive) {
    qo.Qo_ClaimDrive(drive, 1);
    qo.Qo_LockTray(ctx, drive, 1);
}
void giveDrive(const QoBindings& qo, int32_t ctx, int32_t drive) {
    qo.Qo_LockTray(ctx, drive, 0);
    qo.Qo_ClaimDrive(drive, 0);
}

}  // namespace

int32_t DiscExplorer::startGlobalImage(const std::string& file, int32_t speed, bool rawReading, int32_t analysisFlags) {
    // -2 means another operation is running.
    if (working()) return -2;
    takeDrive(qo_, ctx_, drive_.engineDrive);
    const int32_t kind = disc_.description.facts.discKind;
    // For these disc kinds the disc is read again with the analysis flags; on failure the drive is
    // given back and that result returned.
    if (kind == 161 || kind == 162 || kind == 164) {
        DiscFacts again;
        if (const int32_t r = engine_->getDiscInfo(ctx_, drive_.engineDrive, analysisFlags, again); r != 1) {
            giveDrive(qo_, ctx_, drive_.engineDrive);
            return r;
        }
    }
    // The output is recorded so a failed image is deleted, and an empty track list tells poll this
    // is the global image.
    outputs_ = {file};
    tracks_.clear();
    return began(qo_.Qo_ReadDiscToImageEx(ctx_, drive_.engineDrive, file.c_str(), speed, rawReading ? 512 : 0),
                 ExplorerState::GlobalImage);
}

int32_t DiscExplorer::startTracks(std::vector<int> tracks, std::vector<std::string> files, int32_t speed, OutputKind kind,
                                  bool rawReading) {
    if (working()) return -2;
    // -3 for no tracks or a track count that differs from the file count.
    if (tracks.empty() || tracks.size() != files.size()) return -3;
    tracks_ = std::move(tracks);
    outputs_ = std::move(files);
    speed_ = speed;
    kind_ = kind;
    raw_ = rawReading;
    finishedSectors_ = 0;
    takeDrive(qo_, ctx_, drive_.engineDrive);
    return began(startTrack(0), ExplorerState::Track);
}

// Any result other than kStarted returns to Idle and gives the drive back; on a start the stop
// flag, timers and sector counts are reset.
int32_t DiscExplorer::began(int32_t result, ExplorerState state) {
    if (result != kStarted) {
        state_ = ExplorerState::Idle;
        giveDrive(qo_, ctx_, drive_.engineDrive);
        return result;
    }
    state_ = state;
    stopAsked_ = false;
    startedMs_ = lastMs_ = steadyMs();
    lastSectors_ = 0;
    return result;
}

int32_t DiscExplorer::startTrack(size_t position) {
    current_ = position;
    // tracks_ holds indexes into disc_.tracks, matched by position to outputs_.
    const ExplorerTrack& t = disc_.tracks.at(size_t(tracks_.at(position)));
    const char* file = outputs_.at(position).c_str();
    int32_t r;
    if (t.facts.mode == 0)
        r = qo_.Qo_RipAudio(ctx_, drive_.engineDrive, t.facts.start, t.facts.length, 0, 0, speed_, file, ripFlags(kind_, raw_));
    else
        r = qo_.Qo_ExtractTrack(ctx_, drive_.engineDrive, t.facts.start, t.facts.length, speed_, file, 0);
    state_ = r == kStarted ? ExplorerState::Track : ExplorerState::Idle;
    return r;
}

int32_t DiscExplorer::startFiles(int track, std::vector<size_t> entries, std::filesystem::path folder, bool overwrite) {
    if (working()) return -2;
    // -14 for a track index outside the disc.
    if (track < 0 || size_t(track) >= disc_.tracks.size()) return -14;
    if (fileWorker_.joinable()) fileWorker_.join();
    takeDrive(qo_, ctx_, drive_.engineDrive);
    fileProgress_ = std::make_unique<ExtractionProgress>();
    files_ = {};
    filesDone_ = false;
    outputs_.clear();
    // State and timers are set here rather than through began, because the thread start always
    // counts as started.
    state_ = ExplorerState::Files;
    stopAsked_ = false;
    startedMs_ = lastMs_ = steadyMs();
    lastSectors_ = 0;
    const int32_t engineTrack = disc_.tracks[size_t(track)].number - 1;
    // files_ and filesDone_ are written by the thread; poll reads files_ only after filesDone_ is
    // set and then joins the thread.
    fileWorker_ = std::thread([this, track, engineTrack, entries = std::move(entries), folder = std::move(folder), overwrite] {
        const IsoVolume& v = disc_.tracks[size_t(track)].volume;
        qo_.Qo_OpenTrack(ctx_, drive_.engineDrive, engineTrack, INT32_MIN);
        files_ = extractFiles(v, entries, folder, blockReader(track), overwrite, fileProgress_.get());
        qo_.Qo_CloseTrack(ctx_, drive_.engineDrive, engineTrack, INT32_MIN);
        filesDone_ = true;
    });
    return kStarted;
}

int32_t DiscExplorer::startCloseSession() {
    if (working()) return -2;
    takeDrive(qo_, ctx_, drive_.engineDrive);
    outputs_.clear();
    tracks_.clear();
    return began(qo_.Qo_CloseSession(ctx_, drive_.engineDrive, INT32_MIN, 8), ExplorerState::ClosingSession);
}

// Engine operations see the request through the argument poll passes to Qo_GetStatus; file
// extraction through the progress stop flag.
void DiscExplorer::requestStop() {
    stopAsked_ = true;
    if (fileProgress_) fileProgress_->stop = true;
}

WorkTick DiscExplorer::finish(bool ok, bool stopped, std::string message) {
    WorkTick t;
    t.running = false;
    t.succeeded = ok;
    t.endText = ok ? kMsgDone : stopped ? kMsgStopped : kMsgEndedWithError;
    t.message = std::move(message);
    // A failed or stopped image or track read deletes every output file; file extraction keeps
    // what it wrote.
    if (!ok && state_ != ExplorerState::Files)
        for (const auto& f : outputs_) {
            std::error_code ec;
            std::filesystem::remove(f, ec);
        }
    state_ = ExplorerState::Idle;
    giveDrive(qo_, ctx_, drive_.engineDrive);
    return t;
}

// Call repeatedly while working(); a tick with running false ends the operation, and the drive has
// then been given back.
WorkTick DiscExplorer::poll(int64_t now) {
    WorkTick tick;
    if (!working()) {
        tick.running = false;
        return tick;
    }
    if (state_ == ExplorerState::Files) {
        const int64_t done = fileProgress_->bytesDone, total = fileProgress_->bytesTotal;
        tick.percent = total > 0 ? int(done * 100 / total) : 0;
        // Progress text appears only after two seconds of running.
        if (now - startedMs_ >= 2000)
            tick.progressText = formatSizeKB(done / 1024) + " / " + formatSizeKB(total / 1024);
        if (!filesDone_) return tick;
        fileWorker_.join();
        std::string message;
        if (!files_.failures.empty()) {
            std::string list;
            for (const auto& [path, why] : files_.failures) list += path + " - " + why + "\n";
            message = formatMessage(kMsgFilesFailed, {list});
        }
        // Success needs no failed file and no abort; an abort is reported as stopped.
        return finish(files_.failures.empty() && !files_.aborted, files_.aborted, message);
    }
    int32_t done = 0, total = 0;
    const int32_t status = qo_.Qo_GetStatus(ctx_, stopAsked_ ? 1 : 0, &done, &total);
    const bool audio = !tracks_.empty() && disc_.tracks[size_t(tracks_[current_])].facts.mode == 0;
    // Sectors of finished tracks plus the current one, so multi-track progress runs across all
    // chosen tracks.
    const int64_t allDone = finishedSectors_ + done;
    if (status == kRunning) {
        if (state_ == ExplorerState::ClosingSession) {
            tick.progressText = "終了処理中 お待ちください...";
            return tick;
        }
        tick.percent = total > 0 ? int(int64_t(done) * 100 / total) : 0;
        if (now - startedMs_ >= 2000) {
            const std::string what = tracks_.empty() ? std::string("ｸﾞﾛｰﾊﾞﾙｲﾒｰｼﾞ")
                                                     : trackWord(disc_.tracks[size_t(tracks_[current_])].number);
            auto amount = [&](int64_t s) { return audio ? cdTimeText(s, false) : dataSizeText(s, false); };
            tick.progressText = amount(allDone) + " / " + amount(finishedSectors_ + total) + ": " + what;
        }
        // Average speed counts from the start; current speed counts from the previous poll, e.g.
        // 750 sectors over 1000 ms between polls give "10.0x".
        tick.speedText = formatMessage("平均速度: %1 / 現在の速度: %2",
                                       {readSpeedText(allDone, now - startedMs_), readSpeedText(allDone - lastSectors_, now - lastMs_)});
        lastSectors_ = allDone;
        lastMs_ = now;
        return tick;
    }
    const int32_t driveResult = qo_.Qo_GetDriveStatus(ctx_, drive_.engineDrive, nullptr, nullptr);
    // A done status with a negative drive result is a read error; -10 adds the drive's sense text.
    if (status == kDone && driveResult < 0) {
        std::string what = std::to_string(driveResult);
        if (driveResult == -10) {
            auto recorder = makeQoRecorderEngine(qo_);
            what = "(" + senseText(*recorder, ctx_, drive_.engineDrive, false) + ")";
        }
        return finish(false, false, formatMessage(kMsgReadError, {what}));
    }
    if (status == kDone) {
        // Finished tracks are added to the total and the next one is started; startTrack sets the
        // state back to Track, and a failed start ends with an error.
        if (state_ == ExplorerState::Track && current_ + 1 < tracks_.size()) {
            finishedSectors_ += disc_.tracks[size_t(tracks_[current_])].facts.length;
            state_ = ExplorerState::NextTrack;
            if (startTrack(current_ + 1) != kStarted) return finish(false, false, kMsgEndedWithError);
            return tick;
        }
        return finish(true, false, "");
    }
    // Any other status ends as stopped when a stop was asked, otherwise as an engine error showing
    // the status.
    if (stopAsked_) return finish(false, true, "");
    return finish(false, false, formatMessage(kMsgEngineError, {std::to_string(status)}));
}

int32_t DiscExplorer::readTest(int32_t sectors, int32_t speed, int64_t& ms) {
    ms = 0;
    int first = -1;
    for (size_t i = 0; i < disc_.tracks.size() && first < 0; ++i)
        if (disc_.tracks[i].facts.mode == 1 || disc_.tracks[i].facts.mode == 2) first = int(i);
    // Only a disc whose first track is a data track at least sectors long is tested; otherwise
    // -20.
    if (first != 0 || disc_.tracks[0].facts.length < sectors) return -20;
    const ExplorerTrack& t = disc_.tracks[0];
    // -10 when the track cannot be opened at the test speed.
    if (qo_.Qo_OpenTrack(ctx_, drive_.engineDrive, 0, speed) != 1) return -10;
    std::vector<uint8_t> buf(size_t(kReadChunk) * 2336);
    const int64_t start = steadyMs();
    int32_t r = 1;
    // Stops at the first read that does not return 1; ms covers the reads made, and that last read
    // result is returned.
    for (int32_t at = 0; at < sectors && r == 1; at += kReadChunk)
        r = qo_.Qo_ReadSectors(ctx_, drive_.engineDrive, 0, t.facts.start + at, std::min(kReadChunk, sectors - at), buf.data());
    ms = steadyMs() - start;
    qo_.Qo_CloseTrack(ctx_, drive_.engineDrive, 0, speed);
    return r;
}

}  // namespace vardo::app
