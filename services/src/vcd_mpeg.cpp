/*
 * Inspects an MPEG-1 file for VideoCD use. analyzeMpegFile reads three windows of the file: the
 * head, the tail, and a body placed after any RIFF/CDXA header. It scans them for start codes.
 * Duration is the gap between the first pack clock in the head and the first one in the earliest
 * tail block holding one, at 90 kHz; the sector count comes from the file size alone. The stream
 * conforms when any sequence header in the body fits the VideoCD picture limits and the first
 * audio frame, if any, is 44.1 kHz stereo.
 */
#include "vcd_mpeg.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "unique_fd.h"
#include "vardo/base/fd_io.h"
#include "vardo/base/le_record.h"

namespace qosub::vcd {

namespace {

// These counts are in kBlock units and set how much of the file each scan sees.
constexpr int kHeadBlocks = 5;       // where the first clock reference is looked for
constexpr int kTailBlocks = 3;       // and the last one
constexpr int kHeaderBlocks = 100;   // where the sequence header is looked for
constexpr double kClockRate = 90000;

// True only when all four bytes fit in the buffer, so callers may scan up to the end.
bool startCode(std::span<const uint8_t> b, size_t at, uint8_t code) {
    return at + 4 <= b.size() && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 && b[at + 3] == code;
}

// Up to `length` bytes at `offset` (fewer at the end of the file, none after a read error).
std::vector<uint8_t> readAt(int fd, uint64_t offset, size_t length) {
    std::vector<uint8_t> out(length);
    // The vector shrinks to the bytes actually read, and a read error leaves it empty.
    out.resize(vardo::preadFull(fd, out.data(), length, off_t(offset)).value_or(0));
    return out;
}

SequenceHeader sequenceHeaderAt(std::span<const uint8_t> b, size_t at) {
    const uint8_t* p = b.data() + at + 4;
    SequenceHeader h;
    // For example, bytes 0x16 0x00 0xF0 give width 0x160 = 352 and height 0x0F0 = 240.
    h.width = p[0] << 4 | p[1] >> 4;
    h.height = (p[1] & 0x0F) << 8 | p[2];
    h.aspect = p[3] >> 4;
    h.frameRate = p[3] & 0x0F;
    // The 18-bit field counts 400 bit/s units: 2880 gives 1,152,000 bit/s.
    h.bitRate = int64_t(p[4] << 10 | p[5] << 2 | p[6] >> 6) * 400;
    return h;
}

// Where the payload of the MPEG-1 PES packet at `at` starts (after stuffing, buffer size and
// time stamps), and where the packet ends.
std::optional<std::pair<size_t, size_t>> pesPayload(std::span<const uint8_t> b, size_t at) {
    if (at + 6 > b.size()) return std::nullopt;
    // The length field counts bytes after the 6-byte prefix; the end is clipped to the buffer.
    const size_t end = std::min(b.size(), at + 6 + vardo::loadBe16(b.data() + at + 4));
    size_t i = at + 6;
    while (i < end && b[i] == 0xFF) ++i;
    // Skips the 0xFF stuffing, then the 2-byte buffer-size field that starts with bits 01.
    if (i < end && (b[i] >> 6) == 1) i += 2;
    if (i >= end) return std::nullopt;
    // 0010 means a PTS only (5 bytes), 0011 means PTS and DTS (10 bytes), and 0x0F means no time
    // stamp (1 byte).
    if ((b[i] >> 4) == 2) i += 5;
    else if ((b[i] >> 4) == 3) i += 10;
    else if (b[i] == 0x0F) i += 1;
    else return std::nullopt;
    if (i >= end) return std::nullopt;
    return std::pair{i, end};
}

}  // namespace

std::optional<AudioHeader> firstAudioHeader(std::span<const uint8_t> b) {
    // Indexed by the two-bit sampling-rate field; the reserved value 3 is rejected below, before
    // any lookup.
    static constexpr int32_t kRates[] = {44100, 48000, 32000, 0};
    for (size_t at = 0; at + 6 <= b.size(); ++at) {
        if (!startCode(b, at, 0xC0)) continue;
        auto payload = pesPayload(b, at);
        if (!payload) continue;
        for (size_t i = payload->first; i + 4 <= payload->second; ++i) {
            // 12 bits of sync, MPEG-1, a layer, a bit rate and a rate that exist.
            if (b[i] != 0xFF || (b[i + 1] & 0xF8) != 0xF8 || (b[i + 1] & 0x06) == 0) continue;
            const int rate = (b[i + 2] >> 2) & 3, bitRate = b[i + 2] >> 4;
            if (rate == 3 || bitRate == 15) continue;
            // Channel mode 3 is single-channel; every other mode counts as two channels.
            return AudioHeader{kRates[rate], (b[i + 3] >> 6) == 3 ? 1 : 2};
        }
    }
    return std::nullopt;
}

bool isRiffCdxa(std::span<const uint8_t> head) {
    return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "CDXA", 4) == 0;
}

