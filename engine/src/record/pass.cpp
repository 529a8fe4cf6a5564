/*
 * Runs one pass of a recording operation. A feeder thread reads each layout track from the source
 * into ring nodes of up to 16 sectors, and one writer thread per recorder takes every node in the
 * same order, then writes or verifies it and ends each track. A filled node carries a bitset of
 * the writers still owed it and a countdown, and the last writer to finish it frees it for the
 * feeder. Writers meet at two barriers, after preparation and after the first track begins. A
 * writer that fails or leaves counts as arrived and drops its claims.
 */
#include "record/pass.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "record/ring.h"
#include "record/track_layout.h"
#include "record/track_sources.h"

namespace qo::record {
namespace {

using Lock = std::unique_lock<std::mutex>;
constexpr auto kPollStep = std::chrono::milliseconds(50);

class Pass {
public:
    Pass(const Layout& layout, SectorSource& source, std::span<Recorder* const> recorders, int32_t bufferCount,
         const PassReport& report)
        : layout_(layout), source_(source), recorders_(recorders), ring_(bufferCount), report_(report) {}

    int32_t run() {
        // Recorders beyond kMaxRecorders (96) get no writer, because the pending bitset has only
        // that many slots.
        const auto count = static_cast<int32_t>(std::min<size_t>(recorders_.size(), kMaxRecorders));
        writerCount_ = count;
        for (int32_t s = 0; s < count; ++s) active_.set(static_cast<size_t>(s));
        std::vector<std::thread> writers;
        writers.reserve(static_cast<size_t>(count));
        for (int32_t s = 0; s < count; ++s) writers.emplace_back([this, s] { writer(s); });
        std::thread feeder([this] { feed(); });
        for (auto& w : writers) w.join();
        {
            // stop_ is set only after every writer has left, so a feeder still waiting for room in
            // the ring returns instead of reading further.
            Lock l(ring_.lock);
            stop_ = true;
        }
        ring_.changed.notify_all();
        feeder.join();
        if (aborted_) return 81;
        // An abort gives 81. Otherwise the result is 1, unless the report asks for source failures
        // and the feeder ended with one.
        return report_.sourceFailureEndsOperation && feederResult_ != 1 ? feederResult_ : 1;
    }

private:
    // Waits under the ring's lock until `ready` holds or the operation stops; an abort
    // request from the program becomes the stop of every thread.
    template <typename Pred>
    bool waitUntil(Lock& l, Pred ready) {
        for (;;) {
            if (ready()) return true;
            if (stop_) return false;
            // abortNow is optional; when it is null, only the writers' own outcomes stop the pass.
            if (report_.abortNow && report_.abortNow->load()) {
                stop_ = aborted_ = true;
                ring_.changed.notify_all();
                return false;
            }
            ring_.changed.wait_for(l, kPollStep);
        }
    }

    bool abortAfterTrack() const { return report_.abortAfterTrack && report_.abortAfterTrack->load(); }

    // After finding the ring full, the feeder waits for a quarter of it to drain so that it
    // refills in runs rather than node by node.
    bool quarterFree(size_t from) {
        // For example, a ring of 32 nodes needs 8 consecutive empty nodes from `from` on; a ring
        // of fewer than 4 nodes needs just 1.
        const size_t span = std::max<size_t>(1, ring_.size() / 4);
        for (size_t k = 0; k < span; ++k)
            if (ring_.node(from + k).filled) return false;
        return true;
    }

