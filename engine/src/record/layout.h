// What one pass writes: the tracks of one session in order, and how.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qo::record {

namespace op_flag {
inline constexpr int32_t test = 0x1, keepOpen = 0x4, closeSession = 0x8, trackAtOnce = 0x10, discAtOnce = 0x20,
                         leaveDiscOpen = 0x40, verify = 0x80, copyBit = 0x800, underrunProtection = 0x2000,
                         mode2Image = 0x10000, rawImage = 0x20000, sourceGlobalImage = 0x8000000,
                         sourcePlainImage = 0x20000000, sourceTrackList = 0x40000000;
inline constexpr uint32_t sourceMastering = 0x80000000u;
}  // namespace op_flag

struct LayoutTrack {
    int32_t entry = 0;   // index in the context's track table
    int32_t number = 1;  // track number on the disc
    int32_t mode = 1;    // 0 audio, 1 Mode 1, 2 Mode 2
    int32_t sectorSize = 2048;
    int32_t start = 0;
    int32_t length = 0;
    int32_t pregap = 0;
    int32_t sourceFlags = 0;
    // Blocks at the end of the previous track that are this track's index 0 (a pregap
    // measured on a source disc): marked in the cue sheet, never written by the host.
    int32_t pregapInPrevious = 0;
    std::string isrc = {};  // 12 characters, or empty
    bool preEmphasis = false;
    bool copyPermitted = false;
    // The drive makes the Mode 2 sub-headers (a DDCD is written as user data alone): a verify
    // compares the user data only.
    bool subHeadersByDrive = false;
};

struct Layout {
    std::vector<LayoutTrack> tracks;
    int32_t flags = 0;
    bool trackAtOnce() const { return (flags & op_flag::discAtOnce) == 0; }
    bool test() const { return (flags & op_flag::test) != 0; }
    bool verify() const { return (flags & op_flag::verify) != 0; }
    // A further session may follow unless the caller asked for the session to be closed.
    bool nextSessionAllowed = false;
    // The recorders write a double-density disc (always track-at-once).
    bool ddcd = false;
    std::string catalog;  // 13 digits, or empty
    // CD-TEXT for the lead-in in READ TOC format 5 form (4-byte header, then packs); empty
    // when the disc gets none.
    std::vector<uint8_t> cdText;
};

}  // namespace qo::record
