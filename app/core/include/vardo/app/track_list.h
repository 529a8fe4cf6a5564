// The editing of an audio or VideoCD job's track list, free of windows: adding with the
// source checks and their questions, moving, deleting, and the values of the pregap, ISRC,
// UPC and CD-TEXT dialogs.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vardo/app/audio_tracks.h"
#include "vardo/app/job_model.h"

namespace vardo::app {

class DriveEngine;
class Prompter;

inline constexpr int32_t kMaxVideoCdTracks = 32;
// "書き込み方式:" of a CD: index + 1 is cdWriteMethod.
inline constexpr std::string_view kCdWriteMethodTexts[] = {"トラックアットワンス(追記不可)", "トラックアットワンス(追記可)",
                                                          "ディスクアットワンス", "セッションアットワンス"};
inline constexpr std::string_view kMsgMixedMode =
    "Mixed Mode CDでは最初のトラックにISOイメージを配置する必要があります。また、ISOトラックを複数配置することは出来ません。";

// A track of an audio CD in a drive, as the track picker offers it.
struct DiscTrack {
    int32_t number = 0, start = 0, length = 0;
    int32_t discSerial = 0;
};
// "トラック%1のディスクシリアル:%2" (the serial as two four-digit hexadecimal groups).
std::string discTrackSource(int32_t number, int32_t serial);
// The audio tracks of the disc in a drive (the engine's index), read on a context of their
// own: 1, or the engine's result when the disc cannot be analysed.
int32_t audioTracksOnDisc(DriveEngine& engine, int32_t engineDrive, std::vector<DiscTrack>& tracks);

// What an add needs from outside: the audio probe and the MPEG analysis.
struct TrackProbes {
    AudioFileInfoFn audioInfo;
    // AnalyzeMpeg: 1 conforming (with sectors and seconds), else not.
    std::function<int32_t(const std::string& path, int32_t& sectors, float& seconds)> analyzeMpeg;
};

// AddTracks of the audio editor: inserts at `position` (0-based; the end when past it) the
// usable paths, asking as the editor does. Returns how many were added.
int32_t addAudioTracks(JobRecord& job, int32_t position, std::span<const std::string> paths, const TrackProbes& probes,
                       Prompter& prompter);
// Tracks of a disc picked in a drive (kind 91).
int32_t addDiscTracks(JobRecord& job, int32_t position, std::span<const DiscTrack> tracks, Prompter& prompter);
// AddTracks of the VideoCD editor.
int32_t addVideoTracks(JobRecord& job, int32_t position, std::span<const std::string> paths, const TrackProbes& probes,
                       Prompter& prompter);

// Up and Down: false (with the mixed-mode message for audio jobs) when the move is refused.
bool moveTrack(JobRecord& job, int32_t index, int32_t by, Prompter* prompter);
// Removes the tracks at `indexes` (0-based, any order).
void deleteTracks(JobRecord& job, std::vector<int32_t> indexes);

// Dialog values. nullopt when the text is not acceptable.
std::optional<int32_t> parsePregap(std::string_view text);          // 0 to 4500
std::optional<std::string> normalizeIsrc(std::string_view text);   // "" or 12 characters
bool validUpc(std::string_view text);                               // "" or 13 digits
// The pregap and ISRC dialog's OK on the selected tracks; the messages about the fixed
// pregaps of track 1 and of the track after a data track go to `prompter`.
void applyPregapAndIsrc(JobRecord& job, std::span<const int32_t> selected, int32_t pregap, const std::string& isrc,
                        Prompter& prompter);
// The file name of a source without folder and extension, as a CD-TEXT title.
std::string titleFromSource(std::string_view source);

}  // namespace vardo::app
