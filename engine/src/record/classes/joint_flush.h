// Class 1700 recorders flush together: when a drive refuses the immediate flush, its writer
// waits until every such writer of the operation has come to the same point. A writer that
// has ended (failed or finished) no longer counts, so nobody waits for it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "record/mmc_recorder.h"

namespace qo::record {

class JointFlush {
public:
    void join();
    void leave();
    // Returns when every writer still taking part has arrived, or when `port` is aborted.
    void arriveAndWait(const CommandPort& port);

private:
    void releaseIfAllArrived();
    std::mutex mutex_;
    std::condition_variable changed_;
    int32_t members_ = 0, arrived_ = 0;
    uint64_t round_ = 0;
};

// A recorder of the standard path whose flush without the immediate bit waits for the others.
class JointFlushRecorder final : public Recorder {
public:
    JointFlushRecorder(CommandPort& port, int32_t drive, RecorderTraits traits, std::shared_ptr<JointFlush> joint);
    ~JointFlushRecorder() override;
    int32_t drive() const override { return mmc_.drive(); }
    int32_t prepare(const Layout& layout) override { return check(mmc_.prepare(layout)); }
    int32_t beginTrack(const Layout& layout, size_t index) override { return check(mmc_.beginTrack(layout, index)); }
    int32_t write(std::span<const uint8_t> data, int32_t sectors) override { return check(mmc_.write(data, sectors)); }
    int32_t verify(std::span<const uint8_t> data, int32_t sectors, int32_t& badAddress) override {
        return check(mmc_.verify(data, sectors, badAddress));
    }
    void verifyFrom(const LayoutTrack& track) override { mmc_.verifyFrom(track); }
    int32_t endTrack(const Layout& layout, size_t index, bool stopped, bool last) override;

private:
    class Port final : public CommandPort {
    public:
        Port(CommandPort& inner, JointFlush& joint) : inner_(inner), joint_(joint) {}
        Reply send(const Command& command, std::span<uint8_t> data) override;
        bool aborted() const override { return inner_.aborted(); }
        void pause(uint32_t ms) override { inner_.pause(ms); }

    private:
        CommandPort& inner_;
        JointFlush& joint_;
    };
    int32_t check(int32_t result);
    void leaveOnce();

    std::shared_ptr<JointFlush> joint_;
    Port port_;
    MmcRecorder mmc_;
    bool left_ = false;
};

}  // namespace qo::record