    void feed() {
        size_t next = 0;
        for (size_t ti = 0; ti < layout_.tracks.size(); ++ti) {
            const LayoutTrack& t = layout_.tracks[ti];
            // The feeder stops with this result. Writers then find feederDone_ without a node owed
            // to them, and they fail with it.
            if (int32_t r = source_.openTrack(t); r != 1) return feederFailed(r);
            int32_t remaining = t.length, fed = 0;
            while (remaining > 0) {
                RingNode& node = ring_.node(next);
                {
                    Lock l(ring_.lock);
                    // The feeder waits only when the next node is still held. If the pass stops or
                    // aborts, it returns without feeding more.
                    if (node.filled && !waitUntil(l, [&] { return quarterFree(next); })) return;
                }
                // For example, a 40-sector track of 2352-byte sectors fills nodes of 16, 16 and 8
                // sectors. 16 × 2352 bytes fits in a node sized for 2368-byte sectors.
                const int32_t n = std::min(kSectorsPerNode, remaining);
                const size_t bytes = size_t(n) * size_t(t.sectorSize);
                if (int32_t r = source_.read(std::span(node.data).first(bytes), n); r != 1) return feederFailed(r);
                remaining -= n;
                fed += n;
                // A live track has no end of its own: it ends where the program asks, once it
                // is long enough to be a track.
                if ((t.sourceFlags & track_source::liveAudio) && abortAfterTrack() &&
                    fed >= kShortestAudioTrack)
                    remaining = 0;
                Lock l(ring_.lock);
                node.bytes = static_cast<int32_t>(bytes);
                node.sectors = n;
                node.track = static_cast<int32_t>(ti);
                node.endTrack = remaining == 0;
                // An abort-after-track request makes this track the last of the layout, even when
                // more tracks follow.
                node.endLayout = node.endTrack && (ti + 1 == layout_.tracks.size() || abortAfterTrack());
                // The node is owed to every writer still active now. A writer that leaves later
                // withdraws through releaseClaims.
                node.pending = active_;
                node.writersLeft = static_cast<int32_t>(active_.count());
                // With no writers left, the node is never published and feeding ends.
                if (node.writersLeft == 0) return finishFeeding(l);
                node.filled = true;
                ring_.changed.notify_all();
                ++next;
                // unfed is t.length - fed. For example, a 1000-sector live track ended at 400
                // reports 600; a track fed in full reports 0.
                if (node.endTrack && report_.trackFed) report_.trackFed(t.entry, t.length - fed);
                if (node.endLayout) return finishFeeding(l);
            }
        }
        Lock l(ring_.lock);
        finishFeeding(l);
    }

    void finishFeeding(Lock&) {
        feederDone_ = true;
        ring_.changed.notify_all();
    }

    void feederFailed(int32_t r) {
        Lock l(ring_.lock);
        feederResult_ = r;
        finishFeeding(l);
    }

    // A writer leaving before the start barriers still counts as arrived, so that the others
    // never wait for it.
    void leave(int32_t slot, bool& ready, bool& started) {
        // Clearing the slot keeps later nodes from being owed to this writer. releaseClaims frees
        // any node it was the last to owe.
        Lock l(ring_.lock);
        active_.reset(static_cast<size_t>(slot));
        ring_.releaseClaims(slot);
        if (!ready) ++readyCount_, ready = true;
        if (!started) ++startedCount_, started = true;
        ring_.changed.notify_all();
    }

    bool barrier(int32_t& counter, bool& arrived) {
        Lock l(ring_.lock);
        ++counter;
        arrived = true;
        ring_.changed.notify_all();
        // The barrier waits until the count reaches every writer of the pass, including those that
        // already left. It is false on stop or abort.
        return waitUntil(l, [&] { return counter >= writerCount_; });
    }

