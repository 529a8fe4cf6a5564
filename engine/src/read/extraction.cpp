/*
 * Runs the long reads that a context's worker thread performs: a whole disc into a global image, a
 * block range of one track into a file, and audio ripped to WAV or through the Mp3Encoder
 * functions. All three open a TrackReader on the track and share Loop::run, which reads 16-block
 * batches, passes each to a sink, advances blocksDone and polls abort. finish() then maps the
 * outcome onto the returned status and the drive status slot. Each operation sets drive status 18
 * on entry and closes the track after running.
 */
#include "read/extraction.h"

#include <algorithm>
#include <array>
#include <vector>

#include "cdtext/cdtext.h"
#include "disc/disc_commands.h"
#include "vardo/base/streamed_file.h"
#include "read/track_reader.h"
#include "vardo/base/le_record.h"

namespace qo {
namespace {

constexpr int32_t kBatch = 16;
constexpr int32_t kMp3OutputCapacity = 9000;

enum class Outcome { done, readFailed, aborted, writeFailed };

// readResult and tailUnreadable record how a run ended so finish() can report it. readDiscToImage
// reuses one Loop for every track, so tailUnreadable stays set once any track's tail has failed.
struct Loop {
    CommandPort& port;
    TrackReader& reader;
    const ReadProgress& progress;
    bool tailUnreadable = false;
    int32_t readResult = 1;

