// The run-time half of a VideoCD: every MPEG (or RIFF CDXA) source becomes a track image of
// 2336-byte sectors, and the template becomes the data track that points at those tracks.
#pragma once
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qosub::vcd {

// Result codes beside those of the conversion: -(100 + k), -(200 + k), -(300 + k), -300.
inline constexpr int32_t kNoMemory = -99;
inline constexpr int32_t kBadTemplate = -100;   // missing, unreadable, short or damaged
inline constexpr int32_t kTooManyTracks = -98;  // more than 32 sources, or none
inline constexpr int32_t kTooLong = -97;        // the volume goes past what a CD addresses (99:59:74)
inline constexpr int32_t kTemplateNotWritten = -300;

// Paths of a list: one a line, each line ended by CR LF.
std::vector<std::string> splitList(std::string_view text);

// Converts `sources` into `targets` (first the patched template, then one per source).
// `now` dates the volume. 1, or the first error.
int32_t prepare(std::span<const uint8_t> templ, const std::vector<std::string>& sources,
                const std::vector<std::string>& targets, std::time_t now);

// The template's bytes with the tracks' addresses, sizes, dates and entries written in.
struct TrackPlace {
    uint32_t start = 0, sectors = 0;
    std::time_t modified = 0;
    bool pal = false;  // 288 lines: the player switches to 25 Hz for this track
};
void patchTemplate(std::vector<uint8_t>& templ, std::span<const TrackPlace> tracks, uint32_t volumeSectors,
                   std::time_t now);

}  // namespace qosub::vcd
