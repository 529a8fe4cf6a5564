// The class 3500 writer with a DVD+RW: data goes to its addresses directly. When the
// operation formatted the disc before writing, the drive goes on formatting in the background
// and each track ends once it reports the format complete. A DVD+RW has no test writing: a
// test pass sends nothing that would change the disc.
#pragma once
#include "disc/command_port.h"
#include "record/mmc_recorder.h"

namespace qo::record {

class DvdPlusRwRecorder final : public Recorder {
public:
    DvdPlusRwRecorder(CommandPort& port, int32_t drive, bool formattedByOperation)
        : port_(port), drive_(drive), formatted_(formattedByOperation) {}
    int32_t drive() const override { return drive_; }
    int32_t prepare(const Layout& layout) override;
    int32_t beginTrack(const Layout& layout, size_t index) override;
    int32_t write(std::span<const uint8_t> data, int32_t sectors) override;
    int32_t verify(std::span<const uint8_t> data, int32_t sectors, int32_t& badAddress) override;
    void verifyFrom(const LayoutTrack& track) override { address_ = track.start; }
    int32_t endTrack(const Layout& layout, size_t index, bool stopped, bool last) override;

    static constexpr int kProfile = 0x1A;

private:
    int32_t waitForBackgroundFormat();

    CommandPort& port_;
    int32_t drive_;
    int32_t address_ = 0;
    bool formatted_;
    bool test_ = false;
};

}  // namespace qo::record
