/*
 * Reads PCM sound from RIFF WAVE bytes and builds the built-in tunes as sine tones. parseWave
 * walks the chunk list with a little-endian reader. It takes the layout from "fmt " and returns at
 * the first "data" chunk that follows it. builtInTune maps a resource number to a note list, which
 * tune renders as 22050 Hz mono 16-bit samples.
 */
#include "wave_sound.h"

#include <cmath>
#include <numbers>

#include "vardo/base/le_record.h"

namespace qosub {
namespace {

// Puts the first character in the low byte, so it equals the value a little-endian u32 read gives.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
           (uint32_t(uint8_t(s[3])) << 24);
}

std::optional<WaveSound> refuse(std::string* problem, const char* why) {
    if (problem) *problem = why;
    return std::nullopt;
}

// Notes as (frequency, milliseconds); a short fade at both ends avoids clicks.
WaveSound tune(std::initializer_list<std::pair<double, int>> notes) {
    WaveSound w{22050, 1, 16, {}};
    vardo::LeWriter out;
    for (auto [freq, ms] : notes) {
        // Samples per note: 22050 × 120 / 1000 = 2646 for 120 ms.
        size_t n = w.rate * static_cast<size_t>(ms) / 1000;
        // Each fade is a quarter of the note, at most 220 samples.
        size_t fade = std::min<size_t>(n / 4, 220);
        for (size_t i = 0; i < n; ++i) {
            double gain = 0.3;
            if (i < fade) gain *= double(i) / double(fade);
            if (n - i < fade) gain *= double(n - i) / double(fade);
            // Phase restarts at zero for each note, and the peak is 0.3 of full scale.
            double v = gain * std::sin(2 * std::numbers::pi * freq * double(i) / w.rate);
            out.i16(static_cast<int16_t>(v * 32767));
        }
    }
    w.samples = out.take();
    return w;
}

}  // namespace

std::optional<WaveSound> parseWave(std::span<const uint8_t> file, std::string* problem) {
    vardo::LeReader r(file);
    if (r.u32() != fourcc("RIFF")) return refuse(problem, "not a RIFF file");
    r.u32();  // the RIFF size is often wrong in files written by streaming tools
    if (r.u32() != fourcc("WAVE")) return refuse(problem, "not a WAVE file");
    WaveSound w;
    bool haveFormat = false;
    while (r.ok() && r.remaining() >= 8) {
        uint32_t id = r.u32();
        uint32_t size = r.u32();
        if (id == fourcc("fmt ")) {
            // The format needs at least 16 bytes inside the file; bytes past 16 are consumed by
            // the sub-reader and ignored.
            if (size < 16 || size > r.remaining()) return refuse(problem, "bad format chunk");
            vardo::LeReader f(r.bytes(size));
            uint16_t format = f.u16();
            w.channels = f.u16();
            w.rate = f.u32();
            // Byte rate and block alignment are skipped.
            f.u32();
            f.u16();
            w.bits = f.u16();
            if (format != 1) return refuse(problem, "not PCM");
            if (w.channels < 1 || w.channels > 2 || (w.bits != 8 && w.bits != 16) || w.rate < 4000 || w.rate > 192000)
                return refuse(problem, "unsupported PCM layout");
            haveFormat = true;
        } else if (id == fourcc("data")) {
            if (!haveFormat) return refuse(problem, "data before format");
            // A data chunk cut short by a crash still plays as far as it goes.
            size_t n = std::min<size_t>(size, r.remaining());
            // Trims to whole frames: 16-bit stereo has 4-byte frames, so 1003 bytes become 1000.
            size_t frame = w.channels * w.bits / 8u;
            n -= n % frame;
            auto bytes = r.bytes(n);
            w.samples.assign(bytes.begin(), bytes.end());
            return w;
        } else {
            if (size > r.remaining()) return refuse(problem, "chunk runs past the end");
            r.skip(size);
        }
        // Chunks are padded to even sizes; the pad byte is skipped when one is left.
        if (size % 2 && r.remaining() > 0) r.skip(1);
    }
    return refuse(problem, "no data chunk");
}

std::optional<WaveSound> builtInTune(int32_t resource) {
    switch (resource) {
    case 1001: return tune({{880, 120}});
    case 1012: return tune({{659, 110}, {880, 110}, {1319, 220}});  // done
    case 1014: return tune({{440, 180}, {330, 180}, {220, 320}});   // failed
    default: return std::nullopt;
    }
}

}  // namespace qosub
