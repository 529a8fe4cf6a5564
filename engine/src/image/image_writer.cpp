/*
 * Serializes a DiscDescription into the layout that GlobalImageReader parses. The calls must come
 * in order: create writes the header with a zero length, writeDescription writes the disc chunk
 * and the optional pregap and CD-TEXT chunks, then beginTrack and appendSectors are called per
 * track, and finish patches the length and commits. trackRemaining_ counts the sector bytes that
 * the open track chunk still owes, and beginTrack and finish fail with -22 until it reaches zero.
 */
#include "global_image.h"
#include "vardo/base/le_record.h"

namespace qo::image {
namespace {

void chunkHeader(vardo::LeWriter& w, uint32_t tag, uint64_t length) {
    w.u32(tag);
    w.u64(length);
}

}  // namespace

int32_t GlobalImageWriter::create(const std::filesystem::path& target) {
    trackRemaining_ = 0;
    if (!file_.open(target)) return -22;
    vardo::LeWriter w;
    w.u32(kMagic);
    w.u32(0);
    w.u32(kVersion);
    w.u64(0);  // the length is written last, once the file is complete
    return put(w.data());
}

int32_t GlobalImageWriter::put(std::span<const uint8_t> bytes) { return file_.write(bytes) ? 1 : -22; }

int32_t GlobalImageWriter::writeDescription(const DiscDescription& d) {
    if (d.trackCount < 0 || d.trackCount > kMaxTrackEntries) return -20;
    vardo::LeWriter w;
    chunkHeader(w, kDiscTag, kDiscPayload);
    w.i32(d.discKind);
    w.i32(d.medium);
    w.i32(d.discState);
    w.i32(d.erasable);
    w.i32(d.trackAtOnce);
    w.i32(d.usedSectors);
    w.i32(static_cast<int32_t>(d.storedSectors()));
    w.i32(d.freeSectors);
    w.i32(d.nextWritable);
    w.i32(d.trackCount);
    w.i32(d.highestSession());
    w.i32(d.discId);
    w.i32(d.reserved);
    // The catalog's first 13 characters go into a 14-byte field, the width the reader takes.
    w.fixedText(std::string_view(d.catalog.data(), 13), 14);
    // The pregap chunk is written only when the pregaps differ; when it is absent, the reader
    // keeps the description's defaults.
    if (d.pregapsDiffer()) {
        chunkHeader(w, kPregapTag, kPregapPayload);
        for (int i = 0; i < kStoredPregaps; ++i) w.i32(d.pregaps[i]);
    }
    if (!d.cdText.empty()) {
        if (d.cdText.size() > static_cast<size_t>(kMaxCdTextBytes)) return -20;
        // The payload is a 4-byte count followed by the bytes, so its length is size + 4.
        chunkHeader(w, kCdTextTag, d.cdText.size() + 4);
        w.i32(static_cast<int32_t>(d.cdText.size()));
        w.bytes(d.cdText);
    }
    return put(w.data());
}

int32_t GlobalImageWriter::closeTrack() { return trackRemaining_ == 0 ? 1 : -22; }

int32_t GlobalImageWriter::beginTrack(const DiscDescription& d, int index) {
    if (closeTrack() != 1) return -22;
    if (index < 0 || index >= d.trackCount || index >= kMaxTrackEntries) return -20;
    const TrackEntry& t = d.tracks[index];
    if (t.length < 0 || (!t.blank() && sectorSizeOf(t.mode) == 0)) return -20;
    // A blank track is given no sector bytes, and its descriptor stores length 0 whatever t.length
    // holds.
    const uint64_t sectorBytes = t.blank() ? 0 : uint64_t(t.length) * uint64_t(sectorSizeOf(t.mode));
    vardo::LeWriter w;
    chunkHeader(w, kTrackTag, kTrackDescriptorSize + sectorBytes);
    w.i32(index + 1);
    w.i32(t.session);
    w.i32(t.start);
    w.i32(t.blank() ? 0 : t.length);
    w.i32(t.mode);
    w.i32(t.copyPermitted);
    w.i32(t.preEmphasis);
    w.fixedText(std::string_view(t.isrc.data(), 12), 14);
    // appendSectors counts this down, and beginTrack and finish refuse to continue until it is
    // zero.
    trackRemaining_ = sectorBytes;
    return put(w.data());
}

int32_t GlobalImageWriter::appendSectors(std::span<const uint8_t> bytes) {
    // More sectors than the descriptor announced would make every later chunk unreadable.
    if (bytes.size() > trackRemaining_) return -22;
    trackRemaining_ -= bytes.size();
    return put(bytes);
}

int32_t GlobalImageWriter::finish() {
    if (!file_.isOpen() || closeTrack() != 1) return -22;
    uint8_t length[8];
    // The file size is stored as low and high 32-bit words at offset 12, after the magic, the zero
    // word and the version.
    vardo::storeLe32(length, static_cast<uint32_t>(file_.size()));
    vardo::storeLe32(length + 4, static_cast<uint32_t>(file_.size() >> 32));
    return file_.writeAt(12, length) && file_.commit() ? 1 : -22;
}

void GlobalImageWriter::abandon() { file_.discard(); }

}  // namespace qo::image
