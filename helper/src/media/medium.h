// A disc: its layout plus the sector file that holds its sector data. The layout lives in
// the disc file (small, replaced atomically on save); the sectors live in "<disc>.sectors"
// beside it and are read and written in place, so a 700 MB disc never sits in memory.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc_layout.h"

namespace qohelper {

// A file read and written at offsets (sector files, tape containers).
class SectorFile {
public:
    SectorFile() = default;
    ~SectorFile();
    SectorFile(SectorFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    SectorFile& operator=(SectorFile&& o) noexcept;
    static std::optional<SectorFile> open(const std::filesystem::path& p, bool create, std::string* error);
    // Takes over an open descriptor of a regular file.
    static SectorFile adopt(int fd) { return SectorFile(fd); }
    bool read(uint64_t offset, std::span<uint8_t> out) const;
    bool write(uint64_t offset, std::span<const uint8_t> in);
    uint64_t size() const;
    bool truncate(uint64_t size);
    bool sync();

private:
    explicit SectorFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A drive's hold on a disc file: an exclusive lock on it (flock), so that no other drive,
// and no press or new disc over it, takes the same disc while a drive holds it.
class DiscHold {
public:
    DiscHold() = default;
    ~DiscHold();
    DiscHold(DiscHold&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    DiscHold& operator=(DiscHold&& o) noexcept;
    bool held() const { return fd_ >= 0; }
    // Locks the file; false with the reason when another holds it.
    bool take(const std::filesystem::path& discFile, std::string* error);
    // After a save put a new file, locked as `fd`, in the old one's place.
    void passTo(int fd);
    // Whether a drive (of any process) holds the disc file now.
    static bool heldByAnother(const std::filesystem::path& discFile);

private:
    int fd_ = -1;
};

class Medium {
public:
    // A blank recordable disc (no sector file until something is written).
    static Medium blank(MediumKind kind, const std::filesystem::path& discFile);
    // A finished layout whose sectors were already written to `sectors`.
    static Medium fromParts(DiscLayout layout, const std::filesystem::path& discFile, SectorFile sectors);
    static std::optional<Medium> load(const std::filesystem::path& discFile, std::string* error);

    // Writes the disc file atomically (the sector file is synced first).
    bool save(std::string* error);

    const DiscLayout& layout() const { return layout_; }
    DiscLayout& layout() { return layout_; }
    const std::filesystem::path& path() const { return path_; }
    static std::filesystem::path sectorFileFor(const std::filesystem::path& discFile);

    // The stored form of one sector (Track::storedSize bytes) and its 96 sub-channel bytes
    // when the track keeps them. False when the address is outside the track or I/O fails.
    bool readStored(const Track& t, int32_t lba, std::span<uint8_t> out) const;
    bool readStoredSub(const Track& t, int32_t lba, std::span<uint8_t, 96> out) const;
    // For recording: writes a sector of the track's stored form, creating the sector file.
    bool writeStored(const Track& t, int32_t lba, std::span<const uint8_t> in, std::string* error);
    // The 96 raw P-W bytes kept after a sector of a track that keeps its sub-channel.
    bool writeStoredSub(const Track& t, int32_t lba, std::span<const uint8_t, 96> in, std::string* error);
    // Blanking: the disc becomes blank again and its sector file empty (saved at once).
    bool eraseAll(std::string* error);
    // Formatting an overwritable disc (DVD+RW, DVD-RAM): one data track of `blocks` blocks
    // that reads zeros until written; `keepData` resumes a format without losing what the
    // host already wrote. Saved at once.
    bool formatWhole(int32_t blocks, bool keepData, std::string* error);
    // A benchmark disc: sectors written are folded into a running checksum instead of being
    // kept, so that many large discs fit no disk; each save writes the checksum (FNV-1a of
    // the sector bytes in the order written, 16 hex digits) to "<disc>.sum".
    void keepChecksumOnly() { checksumOnly_ = true; }
    // Takes the disc file for a drive until the medium is dropped (see DiscHold).
    bool hold(std::string* error) { return hold_.take(path_, error); }

private:
    Medium() = default;
    std::filesystem::path path_;
    DiscLayout layout_;
    std::optional<SectorFile> sectors_;
    bool checksumOnly_ = false;
    DiscHold hold_;
    uint64_t checksum_ = 0xcbf29ce484222325ull;
};

// The disc file bytes of a layout, and back (checked; see DISC_FORMAT.md).
std::vector<uint8_t> encodeDiscFile(const DiscLayout& layout);
std::optional<DiscLayout> decodeDiscFile(std::span<const uint8_t> bytes, std::string* error = nullptr);

}  // namespace qohelper
