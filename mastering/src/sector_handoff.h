// Hand-over of sectors between the reader (ReadImageSectors) and the build thread: the
// reader lends its buffer, the thread fills it and gives it back. At any moment exactly one
// side works on the buffer.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>

namespace vardo::mas {

// Thrown inside the build thread when the tree stops it (restart, close); never leaves it.
struct BuildStopped {};

class SectorHandoff {
public:
    explicit SectorHandoff(size_t blockSize) : blockSize_(blockSize) {}

    // Reader side: lends `count` blocks and waits until the thread gives them back.
    // Returns false when the image was already complete before the call.
    bool request(uint8_t* buffer, int32_t count, int32_t* delivered);
    bool finished() const;
    int32_t result() const;

    // Thread side: room for at least one block in the lent buffer (waiting for a request
    // when none is lent or the lent one is full).
    std::span<uint8_t> room();
    void advance(size_t blocks);
    // Ends the image with a result (1001 or negative) and gives the buffer back.
    void finish(int32_t result);

    // Either side: makes the thread's next wait throw BuildStopped and wakes the reader.
    void stop();

private:
    void giveBackLocked();

    const size_t blockSize_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint8_t* buffer_ = nullptr;
    size_t capacity_ = 0;   // blocks lent
    size_t used_ = 0;       // blocks filled
    bool lent_ = false;
    bool finished_ = false;
    bool stopped_ = false;
    int32_t result_ = 1001;
};

}  // namespace vardo::mas
