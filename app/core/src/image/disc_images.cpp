/*
 * Reads an optical disc into image files through a DiscReadEngine, either as one global image or
 * as one file per track. DiscImageReader is driven from outside: startGlobal or startTracks begins
 * the first read, then tick polls the engine and, for track reads, starts each next track until
 * all are read. Progress is kept in done_ and total_. Every file started is listed in files_, so
 * that end can delete them on any outcome but success. The destructor stops a read that is still
 * running.
 */
#include "vardo/app/disc_images.h"

#include <cstdio>
#include <filesystem>

#include "vardo/app/disc_explorer.h"
#include "vardo/app/qo_bindings.h"

namespace vardo::app {

namespace {

// Status codes returned by the engine calls; kNotSupported is also what QoDiscReadEngine returns
// itself when a binding is absent.
constexpr int32_t kRunning = 80, kDone = 1, kStopped = 81, kStarted = 78, kNotSupported = -28;
// The last two blocks of a track-at-once track may be unreadable; they come as zeros.
constexpr int32_t kRunOutZeros = 10001;

// Forwards each call to the matching bound function; it keeps only a reference, so the bindings
// must outlive the engine.
class QoDiscReadEngine final : public DiscReadEngine {
public:
    explicit QoDiscReadEngine(const QoBindings& qo) : qo_(qo) {}
    int32_t getStatus(int32_t ctx, bool stop, int32_t& done, int32_t& total) override {
        return qo_.Qo_GetStatus ? qo_.Qo_GetStatus(ctx, stop ? 1 : 0, &done, &total) : kNotSupported;
    }
    int32_t getDriveStatus(int32_t ctx, int32_t drive) override {
        return qo_.Qo_GetDriveStatus ? qo_.Qo_GetDriveStatus(ctx, drive, nullptr, nullptr) : kNotSupported;
    }
    int32_t readDiscToImage(int32_t ctx, int32_t drive, const std::string& file, int32_t option, int32_t flags) override {
        return qo_.Qo_ReadDiscToImageEx ? qo_.Qo_ReadDiscToImageEx(ctx, drive, file.c_str(), option, flags)
                                        : kNotSupported;
    }
    int32_t extractTrack(int32_t ctx, int32_t drive, int32_t start, int32_t count, int32_t option,
                         const std::string& file, int32_t flags) override {
        return qo_.Qo_ExtractTrack ? qo_.Qo_ExtractTrack(ctx, drive, start, count, option, file.c_str(), flags)
                                   : kNotSupported;
    }

private:
    const QoBindings& qo_;
};

}  // namespace

std::unique_ptr<DiscReadEngine> makeQoDiscReadEngine(const QoBindings& qo) {
    return std::make_unique<QoDiscReadEngine>(qo);
}

// Mode 0 gives 2352-byte sectors, mode 2 gives 2336, and any other mode 2048.
int32_t sectorSizeOfMode(int32_t mode) { return mode == 0 ? 2352 : mode == 2 ? 2336 : 2048; }

DiscImageReader::DiscImageReader(DiscReadEngine& engine, int32_t ctx, int32_t drive, int32_t readOption, int32_t flags)
    : engine_(engine), ctx_(ctx), drive_(drive), readOption_(readOption), flags_(flags) {}

DiscImageReader::~DiscImageReader() {
    // A read still running is asked to stop and polled until tick returns false, so end settles
    // the state and its files before the reader goes.
    if (state_ != DiscReadState::Running) return;
    stopRequested_ = true;
    while (tick()) {
    }
}

bool DiscImageReader::startGlobal(const std::string& file) {
    if (state_ != DiscReadState::Ready) return false;
    files_ = {globalImageName(file)};
    state_ = DiscReadState::Running;
    const int32_t r = engine_.readDiscToImage(ctx_, drive_, files_[0], readOption_, flags_);
    if (r != kStarted) {
        files_.clear();  // nothing was made
        end(DiscReadState::Failed, r);
        return false;
    }
    return true;
}

bool DiscImageReader::startTracks(const std::string& file, std::vector<DiscTrack> tracks) {
    if (state_ != DiscReadState::Ready || tracks.empty()) return false;
    tracks_ = std::move(tracks);
    // Without an extension the name gets one from the first track's mode: "disc" with mode 0
    // becomes "disc.img", otherwise "disc.iso".
    base_ = hasExtension(file) ? file : file + (tracks_[0].mode == 0 ? ".img" : ".iso");
    for (const auto& t : tracks_) total_ += t.length;
    state_ = DiscReadState::Running;
    return startTrack();
}

bool DiscImageReader::startTrack() {
    // next_ moves past the track here, so tick later finds the track just read at next_ - 1. A
    // lone track keeps the base name; with more tracks each gets a numbered name.
    const DiscTrack& t = tracks_[next_++];
    const std::string file = tracks_.size() == 1 ? base_ : numberedName(base_, t.number);
    const int32_t r = engine_.extractTrack(ctx_, drive_, t.start, t.length, readOption_, file, flags_);
    if (r != kStarted) {
        end(DiscReadState::Failed, r);
        return false;
    }
    files_.push_back(file);
    return true;
}

bool DiscImageReader::tick() {
    if (state_ != DiscReadState::Running) return false;
    int32_t done = 0, total = 0;
    const int32_t status = engine_.getStatus(ctx_, stopRequested_, done, total);
    // The engine counts within the current track only, and finished_ adds the lengths of tracks
    // already read: with tracks of 1000 and 500 blocks and 200 done in the second, done_ is 1200
    // of total_ 1500.
    done_ = finished_ + done;
    if (tracks_.empty()) total_ = total;
    if (status == kRunning) return true;
    if (status == kStopped) {
        end(DiscReadState::Stopped, 0);
        return false;
    }
    const int32_t drive = engine_.getDriveStatus(ctx_, drive_);
    // A drive report of kRunOutZeros is let through, as the note at its constant says; any other
    // negative drive status fails the read.
    if (status != kDone || (drive < 0 && drive != kRunOutZeros)) {
        end(DiscReadState::Failed, status != kDone ? status : drive);
        return false;
    }
    if (!tracks_.empty() && next_ < tracks_.size()) {
        finished_ += tracks_[next_ - 1].length;
        // A stop asked for during a track takes effect between tracks, instead of starting the
        // next one.
        if (stopRequested_) {
            end(DiscReadState::Stopped, 0);
            return false;
        }
        return startTrack();
    }
    done_ = total_;
    end(DiscReadState::Succeeded, 0);
    return false;
}

void DiscImageReader::end(DiscReadState state, int32_t error) {
    state_ = state;
    error_ = error;
    // Only a successful read keeps its files; removal errors are ignored through the error code.
    if (state == DiscReadState::Succeeded) return;
    std::error_code ec;
    for (const auto& f : files_) std::filesystem::remove(f, ec);
    files_.clear();
}

}  // namespace vardo::app
