// What a recorder holds between commands while a session is being written: the tracks of
// the open session (not yet in the TOC), the next address the drive accepts, and the cue
// sheet's plan in session-at-once.
#pragma once
#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disc_layout.h"

namespace qohelper {

struct CuePlan {
    // Data form of each track's main channel (cue sheet byte 3, low six bits).
    std::vector<uint8_t> forms;
    int32_t firstAddress = 0;     // where the host's writes begin (index 0 of track 1)
    int32_t leadout = 0;          // lead-out start
    bool leadInText = false;      // the host writes CD-TEXT packs into the lead-in
    std::string mcn;
    // Raw writing after the cue sheet (write type 3): bytes of sub-channel after each block's
    // 2352, and the lead-out blocks the host then writes itself. 0 otherwise.
    uint32_t rawSubBytes = 0;
    int32_t hostLeadoutBlocks = 0;
    // Where the host's writes end: the lead-out, or the end of the lead-out the host writes.
    int32_t end() const { return leadout + hostLeadoutBlocks; }
};

// Raw writing (write type 3): the host sends every block from the lead-in to the lead-out
// with its sub-channel, and the layout is what the Q sub-channel says.
struct RawPlan {
    uint32_t subBytes = 16;           // 16: P-Q; 96: P-W
    int32_t programStart = 0;         // first block kept (the session's first track)
    Track area;                       // the sectors as they arrive, split into tracks at the end
    struct Mark {
        int32_t lba;
        uint8_t track, index, control;
    };
    std::vector<Mark> marks;          // where the track or index of Q position frames changes
    std::string mcn;
    std::vector<std::pair<uint8_t, std::string>> isrcs;  // by track number
    int32_t leadout = INT32_MIN;      // the first lead-out block seen
};

struct RecordingState {
    std::vector<Track> tracks;        // the open session's tracks, in order
    bool trackOpen = false;           // the last track still grows (track-at-once)
    int32_t reservedEnd = 0;          // end of a track laid down by RESERVE TRACK (0: none)
    uint32_t hostBlockSize = 0;       // bytes per block the open track takes from the host
    int32_t next = 0;                 // the address the next WRITE must start at
    std::optional<CuePlan> cue;       // session-at-once after SEND CUE SHEET
    std::optional<RawPlan> raw;       // raw writing once the first block came
    std::vector<uint8_t> leadInPacks; // CD-TEXT packs gathered from lead-in writes
    bool testWrite = false;           // the session was started as a simulation
    uint64_t host = 0;                // the host that started it
    // When the drive will have written everything the host has sent so far.
    std::optional<std::chrono::steady_clock::time_point> drainsAt;

    bool active() const { return !tracks.empty() || cue.has_value() || raw.has_value(); }
};

}  // namespace qohelper
