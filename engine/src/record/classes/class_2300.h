// Class 2300: older SCSI recorders that are told the layout with vendor commands (set-up
// pages, track ranges, index descriptors, the table of contents) and written with WRITE(10)
// whose control byte marks the last request of a track or of the layout.
#pragma once
#include <vector>

#include "commands/builders.h"
#include "disc/command_port.h"
#include "record/classes/recorder_commands.h"
#include "record/recorder.h"

namespace qo::record {

class Class2300Recorder final : public Recorder {
public:
    Class2300Recorder(CommandPort& port, int32_t drive, int32_t speed) : port_(port), drive_(drive), speed_(speed) {}
    int32_t drive() const override { return drive_; }
    int32_t prepare(const Layout& layout) override;
    int32_t beginTrack(const Layout& layout, size_t index) override;
    int32_t write(std::span<const uint8_t> data, int32_t sectors) override;
    int32_t verify(std::span<const uint8_t> data, int32_t sectors, int32_t& badAddress) override;
    void verifyFrom(const LayoutTrack& track) override;
    int32_t endTrack(const Layout& layout, size_t index, bool stopped, bool last) override;

private:
    int32_t setUp(const Layout& layout, const LayoutTrack& track);
    int32_t findStart(bool trackAtOnce);
    int32_t startFromTrackTable(int32_t& start);
    int32_t range(int32_t start, int32_t length);
    int32_t indexDescriptor(bool pregap, const LayoutTrack& t, uint8_t index);
    int32_t describeTrack(const Layout& layout, size_t index);
    int32_t tableOfContents(const Layout& layout);
    int32_t writePregap(const LayoutTrack& t, int32_t skip);
    int32_t vendor(Op op, uint8_t byte1 = 0);

    CommandPort& port_;
    int32_t drive_;
    int32_t speed_;
    int32_t address_ = 0;
    int32_t remaining_ = 0;
    bool lastTrack_ = false;
    bool discAtOnce_ = false;
    // The last request sent, sent again with control byte 0 after a stop.
    std::vector<uint8_t> lastData_;
    int32_t lastAddress_ = 0, lastSectors_ = 0;
    // This family reads audio with its own CD-DA command.
    VerifyForm verifyForm_{.audioRead = 0xD8};
};

}  // namespace qo::record
