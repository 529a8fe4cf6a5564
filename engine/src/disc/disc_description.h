// What an analysis (or a global image) tells about a disc: the value that an operation
// context keeps and that reading, copying and writing start from.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qo {

inline constexpr int kMaxTrackEntries = 101;
inline constexpr int32_t kDefaultFirstPregap = 150;

namespace medium {
inline constexpr int32_t cdRom = 4, cdR = 5, cdRw = 6, dvdRom = 7, dvdR = 8, dvdRw = 9;
inline constexpr int32_t dvdRomParallel = 29, dvdRomOpposite = 30, dvdOnTypeBits = 77, dvdOfClass3500 = 79;
inline constexpr int32_t ddcdR = 88, ddcdRw = 89, ddcdRom = 90;
}  // namespace medium

namespace disc_state {
inline constexpr int32_t blank = 73, closed = 74, appendable = 75, formatted = 76;
}

namespace disc_kind {
inline constexpr int32_t audioClosed = 161, audioSecondSessionOpen = 162, cdExtra = 164, audioTaoOpen = 165;
inline constexpr int32_t mixedDao = 177, mixedTao = 178, portfolioPhotoCd = 179, videoCd = 180, consoleGame = 182;
inline constexpr int32_t blank = 187, other = 205;
inline constexpr int32_t mode1Dao = 209, photoCd = 210, mode1MultiClosed = 211, mode2MultiClosed = 212, mode2Dao = 213;
inline constexpr int32_t packetWritten = 215, mode1MultiOpen = 216, mode2MultiOpen = 217;
inline constexpr int32_t dvdClosedRecordable = 241, dvdClosed = 243, dvdAppendable = 248;
}  // namespace disc_kind

namespace track_mode {
inline constexpr int32_t audio = 0, mode1 = 1, mode2 = 2, cdi = 3, blank = 69;
}

// Bytes per sector as tracks of each mode are read and stored; 0 for modes without sectors.
int32_t sectorSizeOf(int32_t mode);

struct TrackEntry {
    int32_t state = 0;  // 0 normal, 2 alternating copy bit, 3 pending in a write layout
    int32_t session = 0;
    int32_t start = 0;
    int32_t length = 0;
    int32_t mode = 0;
    int32_t copyPermitted = 0;
    int32_t preEmphasis = 0;
    std::array<char, 13> isrc{};
    int32_t flags = 0;  // source flags of a track in a write layout
    bool present = false;

    bool blank() const { return mode == track_mode::blank; }
    bool data() const { return mode != track_mode::audio && mode != track_mode::blank; }
    int32_t end() const { return start + length; }
};

struct DiscDescription {
    int32_t discKind = 0;
    int32_t medium = 0;
    int32_t discState = 0;
    int32_t erasable = 0;
    int32_t trackAtOnce = 0;
    int32_t usedSectors = 0;
    int32_t freeSectors = 0;
    int32_t nextWritable = 0;
    int32_t trackCount = 0;
    int32_t discId = 0;
    int32_t reserved = 0;
    int32_t leadInStart = 0;  // ATIP lead-in start, packed M<<16|S<<8|F, for a blank CD-R/RW
    int32_t leadInLength = 0;
    std::array<TrackEntry, kMaxTrackEntries> tracks{};
    std::array<char, 14> catalog{};
    std::array<int32_t, kMaxTrackEntries> pregaps{kDefaultFirstPregap};
    std::vector<uint8_t> cdText;  // READ TOC format 5 form, header included; empty when none

    // The state at the start of every analysis: no tracks, entry 0 of the pregaps 150.
    void clear() { *this = DiscDescription{}; }
    int32_t highestSession() const;
    // Sum of the lengths of the entries that hold sectors.
    int64_t storedSectors() const;
    // True when some pregap differs from the default (entry 0 = +-150, others 0).
    bool pregapsDiffer() const;
};

}  // namespace qo
