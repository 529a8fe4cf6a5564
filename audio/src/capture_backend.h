// The sound card's capture side, behind an interface so that tests can stand in for it.
#pragma once
#include <cstdint>
#include <memory>
#include <span>

namespace vardo::audio {

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    // Opens the default capture device for 44100 Hz 16-bit stereo: kDone, kNoInputDevice,
    // kInputOpen or kInputBuffers.
    virtual int32_t open() = 0;
    // kDone or kInputStart.
    virtual int32_t start() = 0;
    // Waits at most timeoutMs for captured bytes: their count, 0 when none came, -1 when the
    // device failed for good.
    virtual long capture(std::span<uint8_t> out, int timeoutMs) = 0;
    virtual void stop() = 0;
};

std::unique_ptr<CaptureBackend> makeAlsaCapture();

}  // namespace vardo::audio
