// MPEG-1 layer III encoding of CD audio at a constant bit rate, fed in pieces of any size.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct lame_global_struct;

namespace vardo::audio {

struct EncodeResult {
    int32_t status = 1;  // 1, or negative on a failure
    int32_t outputBytes = 0;
    int32_t inputConsumed = 0;
};

class Mp3Encoder {
public:
    // Quality 0, 1, 2 gives 96, 128, 192 kbit/s; null for another quality or a refusal.
    static std::unique_ptr<Mp3Encoder> create(int32_t quality);
    ~Mp3Encoder();
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    // Takes what it can of `pcm` and writes finished bytes into `out`; empty `pcm` flushes.
    // The bytes produced depend only on the PCM given, never on how it was split up.
    EncodeResult encode(std::span<const uint8_t> pcm, std::span<uint8_t> out);

    // The smallest output buffer accepted: the largest layer III frame.
    static constexpr size_t kMinOutput = 1441;

private:
    explicit Mp3Encoder(lame_global_struct* lame) : lame_(lame) {}
    size_t drain(std::span<uint8_t> out);
    bool encodeChunk(std::span<const uint8_t> pcm);
    bool flush();

    lame_global_struct* lame_;
    std::vector<uint8_t> pending_;  // encoded bytes the caller's buffer had no room for
    size_t pendingPos_ = 0;
    std::vector<uint8_t> carry_;    // a partial sample frame left by an odd-sized input
    std::vector<int16_t> samples_;
    bool flushed_ = false;
};

}  // namespace vardo::audio
