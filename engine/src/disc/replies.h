// Pure readers of the drive's answers to the disc analysis commands. Each checks the reply's
// length (what the header claims and what was transferred) before it reads a field.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc/disc_description.h"

namespace qo {

struct DiscInformation {
    int status = 0;  // 0 blank, 1 appendable, 2 complete
    bool erasable = false;
    int firstTrack = 0;
    int sessions = 0;
    int firstTrackLastSession = 0;
    int lastTrack = 0;
    bool unrestrictedUse = false;
    int leadInMinutes = 0, leadInSeconds = 0, leadInFrames = 0;
};
// -13 for a reply that is empty, too short, or names tracks or sessions outside 1-99.
int32_t parseDiscInformation(std::span<const uint8_t> reply, DiscInformation& out);

struct TrackInformation {
    int session = 0;
    int trackMode = 0;  // control nibble
    bool blank = false;
    bool packet = false;
    int dataMode = 0;
    bool nextWritableValid = false;
    int32_t start = 0;
    int32_t nextWritable = 0;
    int32_t freeBlocks = 0;
    int32_t size = 0;  // 0 when the reply stops before the size field
    bool data() const { return (trackMode & 0x04) != 0; }
};
// False when the reply is shorter than the fixed part before the size field.
bool parseTrackInformation(std::span<const uint8_t> reply, TrackInformation& out);

struct TocEntry {
    int track = 0;
    int control = 0;
    int32_t lba = 0;
};
struct Toc {
    int firstTrack = 0;
    int lastTrack = 0;
    std::vector<TocEntry> entries;  // tracks in order
    int32_t leadOut = 0;
    bool hasLeadOut = false;
};
// READ TOC format 0 in LBA form. -13 for an empty reply or track numbers outside 1-99.
int32_t parseToc(std::span<const uint8_t> reply, Toc& out);

// READ TOC format 1: the first track of the last session; 0 when the reply is too short.
int parseFirstTrackOfLastSession(std::span<const uint8_t> reply);

// The full TOC (format 2, MSF) walked into a disc description: sessions, tracks, lengths,
// pregaps, lead-outs. `format0LeadOut` decides whether the times are BCD.
struct FullTocResult {
    int32_t code = 1;               // 1, -13 impossible TOC, -20 track shorter than 150 blocks
    bool furtherSession = false;     // the last B0 announces another session
    int32_t nextSessionStart = 0;    // the B0 M:S:F address, as a block address
    int highestSession = 0;
    bool any = false;                // the reply held descriptors
};
FullTocResult applyFullToc(std::span<const uint8_t> reply, int32_t format0LeadOut, DiscDescription& d);

// The M field of the full TOC's POINT 0xF0 descriptor, which a double-density disc carries
// to name its medium; nothing without one.
std::optional<uint8_t> pointF0Minutes(std::span<const uint8_t> reply);

// GET CONFIGURATION from feature 0: the profile marked current in the profile list.
std::optional<uint16_t> currentProfile(std::span<const uint8_t> reply);

// READ DVD STRUCTURE format 0 (physical format): layer layout and data area.
struct DvdPhysical {
    int layers = 1;
    bool oppositePath = false;
    int32_t start = 0;
    int32_t end = 0;
    int32_t endLayer0 = 0;
};
std::optional<DvdPhysical> parseDvdPhysical(std::span<const uint8_t> reply);

// READ SUB-CHANNEL format 2 and 3: the catalog number (13 digits) and ISRC (12 characters),
// or an empty text when the valid bit is clear or the reply is too short.
std::string parseCatalog(std::span<const uint8_t> reply);
std::string parseIsrc(std::span<const uint8_t> reply);

// Block address from minutes, seconds and frames (150 blocks before address 0).
inline int32_t msfToLba(int m, int s, int f) { return (m * 60 + s) * 75 + f - 150; }
// Minutes << 16 | seconds << 8 | frames of a block count.
int32_t packedMsf(int32_t blocks);

}  // namespace qo
