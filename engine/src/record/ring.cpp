/*
 * Sizes the ring (32 nodes for a non-positive request) and withdraws a leaving writer's claims,
 * freeing nodes it held last.
 */
#include "record/ring.h"

namespace qo::record {

BufferRing::BufferRing(int32_t requested) : nodes_(static_cast<size_t>(requested > 0 ? requested : kDefaultNodeCount)) {}

void BufferRing::releaseClaims(int32_t slot) {
    for (auto& n : nodes_) {
        if (!n.filled || !n.pending.test(static_cast<size_t>(slot))) continue;
        n.pending.reset(static_cast<size_t>(slot));
        if (--n.writersLeft == 0) n.filled = false;
    }
    changed.notify_all();
}

}  // namespace qo::record