    void writer(int32_t slot) {
        Recorder& rec = *recorders_[static_cast<size_t>(slot)];
        const auto drive = static_cast<size_t>(rec.drive());
        auto& status = report_.driveStatus[drive];
        // The status is 80 while the writer runs. It ends as 1 on success, 81 when stopped, or the
        // failing result.
        status = 80;
        bool ready = false, started = false;
        auto fail = [&](int32_t r) {
            status = r;
            leave(slot, ready, started);
        };
        const bool verify = layout_.verify();
        // A verify layout skips preparation, beginTrack and endTrack; verifyFrom positions each
        // track instead.
        if (int32_t r = verify ? 1 : rec.prepare(layout_); r != 1) return fail(r);
        if (!barrier(readyCount_, ready)) return fail(81);

        // Each writer keeps its own position in the ring and reads every node in the order the
        // feeder filled them.
        size_t next = 0;
        for (size_t ti = 0; ti < layout_.tracks.size(); ++ti) {
            if (verify) rec.verifyFrom(layout_.tracks[ti]);
            if (int32_t r = verify ? 1 : rec.beginTrack(layout_, ti); r != 1) return fail(r);
            // The second barrier makes all recorders start sending data together once each has
            // begun its first track.
            if (ti == 0 && !barrier(startedCount_, started)) return stopped(rec, ti, slot, ready, started);
            for (;;) {
                RingNode& node = ring_.node(next);
                {
                    Lock l(ring_.lock);
                    const bool has = waitUntil(l, [&] {
                        // The writer's own claim is checked before feederDone_, so nodes filled
                        // before feeding ended are still written.
                        return (node.filled && node.pending.test(size_t(slot))) || feederDone_;
                    });
                    if (!has) {
                        l.unlock();
                        return stopped(rec, ti, slot, ready, started);
                    }
                    // Feeding ended with no node left for this writer, so the source stopped short
                    // of the layout. The result is the feeder's failure, or -24 when it reported
                    // none.
                    if (!(node.filled && node.pending.test(size_t(slot)))) {
                        // The source ended without the rest of the layout.
                        l.unlock();
                        return fail(feederResult_ != 1 ? feederResult_ : -24);
                    }
                }
                // The bytes are read outside the lock. The feeder cannot refill the node while
                // this writer's pending bit keeps writersLeft above zero.
                const auto data = std::span<const uint8_t>(node.data).first(size_t(node.bytes));
                int32_t bad = 0;
                const int32_t r = verify ? rec.verify(data, node.sectors, bad) : rec.write(data, node.sectors);
                // -18 is the verify mismatch; `bad` holds the failing address.
                if (r == -18 && report_.mismatch) report_.mismatch(int32_t(drive), bad);
                if (r != 1) return fail(r);
                report_.progress[drive] += node.sectors;
                bool endTrack = false, endLayout = false;
                {
                    Lock l(ring_.lock);
                    // The end flags are read before the claim is released, because once the node
                    // is freed the feeder may refill it.
                    endTrack = node.endTrack;
                    endLayout = node.endLayout;
                    node.pending.reset(size_t(slot));
                    if (--node.writersLeft == 0) node.filled = false;
                    ring_.changed.notify_all();
                }
                ++next;
                if (!endTrack) continue;
                if (int32_t e = verify ? 1 : rec.endTrack(layout_, ti, false, endLayout); e != 1) return fail(e);
                // endLayout can arrive before the last track when the program asked to abort after
                // a track.
                if (endLayout) {
                    status = 1;
                    return leave(slot, ready, started);
                }
                break;
            }
        }
        status = 1;
        leave(slot, ready, started);
    }

    void stopped(Recorder& rec, size_t ti, int32_t slot, bool& ready, bool& started) {
        // A stopped track is ended as both stopped and last. The result is ignored because the
        // status is 81 either way.
        if (!layout_.verify()) rec.endTrack(layout_, ti, true, true);
        report_.driveStatus[size_t(rec.drive())] = 81;
        leave(slot, ready, started);
    }

    const Layout& layout_;
    SectorSource& source_;
    std::span<Recorder* const> recorders_;
    BufferRing ring_;
    const PassReport& report_;
    // Guarded by the ring's lock.
    std::bitset<kMaxRecorders> active_;
    int32_t writerCount_ = 0, readyCount_ = 0, startedCount_ = 0;
    bool stop_ = false, aborted_ = false, feederDone_ = false;
    int32_t feederResult_ = 1;
};

}  // namespace

int32_t runPass(const Layout& layout, SectorSource& source, std::span<Recorder* const> recorders,
                int32_t bufferCount, const PassReport& report) {
    // Each call builds its own ring and threads, and returns only after all of them have ended.
    return Pass(layout, source, recorders, bufferCount, report).run();
}

}  // namespace qo::record
