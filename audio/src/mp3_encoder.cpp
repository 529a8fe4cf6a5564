/*
 * Wraps a LAME encoder set up for 44100 Hz stereo at a constant bit rate. encode first hands out
 * bytes already waiting in pending_. It then encodes input in chunks of at most kChunkFrames
 * frames, each joined with any partial 4-byte frame kept in carry_. Encoded bytes collect in
 * pending_ and go into the caller's buffer as far as it has room. An empty input flushes the
 * encoder once, and any later non-empty input is refused.
 */
#include "mp3_encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstring>

#include "audio_codes.h"

namespace vardo::audio {
namespace {

// Indexed by quality, so quality 1 gives 128.
constexpr int kBitRates[] = {96, 128, 192};
// Whole frames of input per LAME call, so that pending output stays small.
constexpr size_t kChunkFrames = 1152 * 8;

// Room reserved for one LAME call. For a full chunk of 9216 frames this is 11520 + 7200 = 18720
// bytes.
size_t worstCaseBytes(size_t frames) { return frames * 5 / 4 + 7200; }

}  // namespace

std::unique_ptr<Mp3Encoder> Mp3Encoder::create(int32_t quality) {
    if (quality < 0 || quality > 2) return nullptr;
    lame_t lame = lame_init();
    if (!lame) return nullptr;
    // The encoder owns the LAME handle from here, so a failed setup below closes it through the
    // destructor.
    std::unique_ptr<Mp3Encoder> encoder(new Mp3Encoder(lame));
    bool ok = lame_set_in_samplerate(lame, kCdRate) == 0 && lame_set_num_channels(lame, kCdChannels) == 0 &&
              lame_set_out_samplerate(lame, kCdRate) == 0 && lame_set_VBR(lame, vbr_off) == 0 &&
              lame_set_brate(lame, kBitRates[quality]) == 0 &&
              // The engine writes the stream front to back and never comes back to fill in a
              // VBR header, and a tag nobody asked for would only be noise.
              lame_set_bWriteVbrTag(lame, 0) == 0 && (lame_set_write_id3tag_automatic(lame, 0), true) &&
              lame_init_params(lame) >= 0;
    if (!ok) return nullptr;
    return encoder;
}

Mp3Encoder::~Mp3Encoder() { lame_close(lame_); }

size_t Mp3Encoder::drain(std::span<uint8_t> out) {
    size_t n = std::min(out.size(), pending_.size() - pendingPos_);
    if (n == 0) return 0;
    std::memcpy(out.data(), pending_.data() + pendingPos_, n);
    pendingPos_ += n;
    // Resetting once everything is handed out keeps pending_ from growing across calls.
    if (pendingPos_ == pending_.size()) {
        pending_.clear();
        pendingPos_ = 0;
    }
    return n;
}

bool Mp3Encoder::encodeChunk(std::span<const uint8_t> pcm) {
    std::vector<uint8_t> bytes(carry_);
    bytes.insert(bytes.end(), pcm.begin(), pcm.end());
    size_t frames = bytes.size() / 4;
    // For example, 2 carried bytes plus 4095 new ones make 4097: 1024 frames are encoded and 1
    // byte is carried.
    carry_.assign(bytes.begin() + std::ptrdiff_t(frames * 4), bytes.end());
    if (frames == 0) return true;
    samples_.resize(frames * 2);
    for (size_t i = 0; i < samples_.size(); ++i)
        samples_[i] = int16_t(uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    size_t old = pending_.size();
    pending_.resize(old + worstCaseBytes(frames));
    int n = lame_encode_buffer_interleaved(lame_, samples_.data(), int(frames), pending_.data() + old,
                                           int(pending_.size() - old));
    // Trims the reserve to what LAME wrote; a negative result leaves pending_ as it was and fails
    // the call.
    pending_.resize(old + size_t(std::max(n, 0)));
    return n >= 0;
}

bool Mp3Encoder::flush() {
    size_t old = pending_.size();
    pending_.resize(old + worstCaseBytes(kChunkFrames));
    int n = lame_encode_flush(lame_, pending_.data() + old, int(pending_.size() - old));
    pending_.resize(old + size_t(std::max(n, 0)));
    flushed_ = true;
    return n >= 0;
}

EncodeResult Mp3Encoder::encode(std::span<const uint8_t> pcm, std::span<uint8_t> out) {
    // Both refusals come before anything is drained, so no waiting bytes are lost.
    if (out.size() < kMinOutput) return {-1};
    if (flushed_ && !pcm.empty()) return {-1};
    size_t written = drain(out);
    size_t consumed = 0;
    if (pcm.empty()) {
        // The flush waits until pending_ is empty, so callers repeat empty calls until one writes
        // nothing.
        if (!flushed_ && pending_.empty() && !flush()) return {-1};
        written += drain(out.subspan(written));
        return {1, int32_t(written), 0};
    }
    // New input is taken only while everything encoded so far fits in the caller's buffer.
    while (pending_.empty() && consumed < pcm.size()) {
        // At most 9216 frames, which is 36864 bytes, per LAME call.
        size_t take = std::min(pcm.size() - consumed, kChunkFrames * 4);
        if (!encodeChunk(pcm.subspan(consumed, take))) return {-1};
        consumed += take;
        written += drain(out.subspan(written));
    }
    return {1, int32_t(written), int32_t(consumed)};
}

}  // namespace vardo::audio
