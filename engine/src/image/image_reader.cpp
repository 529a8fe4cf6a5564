/*
 * Parses a global image from a ByteSource. open() checks the header mark, and every later lookup
 * walks the chunk sequence from the end of the header; chunkAt checks each chunk's tag and 64-bit
 * payload length against the bytes that remain. findChunk returns the first chunk with a tag,
 * findTrack decodes and validates a track descriptor, and readDescription builds a DiscDescription
 * from the disc chunk, one track chunk per track, and the optional pregap and CD-TEXT chunks. Each
 * lookup rescans from the header, so readDescription makes one full walk per track.
 */
#include <algorithm>
#include <cstdio>

#include "global_image.h"
#include "vardo/base/format_message.h"
#include "vardo/base/le_record.h"

namespace qo::image {

namespace {
// Beyond the last block of the largest disc (two DVD layers), with room to spare.
constexpr int64_t kMaxImageAddress = int64_t{1} << 25;
}  // namespace
namespace {

ReadResult fail(int32_t code, std::string message) { return {code, std::move(message)}; }
// absent() is the only result with absent set. readDescription uses it to tell a missing optional
// chunk from a damaged sequence, though both carry -21.
ReadResult absent(std::string message) { return {-21, std::move(message), true}; }

std::string tagText(uint32_t tag) {
    char buf[16];
    // Formats a tag as 0x plus eight uppercase hex digits, for example 0x22222222 for a track
    // chunk; those 10 characters and the NUL fit in buf.
    std::snprintf(buf, sizeof buf, "0x%08X", tag);
    return buf;
}

// N must be at least 1. For isrc (N = 13), a 14-byte field has its first 12 bytes copied, and byte
// 12 stays NUL.
template <size_t N>
void copyText(std::array<char, N>& out, std::span<const uint8_t> in) {
    out.fill(0);
    // The stored field may lack its terminator; the last byte stays NUL regardless.
    std::copy_n(in.begin(), std::min(in.size(), N - 1), out.begin());
}

}  // namespace

ReadResult GlobalImageReader::open() {
    uint8_t header[kHeaderSize];
    // The size is tested before the read, so a file under 20 bytes gets the header message rather
    // than a failed read.
    if (source_->size() < kHeaderSize || !source_->readAt(0, header))
        return fail(-20, "not a global image: the file is shorter than its header");
    // Only the magic at offset 0 is compared; the version and stored length that follow it are not
    // checked.
    if (vardo::loadLe32(header) != kMagic) return fail(-20, "not a global image: the header mark is missing");
    return {};
}

// The chunk header at `pos`, its length checked against what is left of the file.
ReadResult GlobalImageReader::chunkAt(uint64_t pos, uint32_t& tag, uint64_t& length) const {
    // Relies on open() having succeeded and on callers stepping only by checked lengths, so pos
    // never exceeds end and end - pos cannot wrap.
    const uint64_t end = source_->size();
    uint8_t head[kChunkHeaderSize];
    if (end - pos < kChunkHeaderSize || !source_->readAt(pos, head))
        return fail(-21, "the image ends inside a chunk header at offset " + std::to_string(pos));
    tag = vardo::loadLe32(head);
    // The length is two little-endian 32-bit words, low word first; low 16 and high 1 give
    // 4294967312 bytes.
    length = uint64_t(vardo::loadLe32(head + 4)) | (uint64_t(vardo::loadLe32(head + 8)) << 32);
    // Compared against the bytes that remain, not as pos + 12 + length, so a huge claimed length
    // cannot wrap the sum.
    if (length > end - pos - kChunkHeaderSize)
        return fail(-21, "chunk " + tagText(tag) + " at offset " + std::to_string(pos) + " claims " +
                             std::to_string(length) + " bytes, more than the file holds");
    return {};
}

ReadResult GlobalImageReader::findChunk(uint32_t tag, Located& out) const {
    // The walk succeeds only when pos lands exactly on the file size. A chunk that overruns the
    // file fails in chunkAt instead, so truncation is reported as damage and not as absence.
    for (uint64_t pos = kHeaderSize;;) {
        if (pos == source_->size()) return absent("the image has no chunk " + tagText(tag));
        uint32_t t = 0;
        uint64_t length = 0;
        if (auto r = chunkAt(pos, t, length); !r.ok()) return r;
        if (t == tag) {
            out = {pos, length};
            return {};
        }
        pos += kChunkHeaderSize + length;
    }
}

ReadResult GlobalImageReader::findTrack(int32_t number, TrackDescriptor& out, uint64_t& dataOffset) const {
    for (uint64_t pos = kHeaderSize;;) {
        if (pos == source_->size()) return absent("the image has no chunk for track " + std::to_string(number));
        uint32_t t = 0;
        uint64_t length = 0;
        if (auto r = chunkAt(pos, t, length); !r.ok()) return r;
        // Track chunks with other numbers are skipped, and the first chunk whose descriptor number
        // matches is used.
        if (t == kTrackTag) {
            if (length < kTrackDescriptorSize)
                return fail(-20, "a track chunk at offset " + std::to_string(pos) + " is too short for its descriptor");
            uint8_t d[kTrackDescriptorSize];
            if (!source_->readAt(pos + kChunkHeaderSize, d)) return fail(-20, "the image cannot be read");
            vardo::LeReader r(d);
            TrackDescriptor td;
            td.number = r.i32();
            td.session = r.i32();
            td.start = r.i32();
            td.length = r.i32();
            td.mode = r.i32();
            td.copyPermitted = r.i32();
            td.preEmphasis = r.i32();
            copyText(td.isrc, r.bytes(14));
            if (td.number == number) {
                if (td.length < 0)
                    return fail(-20, "track " + std::to_string(number) + " has a negative length");
                // Addresses that no disc has would overflow the sums made of them later.
                if (td.session < 1 || td.session > 99)
                    return fail(-20, "track " + std::to_string(number) + " is in the session " + std::to_string(td.session));
                // Starts below -150 are rejected, and the sum is taken in 64 bits, which keeps
                // start + length within 2^25 so later int32 sums of these addresses cannot
                // overflow.
                if (td.start < -150 || int64_t{td.start} + td.length > kMaxImageAddress)
                    return fail(-20, "track " + std::to_string(number) + " starts at " + std::to_string(td.start) +
                                         ", outside any disc");
                // A blank mode is let through; any other mode must have a nonzero sector size.
                if (td.mode != track_mode::blank && sectorSizeOf(td.mode) == 0)
                    return fail(-20, "track " + std::to_string(number) + " has the unknown mode " + std::to_string(td.mode));
                // The length is bounded by the check above, so the 64-bit product cannot overflow;
                // 10 blocks of 2352 bytes give 42 + 23520 = 23562.
                const uint64_t expected = kTrackDescriptorSize + uint64_t(td.length) * uint64_t(sectorSizeOf(td.mode));
                // The chunk must hold exactly the descriptor and its sectors; any surplus or
                // shortfall counts as damage.
                if (length != expected)
                    return fail(-20, "track " + std::to_string(number) + " holds " + std::to_string(length - kTrackDescriptorSize) +
                                         " bytes of sectors, its descriptor says " + std::to_string(expected - kTrackDescriptorSize));
                out = td;
                // Sectors begin after the 12-byte chunk header and the 42-byte descriptor.
                dataOffset = pos + kChunkHeaderSize + kTrackDescriptorSize;
                return {};
            }
        }
        pos += kChunkHeaderSize + length;
    }
}

ReadResult GlobalImageReader::readDescription(DiscDescription& out) const {
    DiscDescription d;
    Located disc;
    if (auto r = findChunk(kDiscTag, disc); !r.ok()) return r;
    // A longer payload is accepted, but only its first 66 bytes are read.
    if (disc.payloadLength < kDiscPayload) return fail(-20, "the disc chunk is too short");
    uint8_t p[kDiscPayload];
    if (!source_->readAt(disc.chunkOffset + kChunkHeaderSize, p)) return fail(-20, "the image cannot be read");
    vardo::LeReader r(p);
    d.discKind = r.i32();
    d.medium = r.i32();
    d.discState = r.i32();
    d.erasable = r.i32();
    d.trackAtOnce = r.i32();
    d.usedSectors = r.i32();
    (void)r.i32();  // stored sector sum: recomputed from the tracks
    d.freeSectors = r.i32();
    d.nextWritable = r.i32();
    const int32_t trackCount = r.i32();
    (void)r.i32();  // highest session: recomputed from the tracks
    d.discId = r.i32();
    d.reserved = r.i32();
    copyText(d.catalog, r.bytes(14));
    // Bounded before any d.tracks[i] is indexed in the loop below.
    if (trackCount < 0 || trackCount > kMaxTrackEntries)
        return fail(-20, vardo::formatMessage("the image names %1 tracks; a disc has at most %2 entries",
                                              {std::to_string(trackCount), std::to_string(kMaxTrackEntries)}));
    d.trackCount = trackCount;

    for (int i = 0; i < trackCount; ++i) {
        TrackDescriptor td;
        uint64_t dataOffset = 0;
        // Tracks are looked up as numbers 1 to trackCount, and a missing one fails the whole read
        // with its -21.
        if (auto res = findTrack(i + 1, td, dataOffset); !res.ok()) return res;
        TrackEntry& t = d.tracks[i];
        t.session = td.session;
        t.start = td.start;
        t.length = td.length;
        t.mode = td.mode;
        t.copyPermitted = td.copyPermitted;
        t.preEmphasis = td.preEmphasis;
        t.isrc = td.isrc;
        t.present = true;
    }

    Located pregap;
    auto pr = findChunk(kPregapTag, pregap);
    // The pregap chunk is optional: when it is absent d keeps its default pregaps, but a damaged
    // chunk sequence still fails.
    if (pr.ok()) {
        if (pregap.payloadLength < kPregapPayload) return fail(-20, "the pregap chunk is too short");
        uint8_t g[kPregapPayload];
        if (!source_->readAt(pregap.chunkOffset + kChunkHeaderSize, g)) return fail(-20, "the image cannot be read");
        // Entries past the first kStoredPregaps stay zero.
        d.pregaps.fill(0);
        // Each pregap is a little-endian 32-bit word at byte 4 * i, taken as signed.
        for (int i = 0; i < kStoredPregaps; ++i) d.pregaps[i] = static_cast<int32_t>(vardo::loadLe32(g + 4 * i));
    } else if (!pr.absent) {
        return pr;
    }

    Located text;
    auto tr = findChunk(kCdTextTag, text);
    if (tr.ok()) {
        uint8_t nBytes[4];
        // The payload opens with a 32-bit count n, followed by n bytes of the CD-TEXT block.
        if (text.payloadLength < 4 || !source_->readAt(text.chunkOffset + kChunkHeaderSize, nBytes))
            return fail(-20, "the CD-TEXT chunk is too short");
        // The count is taken as signed, so a count with its top bit set is negative and rejected
        // rather than read as a huge size.
        const int64_t n = static_cast<int32_t>(vardo::loadLe32(nBytes));
        // A 100-byte payload can name at most 96 bytes of text, and n is capped at 64 KiB in any
        // case.
        if (n < 0 || n > kMaxCdTextBytes || uint64_t(n) + 4 > text.payloadLength)
            return fail(-20, "the CD-TEXT chunk names " + std::to_string(n) + " bytes of text in a chunk of " +
                                 std::to_string(text.payloadLength));
        d.cdText.resize(static_cast<size_t>(n));
        if (!source_->readAt(text.chunkOffset + kChunkHeaderSize + 4, d.cdText)) return fail(-20, "the image cannot be read");
    } else if (!tr.absent) {
        return tr;
    }
    // out is assigned only after every check has passed, so a failed read leaves it untouched.
    out = std::move(d);
    return {};
}

ReadResult readImageInfo(const std::filesystem::path& file, DiscDescription& out) {
    // Null comes back both when the open fails and when the path is not a regular file, and both
    // cases become -15.
    auto source = openFileSource(file);
    if (!source) return fail(-15, "cannot open " + file.string());
    GlobalImageReader reader(std::move(source));
    if (auto r = reader.open(); !r.ok()) return r;
    return reader.readDescription(out);
}

}  // namespace qo::image
