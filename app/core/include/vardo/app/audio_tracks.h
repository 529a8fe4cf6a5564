// The rules of an audio job's track list shared by its editor and the runner: identifying a
// file, the timeline, the engine's flags of each track, the data track's block size and
// post-gap, and the CD-TEXT that may be written.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vardo/app/job_model.h"

namespace vardo::app {

// Track kinds of an audio job.
inline constexpr uint32_t kTrackIso = 11, kTrackWav = 21, kTrackMp3 = 31, kTrackWma = 41, kTrackFromCd = 91;

// GetAudioFileInfo of the audio library: (path, kind, valid, channels, rate, sectors).
using AudioFileInfoFn = std::function<int32_t(const char*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*)>;

struct AudioIdentity {
    uint32_t kind = 0;  // 21, 31, 41; 0 when the file is not usable
    std::string text;   // the list's type text
    int32_t sectors = 0;
};
// WAV of CD audio, MP3 of 44100 Hz stereo, or WMA, by the audio library's probe.
AudioIdentity identifyAudioFile(const std::string& path, const AudioFileInfoFn& info);
// ".iso" in any case.
bool isIsoPath(std::string_view path);
// The list's type text of a track kind.
std::string_view trackKindText(uint32_t kind);

// Pregap, start and length of each track on the disc, and the total T.
struct TimelineRow {
    int32_t pregap = 0, start = 0, length = 0;
    bool missing = false;
};
struct Timeline {
    std::vector<TimelineRow> rows;
    int64_t total = 0;
    bool missing = false;
};
// `exists` tells whether a source file is there (tracks of a disc need no file); an ISO
// track's length is read again from its file.
Timeline audioTimeline(const JobRecord& job, const std::function<bool(const std::string&)>& exists);
// The pregap a track is written with: 150 for the first, after a data track and in
// track-at-once (methods 1 and 2), else its own.
int32_t writtenPregap(const JobRecord& job, int32_t index);

// The block size of a data track image by where its volume descriptor "CD001" lies: 2048,
// 2336 (Mode 2 with sub-headers), or 0 when neither holds one.
int32_t dataTrackBlock(const std::filesystem::path& image);
// The engine's source flags of a track: data Mode 1 8 or Mode 2 64, WAV 1, MP3 2, WMA 4, a
// track taken from a disc 1 (written from its extracted copy), live input 0x100.
int32_t audioTrackFlags(const TrackRecord& track);
// Live wave input: a source named "*.tpo". Such a list cannot be read back for a verify.
bool isLiveTrack(const TrackRecord& track);
bool hasLiveTrack(const JobRecord& job);

// The post-gap of a data track followed by audio: true when the image's last 150 blocks are
// already zero; nullopt when the image cannot be read.
std::optional<bool> hasZeroPostGap(const std::filesystem::path& image, int32_t block);
// Copies the image to `target` with 150 zero blocks after it; the user's file is left alone.
bool copyWithPostGap(const std::filesystem::path& image, int32_t block, const std::filesystem::path& target);

// CD-TEXT blocks: title CR LF performer CR LF composer CR LF.
struct CdTextFields {
    std::string title, performer, composer;
};
CdTextFields splitCdText(std::string_view block);
std::string joinCdText(const CdTextFields& fields);
// Six characters or fewer (three empty lines) count as empty.
bool cdTextEmpty(std::string_view block);
// The three lists handed to the engine: disc first, then every track, each line CR LF.
struct CdTextLists {
    std::string titles, performers, composers;
};
enum class CdTextState { None, Incomplete, Complete };
// None when no block is filled; Incomplete when the disc's title or performer or a track's
// title is missing (then nothing is written).
CdTextState cdTextState(const JobRecord& job);
std::optional<CdTextLists> cdTextForWriting(const JobRecord& job);

// "m:ss", with ".ff (#000000)" when sector counts are shown.
std::string cdTimeText(int64_t sectors, bool showSectors);

}  // namespace vardo::app
