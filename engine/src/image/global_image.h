// The global image file: a disc description followed by the sectors of every track, in
// little-endian chunks. Reading checks every length and count against the file before use.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc/disc_description.h"
#include "vardo/base/streamed_file.h"

namespace qo::image {

inline constexpr uint32_t kMagic = 0xFEFEDADA;
inline constexpr uint32_t kVersion = 0x300;
inline constexpr uint64_t kHeaderSize = 20;
inline constexpr uint64_t kChunkHeaderSize = 12;
inline constexpr uint32_t kDiscTag = 0x11111111, kTrackTag = 0x22222222, kPregapTag = 0x33333333,
                          kCdTextTag = 0x77777777;
inline constexpr uint64_t kDiscPayload = 66, kTrackDescriptorSize = 42, kPregapPayload = 400;
inline constexpr int kStoredPregaps = 100;
// A CD-TEXT block as a disc returns it is at most 4 + 256 packs of 18 bytes; anything much
// larger in a file is damage, not text.
inline constexpr int64_t kMaxCdTextBytes = 65536;

// Random access to the bytes of an image: a file, or memory for tests and fuzzing.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly out.size() bytes at offset; false on a short read or an I/O error.
    virtual bool readAt(uint64_t offset, std::span<uint8_t> out) const = 0;
};
std::unique_ptr<ByteSource> openFileSource(const std::filesystem::path& file);
std::unique_ptr<ByteSource> memorySource(std::span<const uint8_t> bytes);

struct TrackDescriptor {
    int32_t number = 0;
    int32_t session = 0;
    int32_t start = 0;
    int32_t length = 0;
    int32_t mode = 0;
    int32_t copyPermitted = 0;
    int32_t preEmphasis = 0;
    std::array<char, 13> isrc{};
};

struct Located {
    uint64_t chunkOffset = 0;   // of the chunk header
    uint64_t payloadLength = 0; // bytes after the chunk header
};

// Result codes are the engine's: 1 done, -15 cannot open, -20 not a global image (or a
// damaged one), -21 the chunk sequence ends before the wanted chunk.
struct ReadResult {
    int32_t code = 1;
    std::string message;  // for the command line; empty on success
    bool absent = false;  // the chunk sequence is sound but holds no such chunk
    bool ok() const { return code == 1; }
};

class GlobalImageReader {
public:
    explicit GlobalImageReader(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}
    // Checks the magic.
    ReadResult open();
    // The first chunk with this tag, its length checked against the file.
    ReadResult findChunk(uint32_t tag, Located& out) const;
    // The track chunk of a track number, its descriptor checked against its chunk length;
    // `dataOffset` is where its sectors start.
    ReadResult findTrack(int32_t number, TrackDescriptor& out, uint64_t& dataOffset) const;
    // The whole description: disc chunk, every track, pregaps, CD-TEXT.
    ReadResult readDescription(DiscDescription& out) const;
    const ByteSource& source() const { return *source_; }

private:
    ReadResult chunkAt(uint64_t pos, uint32_t& tag, uint64_t& length) const;
    std::unique_ptr<ByteSource> source_;
};

ReadResult readImageInfo(const std::filesystem::path& file, DiscDescription& out);

// Writes an image into a temporary file beside the target, renamed over the target only
// when finish() succeeds, so that a failed or aborted write never leaves a partial image.
class GlobalImageWriter {
public:
    // -22 when the file cannot be created.
    int32_t create(const std::filesystem::path& target);
    // Disc chunk, pregap chunk when needed, CD-TEXT chunk when `desc.cdText` holds a block.
    int32_t writeDescription(const DiscDescription& desc);
    // Track chunk header and descriptor of entry `index` (track number index + 1).
    int32_t beginTrack(const DiscDescription& desc, int index);
    int32_t appendSectors(std::span<const uint8_t> bytes);
    // Writes the final length into the header and moves the file into place.
    int32_t finish();
    // Removes the temporary file; the target is left as it was.
    void abandon();
    uint64_t bytesWritten() const { return file_.size(); }

private:
    int32_t put(std::span<const uint8_t> bytes);
    int32_t closeTrack();
    vardo::StreamedFile file_;
    uint64_t trackRemaining_ = 0;
};

}  // namespace qo::image
