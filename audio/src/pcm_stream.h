// A decoder's output as a pull stream of CD audio bytes (44100 Hz, 16-bit, stereo).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vardo::audio {

class PcmStream {
public:
    virtual ~PcmStream() = default;
    // Fills `out` completely unless the stream ends first; returns the bytes written.
    size_t read(std::span<uint8_t> out);
    bool finished() const { return finished_ && pendingPos_ == pending_.size(); }

protected:
    // Appends the next decoded bytes to `pending`; false once nothing more will come.
    virtual bool decodeMore(std::vector<uint8_t>& pending) = 0;

private:
    // Decoders produce in their own chunk sizes; what a request does not take waits here.
    std::vector<uint8_t> pending_;
    size_t pendingPos_ = 0;
    bool finished_ = false;
};

}  // namespace vardo::audio
