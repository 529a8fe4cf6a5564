// Sources of the tracks that the program lays out itself and of a disc copied on the fly:
// audio files decoded by the audio library, data files, and blocks read from a disc in
// another drive.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "disc/command_port.h"
#include "disc/disc_description.h"
#include "frame/context.h"
#include "read/track_reader.h"
#include "record/recorder.h"

namespace qo::record {

// Source flags of a track list entry.
namespace track_source {
inline constexpr int32_t audioMask = 0x1 | 0x2 | 0x4 | 0x80 | 0x100;
inline constexpr int32_t liveAudio = 0x100;
inline constexpr int32_t mode1File = 0x8, mode2File = 0x40, discRange = 0x200;
}  // namespace track_source

// One audio file open in the audio library (its functions 2000, 2080, 2020, 2030).
class AudioFile {
public:
    AudioFile() = default;
    ~AudioFile() { close(); }
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;
    // The library's kind of the file (3 MP3, 4 WAV, 5 WMA; 2 not playable) and its length in
    // sectors; a negative library result, or -28 without the library.
    static int32_t identify(const std::string& path, int32_t& sectors);
    // `kind`: the decoder the track's source flags select. 1, or the library's failure.
    int32_t open(int32_t kind, const std::string& path);
    // Exactly `sectors` sectors; silence once the file has ended.
    int32_t read(std::span<uint8_t> out, int32_t sectors);
    void close();

private:
    int32_t handle_ = 0;
    bool open_ = false;
    bool ended_ = false;
};

// Blocks of a disc in a drive, track by track as the disc's description lays them out. The
// last two blocks of a track (a track-at-once run-out) read one at a time and become zeros
// when unreadable; other unreadable audio becomes zeros when `zerosForBadAudio`. A track read
// to its end is closed again (block size and speed as they were).
class DiscReader {
public:
    DiscReader(std::unique_ptr<CommandPort> port, DriveTraits drive, DiscDescription disc, bool zerosForBadAudio)
        : port_(std::move(port)), drive_(std::move(drive)), disc_(std::move(disc)), zeros_(zerosForBadAudio),
          reader_(*port_, drive_, disc_) {}
    // Positions at the first block of entry `index`; 1 or the drive's failure.
    int32_t openTrack(int index);
    int32_t read(std::span<uint8_t> out, int32_t sectors);
    const DiscDescription& disc() const { return disc_; }

private:
    int32_t readTail(std::span<uint8_t> out, int32_t sectors, size_t size);
    std::unique_ptr<CommandPort> port_;
    DriveTraits drive_;
    DiscDescription disc_;
    bool zeros_;
    TrackReader reader_;
    int track_ = -1;
    int32_t next_ = 0;
    bool closed_ = false;
};

// A source disc copied on the fly: each layout entry is the same entry of the source disc.
class DiscCopySource final : public SectorSource {
public:
    explicit DiscCopySource(std::unique_ptr<DiscReader> reader) : reader_(std::move(reader)) {}
    int32_t openTrack(const LayoutTrack& track) override { return reader_->openTrack(track.entry); }
    int32_t read(std::span<uint8_t> out, int32_t sectors) override { return reader_->read(out, sectors); }

private:
    std::unique_ptr<DiscReader> reader_;
};

// One entry of a track list as the program added it.
struct TrackSpec {
    int32_t entry = 0;
    int32_t flags = 0;
    std::string source;  // a file name, or "drive,first,last," for a disc range
};

// "%d,%d,%d," (drive, first block, last block); false for anything else.
bool parseDiscRange(const std::string& text, int32_t& drive, int32_t& first, int32_t& last);

// The mode and length of a disc range added to `ctx`'s track list. The drive must read CD and
// not be one of the recorders, and the range must lie on the disc it holds, in tracks of one
// mode (audio tracks only may be crossed). 1; -20 for a bad text or a range that is not on the
// disc; -6 for a drive that cannot be read from; or the failure of the disc's analysis.
int32_t measureDiscRange(const std::string& text, OperationContext& ctx, int32_t& mode, int32_t& length);

// Opens the reader of a disc range on another drive, its blocks read as tracks of `mode`;
// null when the drive cannot take part.
using RangeOpener =
    std::function<std::unique_ptr<DiscReader>(int32_t drive, int32_t first, int32_t last, int32_t mode)>;

// The readers of the disc ranges of `ctx`'s track list; unreadable audio becomes zeros when
// `zerosForBadAudio`.
RangeOpener discRangeOpener(OperationContext& ctx, bool zerosForBadAudio);

class TrackListSource final : public SectorSource {
public:
    TrackListSource(std::vector<TrackSpec> specs, RangeOpener openRange)
        : specs_(std::move(specs)), openRange_(std::move(openRange)) {}
    int32_t openTrack(const LayoutTrack& track) override;
    int32_t read(std::span<uint8_t> out, int32_t sectors) override;

private:
    std::vector<TrackSpec> specs_;
    RangeOpener openRange_;
    AudioFile audio_;
    std::unique_ptr<SectorSource> file_;
    std::unique_ptr<DiscReader> range_;
    enum class Kind { none, audio, file, range } kind_ = Kind::none;
};

}  // namespace qo::record
