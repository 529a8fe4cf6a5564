// The DVD-R/RW recorders (classes 1200, 1300, 1301, 1303, and 1302 with a DVD medium):
// disc-at-once into one reserved track that the drive closes when it is full, or incremental
// tracks reserved one by one and closed with the session at the end.
#pragma once
#include "disc/command_port.h"
#include "record/mmc_recorder.h"

namespace qo::record {

class DvdRecorder final : public Recorder {
public:
    DvdRecorder(CommandPort& port, int32_t drive, RecorderTraits traits, int32_t speed)
        : port_(port), drive_(drive), traits_(traits), speed_(speed) {}
    int32_t drive() const override { return drive_; }
    int32_t prepare(const Layout& layout) override;
    int32_t beginTrack(const Layout& layout, size_t index) override;
    int32_t write(std::span<const uint8_t> data, int32_t sectors) override;
    int32_t verify(std::span<const uint8_t> data, int32_t sectors, int32_t& badAddress) override;
    int32_t endTrack(const Layout& layout, size_t index, bool stopped, bool last) override;

    static bool handles(int32_t driveClass, bool dvdMedium);

private:
    int32_t writeParameters(const Layout& layout, uint8_t writeType);
    int32_t setStreaming(int32_t sectors);
    void sendTimeStamp();
    int32_t reserve(int32_t sectors);
    void setTestBit(bool on);

    CommandPort& port_;
    int32_t drive_;
    RecorderTraits traits_;
    int32_t speed_;
    int32_t address_ = 0;
};

}  // namespace qo::record
