// What a VideoCD needs to know of an MPEG-1 file before it becomes a track: its clock
// references, its sequence header and how many 2336-byte sectors its track takes.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qosub::vcd {

inline constexpr size_t kBlock = 2336;        // Mode 2 user data: subheader, data, EDC
inline constexpr size_t kChunk = 2324;        // MPEG bytes in one Form 2 sector
inline constexpr size_t kRawSector = 2352;    // a raw sector of a RIFF CDXA file
inline constexpr size_t kCdxaHeader = 44;     // the RIFF header before the raw sectors
inline constexpr int32_t kMargins = 30 + 55;  // empty sectors before and after the stream

struct SequenceHeader {
    int32_t width = 0, height = 0, aspect = 0, frameRate = 0;
    int64_t bitRate = 0;  // bit/s
};

struct AudioHeader {
    int32_t sampleRate = 0, channels = 0;
};

struct MpegFacts {
    bool conforming = false;
    SequenceHeader header;
    double seconds = -1;
    int32_t trackSectors = 0;
};

// "RIFF" ... "CDXA": the data after the 44-byte header are raw 2352-byte sectors.
bool isRiffCdxa(std::span<const uint8_t> head);
// 00 00 01 BA followed by the marker of an MPEG-1 pack (high nibble 2 or 3).
bool isPackHeader(std::span<const uint8_t> bytes, size_t at);
// The lower 32 bits of the system clock reference of the pack header at `at`.
uint32_t packClock(std::span<const uint8_t> bytes, size_t at);
// The first pack header's clock reference in `bytes`, if any.
std::optional<uint32_t> firstPackClock(std::span<const uint8_t> bytes);
// The fields after the first 00 00 01 B3 in `bytes` (the 8 bytes after it must be there).
std::optional<SequenceHeader> firstSequenceHeader(std::span<const uint8_t> bytes);
// 352 wide, 240 lines at 29.97 or 23.976 Hz or 288 at 25 Hz, below 1152400 bit/s.
bool conformsToVideoCd(const SequenceHeader& h);
// The first MPEG-1 audio frame header inside an audio packet (00 00 01 C0).
std::optional<AudioHeader> firstAudioHeader(std::span<const uint8_t> bytes);
// 44100 Hz stereo.
bool conformsToVideoCd(const AudioHeader& a);
// Track length in sectors of a file of `size` bytes, margins included.
int64_t trackSectorsOf(uint64_t size, bool riffCdxa);

// The whole analysis of one file; nullopt when it cannot be opened.
std::optional<MpegFacts> analyzeMpegFile(const std::string& path);

}  // namespace qosub::vcd
