#include "riff_wav.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "audio_codes.h"
#include "vardo/base/le_record.h"

namespace vardo::audio {
namespace {

// A file of millions of empty chunks would otherwise make every probe crawl.
constexpr int kMaxChunks = 4096;
constexpr size_t kFmtBytes = 16;

bool idIs(std::span<const uint8_t> id, const char (&name)[5]) { return std::memcmp(id.data(), name, 4) == 0; }

struct Chunk {
    uint64_t body = 0;  // offset of the first byte after the chunk header
    uint32_t size = 0;  // as declared
};

}  // namespace

uint32_t WavLayout::derivedBits() const {
    if (sampleRate == 0 || channels == 0) return 0;
    return bytesPerSecond / sampleRate / channels * 8;
}

bool WavLayout::isCdAudio() const {
    return formatTag == 1 && sampleRate == uint32_t(kCdRate) && channels == kCdChannels && derivedBits() == 16 &&
           bitsPerSample == 16;
}

int64_t WavLayout::sectors() const { return static_cast<int64_t>((dataSize + kSectorBytes - 1) / kSectorBytes); }

std::optional<WavLayout> parseWav(const ByteSource& bytes) {
    const uint64_t fileSize = bytes.size();
    std::array<uint8_t, 12> riff{};
    if (bytes.readAt(0, riff) != riff.size()) return std::nullopt;
    LeReader head(riff);
    auto riffId = head.bytes(4);
    uint32_t riffSize = head.u32();
    auto waveId = head.bytes(4);
    if (!head.ok() || !idIs(riffId, "RIFF") || !idIs(waveId, "WAVE") || riffSize < 4) return std::nullopt;
    const uint64_t end = std::min<uint64_t>(8 + uint64_t(riffSize), fileSize);

    std::optional<Chunk> fmt, data;
    uint64_t pos = 12;
    for (int n = 0; n < kMaxChunks && pos + 8 <= end && !(fmt && data); ++n) {
        std::array<uint8_t, 8> header{};
        if (bytes.readAt(pos, header) != header.size()) break;
        LeReader r(header);
        auto id = r.bytes(4);
        Chunk chunk{pos + 8, r.u32()};
        if (idIs(id, "fmt ") && !fmt) fmt = chunk;
        if (idIs(id, "data") && !data) data = chunk;
        // Chunk bodies are padded to an even length.
        pos = chunk.body + chunk.size + (chunk.size & 1u);
    }
    if (!fmt || !data || fmt->size < kFmtBytes) return std::nullopt;

    std::array<uint8_t, kFmtBytes> fmtBytes{};
    if (bytes.readAt(fmt->body, fmtBytes) != fmtBytes.size()) return std::nullopt;
    LeReader f(fmtBytes);
    WavLayout w;
    w.formatTag = f.u16();
    w.channels = f.u16();
    w.sampleRate = f.u32();
    w.bytesPerSecond = f.u32();
    (void)f.u16();  // block alignment follows from the rest
    w.bitsPerSample = f.u16();
    if (!f.ok()) return std::nullopt;

    // A data chunk that claims more than the file holds (a cut-off copy, or a writer that never
    // went back to fill in the size) yields what is there, not a track padded with silence.
    w.dataOffset = data->body;
    w.dataSize = data->body < fileSize ? std::min<uint64_t>(data->size, fileSize - data->body) : 0;
    if (w.dataSize == 0) return std::nullopt;
    return w;
}

}  // namespace vardo::audio
