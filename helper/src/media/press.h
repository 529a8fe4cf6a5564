// Pressed and blank discs: a disc file and its sector file made from an ISO image, a cue
// sheet with its files, or a cdrdao .toc file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cd_text.h"
#include "medium.h"

namespace qohelper {

// Where a run of sectors comes from: a file region, or silence/zeros.
struct SectorSource {
    std::filesystem::path file;   // empty: zeros
    uint64_t offset = 0;          // bytes into the file
    uint32_t fileSectorSize = 2352;
    bool swapBytes = false;       // big-endian audio samples
    int32_t sectors = 0;
    // The last 96 bytes of each file sector are raw R-W sub-channel (six bits a byte).
    bool rawRw = false;
};

// One track as an importer sees it, before addresses are given out.
struct TrackPlan {
    TrackMode mode = TrackMode::Audio;
    SectorStorage storage = SectorStorage::Raw2352;
    uint8_t session = 1;
    bool copyPermitted = false, preEmphasis = false, fourChannel = false;
    std::string isrc;
    int32_t pregap = 0;                  // blocks of index 0
    std::vector<int32_t> indexOffsets;   // index 2.. as blocks after index 1
    std::vector<SectorSource> sources;   // pregap and body, in order
    bool keepsSubchannel = false;        // the track's R-W sub-channel is kept with its sectors
};

struct DiscPlan {
    MediumKind kind = MediumKind::CdRom;
    // A recordable disc whose last session stays open for another (or a DVD border).
    bool open = false;
    // DVD layers: 0 decides by size; 2 splits the tracks' blocks evenly between the layers.
    uint8_t layers = 0;
    bool oppositeTrackPath = false;
    std::string mcn;
    uint8_t discType = 0xFF;   // 0xFF: decide from the track modes
    CdTextBlock cdText;
    std::vector<TrackPlan> tracks;
};

// Lays out the plan, writes the sector file and the disc file. Nothing is left behind
// when it fails, nor when the plan asks for what the medium cannot be (an open pressed
// disc, layers on a CD, audio on a DVD).
std::optional<Medium> pressPlan(const DiscPlan& plan, const std::filesystem::path& discFile, std::string* error);

std::optional<DiscPlan> planFromIso(const std::filesystem::path& iso, std::string* error);
std::optional<DiscPlan> planFromCue(const std::filesystem::path& cue, std::string* error);
std::optional<DiscPlan> planFromToc(const std::filesystem::path& toc, std::string* error);
// The same from text in memory; `file` names the sheet and its folder holds the sources.
std::optional<DiscPlan> planFromCueText(std::string_view text, const std::filesystem::path& file, std::string* error);
std::optional<DiscPlan> planFromTocText(std::string_view text, const std::filesystem::path& file, std::string* error);
// By extension: .iso, .cue, .toc.
std::optional<DiscPlan> planFromSource(const std::filesystem::path& source, std::string* error);

// How a new DVD-RAM comes: formatted to its whole capacity, as the discs are sold, or bare
// (the disc FORMAT UNIT starts from). Other media have one form only.
enum class DvdRamForm { Formatted, Unformatted };

// A blank recordable disc file.
std::optional<Medium> newBlankDisc(MediumKind kind, const std::filesystem::path& discFile, std::string* error,
                                   DvdRamForm form = DvdRamForm::Formatted);

// A WAVE file's PCM data: offset and length, checked to be CD audio.
struct WaveData {
    uint64_t offset = 0;
    uint64_t length = 0;
};
std::optional<WaveData> findWaveData(const std::filesystem::path& wav, std::string* error);

}  // namespace qohelper
