// The file tree of an ISO 9660 track, read from a disc the program did not make. Everything
// on the disc is untrusted: record lengths, extents, sizes and names are checked against the
// directory and the track before use; an entry that fails keeps its place in the tree with
// the reason, so the explorer shows it and extraction leaves it out.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vardo::app {

// Reads `count` 2048-byte user blocks at the absolute address `lba`; false when the drive
// cannot. Mode 2 tracks hand their Form 1 user data.
using UserBlockReader = std::function<bool(int32_t lba, int32_t count, std::span<uint8_t> out)>;

struct IsoEntry {
    std::string name;        // as shown (invalid bytes escaped)
    std::string path;        // relative path of folder names and this name, joined by "/"
    int parent = -1;         // index of the folder entry, -1 at the root
    int depth = 0;
    bool folder = false;
    int64_t extent = 0;      // absolute address of the data
    uint32_t size = 0;       // bytes
    std::string error;       // why it cannot be read; empty when it can
};

struct IsoVolume {
    bool present = false;    // sector 16 of the track holds a primary volume descriptor
    bool joliet = false;     // names from the Joliet descriptor
    std::string volumeId;    // trimmed
    std::string created;     // "(yyyy-mm-dd hh:mm)", empty when the date is unset
    std::vector<IsoEntry> entries;  // folders before their contents, depth first
    std::string error;       // the tree could not be read as a whole
};

struct IsoLimits {
    int maxDepth = 32;
    size_t maxEntries = 200000;
    uint32_t maxDirectoryBytes = 16u << 20;
};

// Texts of entry errors.
inline constexpr const char* kIsoBadName = "無効なファイル名です";
inline constexpr const char* kIsoOutside = "トラックの範囲外を指しています";
inline constexpr const char* kIsoDuplicate = "同じ名前のエントリが既にあります";
inline constexpr const char* kIsoDamaged = "ディレクトリが壊れています";
inline constexpr const char* kIsoUnsupported = "複数のエクステントに分割されたファイルは読み取れません";
inline constexpr const char* kIsoUnreadable = "ディレクトリを読み取れません";
inline constexpr const char* kIsoTooDeep = "ディレクトリの階層が深すぎます";

// The volume descriptor's label and date only (sector 16 of the track), as the track row shows.
// `sector` is a 2048-byte user block.
bool readVolumeLabel(std::span<const uint8_t> sector, std::string& volumeId, std::string& created);

// Reads the volume of the track at `trackStart` with `trackLength` blocks. Extents are
// absolute addresses; an image pressed with addresses from its own start is read as such
// when its root only fits the track that way.
IsoVolume readIsoVolume(const UserBlockReader& read, int32_t trackStart, int32_t trackLength, const IsoLimits& limits = {});

}  // namespace vardo::app