    // `count` blocks of track `index` from `start`, 16 at a time and the last two apart, each
    // batch handed to `sink`. Unreadable audio becomes zeros when `zerosForAudio`.
    template <typename Sink>
    Outcome run(int index, const TrackEntry& t, int32_t start, int32_t count, bool zerosForAudio, Sink&& sink) {
        const size_t size = static_cast<size_t>(sectorSizeOf(t.mode));
        std::vector<uint8_t> buf(size * kBatch);
        // The body leaves out the last two blocks. A count of 35 gives a body of 33, read as 16,
        // 16 and 1, plus a tail of 2; a count of 2 or less has no body.
        const int32_t body = std::max(count - 2, 0);
        for (int32_t done = 0; done < body;) {
            if (progress.abortRequested()) return Outcome::aborted;
            const int32_t n = std::min(kBatch, body - done);
            auto batch = std::span(buf).first(size * size_t(n));
            const int32_t r = reader.read(index, start + done, n, batch);
            if (r != 1) {
                // An abort that arrives during a failed read is reported as aborted, not as a read
                // failure.
                if (progress.abortRequested()) return Outcome::aborted;
                // Only audio tracks with zerosForAudio set turn a failed batch into silence; any
                // other failure keeps the reader's code for finish().
                if (!(zerosForAudio && t.mode == track_mode::audio)) {
                    readResult = r;
                    return Outcome::readFailed;
                }
                std::fill(batch.begin(), batch.end(), 0);
            }
            if (sink(std::span<const uint8_t>(batch)) != 1) return Outcome::writeFailed;
            done += n;
            // Zero-filled blocks are counted as done too.
            if (progress.blocksDone) *progress.blocksDone += n;
        }
        // The last blocks of a track-at-once track are its run-out and may not read back.
        const int32_t tail = count - body;
        if (tail > 0) {
            if (progress.abortRequested()) return Outcome::aborted;
            auto batch = std::span(buf).first(size * size_t(tail));
            if (reader.read(index, start + body, tail, batch) != 1) {
                if (progress.abortRequested()) return Outcome::aborted;
                // A failed tail never ends the run for any mode: it is zero-filled and only sets
                // tailUnreadable.
                tailUnreadable = true;
                std::fill(batch.begin(), batch.end(), 0);
            }
            if (sink(std::span<const uint8_t>(batch)) != 1) return Outcome::writeFailed;
            if (progress.blocksDone) *progress.blocksDone += tail;
        }
        return Outcome::done;
    }
};

void setDrive(const ReadProgress& p, int32_t v) {
    if (p.driveStatus) *p.driveStatus = v;
}

// The operation status for an outcome; the drive status says how the reading went.
int32_t finish(Outcome o, Loop& loop, const ReadProgress& p) {
    switch (o) {
    case Outcome::aborted: setDrive(p, 81); return 81;
    case Outcome::writeFailed: setDrive(p, -22); return -22;
    case Outcome::readFailed: setDrive(p, loop.readResult); return 1;
    case Outcome::done: setDrive(p, loop.tailUnreadable ? kStatusTailUnreadable : 1); return 1;
    }
    // Reached only by a value outside the four enumerators.
    return 1;
}

int32_t encoderMode(int32_t flags) {
    if (flags & read_flag::encoderMode0) return 0;
    if (flags & read_flag::encoderMode1) return 1;
    if (flags & read_flag::encoderMode2) return 2;
    // Mode 0 wins when several mode flags are set, and with none set the result is mode 1.
    return 1;
}

}  // namespace

// Blank tracks are skipped. When no track holds lba, the last non-blank index is returned, and -1
// only when there is none; with tracks 0 and 1 both ending before 5000, lba 5000 yields 1.
int trackContaining(const DiscDescription& disc, int32_t lba) {
    int last = -1;
    for (int i = 0; i < disc.trackCount && i < kMaxTrackEntries; ++i) {
        const TrackEntry& t = disc.tracks[static_cast<size_t>(i)];
        if (t.blank()) continue;
        last = i;
        if (lba >= t.start && lba < t.end()) return i;
    }
    return last;
}

// Builds a 44-byte PCM WAV header for CD audio: 2 channels of 16-bit samples at 44100 Hz, which
// gives 176400 bytes per second and 4-byte frames. The RIFF size field is dataBytes + 36.
std::array<uint8_t, 44> wavHeader(uint32_t dataBytes) {
    vardo::LeWriter w;
    w.fixedText("RIFF", 4);
    w.u32(dataBytes + 36);
    w.fixedText("WAVE", 4);
    w.fixedText("fmt ", 4);
    w.u32(16);
    w.u16(1);
    w.u16(2);
    w.u32(44100);
    w.u32(176400);
    w.u16(4);
    w.u16(16);
    w.fixedText("data", 4);
    w.u32(dataBytes);
    std::array<uint8_t, 44> out{};
    std::copy(w.data().begin(), w.data().end(), out.begin());
    return out;
}

int32_t readDiscToImage(CommandPort& port, DriveTraits& drive, DiscDescription& disc, image::GlobalImageWriter& writer,
                        int32_t speed, int32_t flags, const ReadProgress& progress) {
    setDrive(progress, 18);
    // The total counts the stored sectors of every track.
    if (progress.total) *progress.total = static_cast<int32_t>(disc.storedSectors());
    // The image carries the disc's CD-TEXT when the drive can read it.
    disc.cdText.clear();
    if (drive.readsCdText) {
        std::vector<uint8_t> buf(10000, 0);
        Reply r = port.send(cmd::readToc(5, false, 0, 7000), buf);
        // The reply is trusted up to transferred bytes, capped at 7000, or for all 7000 bytes when
        // the port reports no count.
        const size_t delivered = r.transferred ? std::min<size_t>(r.transferred, 7000) : 7000;
        if (r.ok())
            if (auto packs = cdtext::packsOf(std::span<const uint8_t>(buf).first(delivered))) {
                // Keeps the header and the packs that packsOf accepted, then rewrites the leading
                // big-endian 16-bit length as the block size minus those two bytes; a 184-byte
                // block stores 182.
                disc.cdText.assign(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(cdtext::kHeaderSize + packs->size()));
                vardo::storeBe16(disc.cdText.data(), static_cast<uint16_t>(disc.cdText.size() - 2));
            }
    }
    // On failure the temporary file is removed, and -22 is both returned and set as the drive
    // status.
    if (writer.writeDescription(disc) != 1) {
        writer.abandon();
        return setDrive(progress, -22), -22;
    }
    TrackReader reader(port, drive, disc);
    Loop loop{port, reader, progress};
    for (int i = 0; i < disc.trackCount; ++i) {
        const TrackEntry& t = disc.tracks[static_cast<size_t>(i)];
        // beginTrack also runs for blank tracks, so every track gets a chunk, but only non-blank
        // tracks are opened and read.
        if (writer.beginTrack(disc, i) != 1) return writer.abandon(), finish(Outcome::writeFailed, loop, progress);
        if (t.blank()) continue;
        if (const int32_t r = reader.open(i, speed); r != 1) {
            writer.abandon();
            loop.readResult = r;
            return finish(Outcome::readFailed, loop, progress);
        }
        // Each track is read from its start for its full length, and appendSectors refuses any
        // bytes beyond what beginTrack announced.
        const Outcome o = loop.run(i, t, t.start, t.length, (flags & read_flag::zerosForBadAudio) != 0,
                                   [&](std::span<const uint8_t> b) { return writer.appendSectors(b); });
        (void)reader.close(i, kMaximumSpeed);
        // Any outcome other than done, abort included, discards the whole image.
        if (o != Outcome::done) {
            writer.abandon();
            return finish(o, loop, progress);
        }
    }
    if (writer.finish() != 1) return writer.abandon(), finish(Outcome::writeFailed, loop, progress);
    return finish(Outcome::done, loop, progress);
}

int32_t extractRange(CommandPort& port, DriveTraits& drive, const DiscDescription& disc, int32_t startLba, int32_t count,
                     int32_t speed, vardo::StreamedFile& out, const ReadProgress& progress) {
    setDrive(progress, 18);
    if (progress.total) *progress.total = count;
    const int index = trackContaining(disc, startLba);
    // Bad input fails with -20 in both the return value and the drive status.
    if (index < 0 || count <= 0) return setDrive(progress, -20), -20;
    const TrackEntry& t = disc.tracks[static_cast<size_t>(index)];
    TrackReader reader(port, drive, disc);
    Loop loop{port, reader, progress};
    if (const int32_t r = reader.open(index, speed); r != 1) {
        loop.readResult = r;
        return finish(Outcome::readFailed, loop, progress);
    }
    // Sectors are written raw at the track mode's size, with no header.
    const Outcome o = loop.run(index, t, startLba, count, false, [&](std::span<const uint8_t> b) { return out.write(b) ? 1 : -22; });
    (void)reader.close(index, kMaximumSpeed);
    // The output is committed only after a complete run.
    if (o == Outcome::done && !out.commit()) return finish(Outcome::writeFailed, loop, progress);
    return finish(o, loop, progress);
}

int32_t ripAudio(CommandPort& port, DriveTraits& drive, const DiscDescription& disc, int32_t startLba, int32_t count,
                 int32_t speed, vardo::StreamedFile& out, int32_t flags, const Mp3Encoder& encoder, const ReadProgress& progress) {
    setDrive(progress, 18);
    if (progress.total) *progress.total = count;
    const int index = trackContaining(disc, startLba);
    if (index < 0 || count <= 0 || disc.tracks[static_cast<size_t>(index)].mode != track_mode::audio)
        return setDrive(progress, -20), -20;
    const bool mp3 = (flags & read_flag::mp3) != 0;
    if (mp3 && !encoder.present()) return setDrive(progress, -28), -28;
    // The WAV size fields are 32-bit and RIFF adds 36. A count of 1826000 (4294752000 bytes) fits
    // and 1827000 does not; the check applies to MP3 as well.
    if (uint64_t(count) * 2352 > 0xFFFFFFFFull - 36) return setDrive(progress, -20), -20;

    int32_t handle = 0;
    // The handle must be positive. The closer below closes only positive handles, so the 0 kept
    // for WAV never reaches close.
    if (mp3 && (handle = encoder.open(encoderMode(flags))) <= 0) return setDrive(progress, -28), -28;
    struct EncoderCloser {
        const Mp3Encoder& e;
        int32_t h;
        ~EncoderCloser() {
            if (h > 0) e.close(h);
        }
    } closer{encoder, handle};
    std::vector<uint8_t> encoded(kMp3OutputCapacity);
    // Feeds PCM to the encoder until all of it is taken, writing whatever it gives back; an
    // empty input flushes it until it gives nothing more.
    auto encode = [&](std::span<const uint8_t> pcm) -> int32_t {
        size_t offset = 0;
        for (int flushes = 0;;) {
            const int32_t in = static_cast<int32_t>(pcm.size() - offset);
            // in is the part of the batch not yet consumed; a non-empty batch is finished once
            // nothing remains.
            if (!pcm.empty() && in == 0) return 1;
            int32_t produced = 0, consumed = 0;
            if (encoder.encode(handle, in, pcm.data() + offset, kMp3OutputCapacity, encoded.data(), &produced, &consumed) < 0)
                return -22;
            // Counts outside 0 to 9000 produced, or more consumed than in, are treated as failure,
            // since they would overrun encoded or move offset past the batch.
            if (produced < 0 || produced > kMp3OutputCapacity || consumed < 0 || consumed > in) return -22;
            if (produced > 0 && !out.write(std::span(encoded).first(size_t(produced)))) return -22;
            if (pcm.empty()) {
                if (produced == 0) return 1;
                // Flushing stops after 1000 calls, so an encoder that keeps producing cannot hold
                // the worker for ever.
                if (++flushes > 1000) return -22;
                continue;
            }
            // An encoder that neither takes input nor gives output would be asked for ever.
            if (consumed == 0 && produced == 0) return -22;
            offset += size_t(consumed);
        }
    };

    if (!mp3) {
        // The header announces count * 2352 bytes before any block is read.
        const auto header = wavHeader(static_cast<uint32_t>(count) * 2352);
        if (!out.write(header)) return setDrive(progress, -22), -22;
    }
    TrackReader reader(port, drive, disc);
    Loop loop{port, reader, progress};
    if (const int32_t r = reader.open(index, speed); r != 1) {
        loop.readResult = r;
        return finish(Outcome::readFailed, loop, progress);
    }
    const TrackEntry& t = disc.tracks[static_cast<size_t>(index)];
    Outcome o = loop.run(index, t, startLba, count, (flags & read_flag::zerosForBadAudio) != 0,
                         [&](std::span<const uint8_t> b) { return mp3 ? encode(b) : (out.write(b) ? 1 : -22); });
    (void)reader.close(index, kMaximumSpeed);
    // After the last batch, the empty-input call flushes whatever the encoder still buffers.
    if (o == Outcome::done && mp3 && encode({}) != 1) o = Outcome::writeFailed;
    if (o == Outcome::done && !out.commit()) o = Outcome::writeFailed;
    return finish(o, loop, progress);
}

}  // namespace qo
