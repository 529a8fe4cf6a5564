// The ring of shared buffers between one feeder and the writers of an operation. Counters
// and flags are guarded by one lock; sector bytes are copied in and out without it, which is
// safe because a node's bytes change only while no writer holds a claim on it.
#pragma once
#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qo::record {

inline constexpr int32_t kMaxRecorders = 96;
inline constexpr int32_t kSectorsPerNode = 16;
// Sized for raw 2368-byte sectors (audio plus Q sub-channel): 16 sectors of 2352 would not
// hold a node of raw writing.
inline constexpr int32_t kLargestSector = 2368;
inline constexpr size_t kNodeBytes = size_t(kSectorsPerNode) * kLargestSector;
// A program that passes no usable buffer count still gets a ring that can turn.
inline constexpr int32_t kDefaultNodeCount = 32;

struct RingNode {
    std::vector<uint8_t> data = std::vector<uint8_t>(kNodeBytes);
    int32_t bytes = 0;
    int32_t sectors = 0;
    int32_t track = 0;  // index in the layout
    bool endTrack = false;
    bool endLayout = false;
    bool filled = false;
    int32_t writersLeft = 0;
    std::bitset<kMaxRecorders> pending;
};

class BufferRing {
public:
    explicit BufferRing(int32_t requested);
    size_t size() const { return nodes_.size(); }
    RingNode& node(size_t i) { return nodes_[i % nodes_.size()]; }

    // Withdraws a writer from every node it still has to write, freeing those it held last.
    // Caller holds the lock.
    void releaseClaims(int32_t slot);

    std::mutex lock;
    std::condition_variable changed;

private:
    std::vector<RingNode> nodes_;
};

}  // namespace qo::record
