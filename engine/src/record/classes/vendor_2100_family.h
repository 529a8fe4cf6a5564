// Classes 2100-2104 and 2130: the standard path, except that disc-at-once data goes out with
// vendor command 0xE1 (a byte count and no address; the drive lays down the pregaps itself),
// class 2100 waits for room in its buffer before each track-at-once write, and class 2101
// ends its tracks with a sequence of its own.
#pragma once
#include "record/mmc_recorder.h"

namespace qo::record {

class Vendor2100Recorder final : public Recorder {
public:
    Vendor2100Recorder(CommandPort& port, int32_t drive, RecorderTraits traits)
        : port_(port), traits_(traits), mmc_(port, drive, traits) {
        mmc_.writeLeadInSectorsWith([this](std::span<const uint8_t> sector) { return vendorWrite(sector); });
    }
    Vendor2100Recorder(const Vendor2100Recorder&) = delete;
    Vendor2100Recorder& operator=(const Vendor2100Recorder&) = delete;
    int32_t drive() const override { return mmc_.drive(); }
    int32_t prepare(const Layout& layout) override;
    int32_t beginTrack(const Layout& layout, size_t index) override;
    int32_t write(std::span<const uint8_t> data, int32_t sectors) override;
    int32_t verify(std::span<const uint8_t> data, int32_t sectors, int32_t& badAddress) override {
        return mmc_.verify(data, sectors, badAddress);
    }
    void verifyFrom(const LayoutTrack& track) override { mmc_.verifyFrom(track); }
    int32_t endTrack(const Layout& layout, size_t index, bool stopped, bool last) override;

    static bool handles(int32_t driveClass);

private:
    int32_t vendorWrite(std::span<const uint8_t> data);
    void waitForBufferRoom();
    int32_t endTrack2101(const Layout& layout, size_t index, bool stopped, bool last);
    void padFirstTrackAfterStop(const Layout& layout, size_t index);

    CommandPort& port_;
    RecorderTraits traits_;
    MmcRecorder mmc_;
    bool discAtOnce_ = false;
};

}  // namespace qo::record
