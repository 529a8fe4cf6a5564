// The disc model shared by the devices, the importers, the exporters and recording: a
// medium kind, a state, sessions and tracks laid out on one LBA axis, MCN and CD-TEXT.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qohelper {

// DdcdR/DdcdRw: double-density CD-R/RW (a CD in every command, its ATIP and TOC marking it).
enum class MediumKind : uint8_t { CdRom = 1, CdR, CdRw, DvdRom, DvdR, DvdRw, DvdPlusR, DvdPlusRw, DvdRam, DdcdR, DdcdRw };
enum class DiscState : uint8_t { Blank = 0, Appendable = 1, Closed = 2 };

// Audio: 2352 bytes of PCM. Mode1: 2048 user bytes. Mode2: formless 2336-byte blocks.
// Mode2Xa: 2336-byte blocks whose subheader says Form 1 or Form 2 (CD-ROM XA, CD-i).
enum class TrackMode : uint8_t { Audio = 0, Mode1 = 1, Mode2 = 2, Mode2Xa = 3 };

// How a track's sectors are kept in the sector file: user data only (Mode 1), the block
// after sync and header (Mode 2), or the whole raw sector (audio, raw recordings).
enum class SectorStorage : uint8_t { User2048 = 1, Block2336 = 2, Raw2352 = 3 };

bool isCd(MediumKind k);
bool isDdcd(MediumKind k);
bool isRecordable(MediumKind k);
bool isErasable(MediumKind k);
std::string_view mediumName(MediumKind k);                     // "cdr", "dvdplusrw", ...
std::optional<MediumKind> mediumFromName(std::string_view name);
// Blocks a blank medium of this kind can hold.
int32_t defaultCapacity(MediumKind k);

struct Track {
    uint8_t number = 1;
    uint8_t session = 1;
    TrackMode mode = TrackMode::Mode1;
    bool copyPermitted = false;
    bool preEmphasis = false;
    bool fourChannel = false;
    std::string isrc;               // 12 characters, or empty
    int32_t pregapStart = 0;        // index 0 (equals start without a pregap)
    int32_t start = 0;              // index 1
    int32_t end = 0;                // first block after the track (exclusive)
    std::vector<int32_t> indexes;   // index 2, 3, ... as addresses
    SectorStorage storage = SectorStorage::User2048;
    bool hasSubchannel = false;     // 96 raw P-W bytes kept after each sector
    uint64_t dataOffset = 0;        // of pregapStart in the sector file

    int32_t length() const { return end - start; }
    bool isData() const { return mode != TrackMode::Audio; }
    // Q control nibble: 4-channel 8, data 4, copy 2, pre-emphasis 1.
    uint8_t control() const;
    uint32_t storedSize() const;    // bytes per sector in the sector file
    uint32_t stride() const { return storedSize() + (hasSubchannel ? 96u : 0u); }
    // Index number (0, 1, 2...) of an address inside the track.
    uint8_t indexAt(int32_t lba) const;
};

struct Session {
    uint8_t number = 1;
    uint8_t discType = 0x00;  // 0x00 CD-DA/CD-ROM, 0x10 CD-i, 0x20 CD-ROM XA
    int32_t leadout = 0;      // first block of the session's lead-out
};

struct DiscLayout {
    MediumKind kind = MediumKind::CdRom;
    DiscState state = DiscState::Closed;
    int32_t capacity = 0;            // recordable blocks (last possible lead-out start)
    int32_t leadInStart = -11634;    // ATIP lead-in start (97:26:66 style), CD-R/RW only
    uint8_t layers = 1;
    bool oppositeTrackPath = false;
    int32_t layer0Blocks = 0;        // two-layer DVD: blocks on layer 0
    bool formatIncomplete = false;   // DVD+RW: a background format was stopped short
    std::string mcn;                 // 13 digits, or empty
    std::vector<Session> sessions;
    std::vector<Track> tracks;
    std::vector<uint8_t> cdText;     // whole 18-byte packs as read from the lead-in

    const Track* trackAt(int32_t lba) const;         // [pregapStart, end)
    const Track* trackNumber(int trackNo) const;
    const Session* sessionOf(const Track& t) const;
    int32_t usedBlocks() const;                        // end of the last track
    // First block a next session or track may take (recordable media), and blocks left.
    int32_t nextWritable() const;
    int32_t freeBlocks() const;
    uint64_t dataBytes() const;                        // sector file size the tracks need
    // Checks order, ranges and counts; `error` names the first fault.
    bool validate(std::string* error) const;
};

// Blocks between a session's lead-out and the next session's first track: lead-out
// (6750 after the first session, 2250 later), lead-in 4500 and pregap 150.
int32_t sessionGap(int sessionNumber);

}  // namespace qohelper