bool isPackHeader(std::span<const uint8_t> b, size_t at) {
    if (!startCode(b, at, 0xBA) || at + 9 > b.size()) return false;
    const int nibble = b[at + 4] >> 4;
    return nibble == 2 || nibble == 3;
}

uint32_t packClock(std::span<const uint8_t> b, size_t at) {
    const uint8_t* p = b.data() + at + 4;
    // 0010 s32..s30 1 | s29..s22 | s21..s15 1 | s14..s7 | s6..s0 1
    const uint64_t scr = (uint64_t(p[0] >> 1) & 7) << 30 | uint64_t(p[1]) << 22 | uint64_t(p[2] >> 1) << 15 |
                         uint64_t(p[3]) << 7 | uint64_t(p[4] >> 1);
    // Only the low 32 bits of the 33-bit clock are kept.
    return uint32_t(scr);
}

std::optional<uint32_t> firstPackClock(std::span<const uint8_t> b) {
    for (size_t i = 0; i + 9 <= b.size(); ++i)
        if (isPackHeader(b, i)) return packClock(b, i);
    return std::nullopt;
}

std::optional<SequenceHeader> firstSequenceHeader(std::span<const uint8_t> b) {
    for (size_t i = 0; i + 12 <= b.size(); ++i)
        if (startCode(b, i, 0xB3)) return sequenceHeaderAt(b, i);
    return std::nullopt;
}

bool conformsToVideoCd(const SequenceHeader& h) {
    // The frame-rate codes are MPEG-1's: 1 and 4 are the NTSC film and video rates, and 3 is 25
    // fps.
    const bool ntsc = h.height == 240 && (h.frameRate == 4 || h.frameRate == 1);
    const bool pal = h.height == 288 && h.frameRate == 3;
    return h.width == 352 && (ntsc || pal) && h.bitRate < 1152400;
}

bool conformsToVideoCd(const AudioHeader& a) { return a.sampleRate == 44100 && a.channels == 2; }

int64_t trackSectorsOf(uint64_t size, bool riffCdxa) {
    // For CDXA, the header is subtracted and the rest divided into raw sectors; otherwise the size
    // is divided into kChunk units. Both add kMargins.
    if (riffCdxa) return int64_t((size < kCdxaHeader ? 0 : size - kCdxaHeader) / kRawSector) + kMargins;
    return int64_t(size / kChunk) + kMargins;
}

std::optional<MpegFacts> analyzeMpegFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st{};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const uint64_t size = uint64_t(st.st_size);
    MpegFacts f;

    const auto head = readAt(fd.get(), 0, kHeadBlocks * kBlock);
    const uint32_t first = firstPackClock(head).value_or(0);
    const uint64_t tailLength = kTailBlocks * kBlock;
    // A file shorter than the tail window is read whole, starting from offset 0.
    const auto tail = readAt(fd.get(), size > tailLength ? size - tailLength : 0, size_t(std::min(size, tailLength)));
    for (size_t block = 0; block < tail.size(); block += kBlock) {
        const std::span<const uint8_t> part(tail.data() + block, std::min(kBlock, tail.size() - block));
        if (auto last = firstPackClock(part)) {
            // With no pack in the head, `first` is 0. Two clocks 90000 ticks apart give 1.0 s;
            // seconds keeps its default when no tail block has a pack.
            f.seconds = double(int64_t(*last) - int64_t(first)) / kClockRate;
            break;
        }
    }

    const bool cdxa = isRiffCdxa(head);
    // Clamped so the size fits the exported int32_t.
    f.trackSectors = int32_t(std::min<int64_t>(trackSectorsOf(size, cdxa), INT32_MAX));
    const auto body = readAt(fd.get(), cdxa ? kCdxaHeader : 0, kHeaderBlocks * kBlock);
    // Every sequence header is looked at: the stream conforms when one of them does.
    for (size_t i = 0; i + 12 <= body.size(); ++i) {
        if (!startCode(body, i, 0xB3)) continue;
        // f.header ends as the first conforming header, or else the last one found; it keeps its
        // default when there is none.
        f.header = sequenceHeaderAt(body, i);
        if (conformsToVideoCd(f.header)) {
            f.conforming = true;
            break;
        }
    }
    // A player expects CD-rate stereo sound beside the picture.
    if (auto audio = firstAudioHeader(body); audio && !conformsToVideoCd(*audio)) f.conforming = false;
    return f;
}

}  // namespace qosub::vcd
