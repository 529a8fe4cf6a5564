// The standard recorder: one command path for the MMC family, prepared disc-at-once with a
// cue sheet or track-at-once with the next writable address, flushed and closed at the end.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disc/command_port.h"
#include "record/raw_audio.h"
#include "record/recorder.h"

namespace qo::record {

struct RecorderTraits {
    int32_t driveClass = 0;
    uint32_t bugs = 0;
    uint32_t flags = 0;
    bool scsiBus = false;
    bool writesCdText = false;
    // The write speed set after the write parameters of every layout and track (0 the
    // fastest); below 0 the recorder leaves the speed as the operation set it.
    int32_t speed = -1;
};

class MmcRecorder final : public Recorder {
public:
    MmcRecorder(CommandPort& port, int32_t drive, RecorderTraits traits) : port_(port), drive_(drive), traits_(traits) {}
    int32_t drive() const override { return drive_; }
    int32_t prepare(const Layout& layout) override;
    int32_t beginTrack(const Layout& layout, size_t index) override;
    int32_t write(std::span<const uint8_t> data, int32_t sectors) override;
    int32_t verify(std::span<const uint8_t> data, int32_t sectors, int32_t& badAddress) override;
    int32_t endTrack(const Layout& layout, size_t index, bool stopped, bool last) override;
    int32_t address() const { return address_; }
    void verifyFrom(const LayoutTrack& track) override;
    // Drives that take the lead-in's CD-TEXT one 96-byte sector a command, with their own
    // write command, instead of 640 sectors a WRITE(10).
    using LeadInSectorWriter = std::function<int32_t(std::span<const uint8_t> sector)>;
    void writeLeadInSectorsWith(LeadInSectorWriter writer) { leadInSector_ = std::move(writer); }
    // The layout's CD-TEXT went into the lead-in at the last preparation.
    bool wroteLeadInText() const { return wroteLeadInText_; }

private:
    int32_t writeParameters(const Layout& layout, const LayoutTrack& track, uint8_t writeType);
    // Lead-in blocks this recorder's blank disc has for CD-TEXT from the host; 0 for none.
    int32_t leadInTextBlocks(const Layout& layout);
    int32_t writeLeadInText(const Layout& layout, int32_t blocks);
    int32_t nextWritableAddress(int32_t& out);
    int32_t writePregap(const LayoutTrack& track);
    int32_t writeAt(int32_t lba, std::span<const uint8_t> data, int32_t sectors);
    // Writes blocks at the current address and advances it; raw writing adds each block's
    // sub-channel on the way.
    int32_t writeHere(std::span<const uint8_t> data, int32_t sectors);
    int32_t writeLeadOut(const Layout& layout);
    int32_t flush();
    void pollUntilAnswering(uint32_t firstPauseMs);
    int32_t closeSession();
    void clearTestBit();
    void afterWriteError();

    CommandPort& port_;
    int32_t drive_;
    RecorderTraits traits_;
    int32_t address_ = 0;
    int32_t layoutFlags_ = 0;
    int32_t sectorSize_ = 2048;
    int32_t mode_ = 1;
    bool userDataOnly_ = false;  // verify: the drive made the Mode 2 sub-headers
    // Raw writing: where the blocks of the current track lie, and the blocks as sent.
    bool raw_ = false;
    TrackSpan span_;
    std::vector<uint8_t> rawBlocks_;
    LeadInSectorWriter leadInSector_;
    bool wroteLeadInText_ = false;
};

// The MCN (page bytes 16-29) and ISRC (32-44) of the track-at-once write parameters; false
// when the page is too short or neither is set, which leaves both cleared.
bool putCodes(std::span<uint8_t> page, const std::string& catalog, const std::string& isrc);

// CLOSE TRACK/SESSION closing the session; when the drive refuses, the write parameters'
// multisession field is cleared and the close sent once more (not on class 2300, nor when
// the page cannot be read: then the first refusal stands). The command result.
int32_t closeSessionOrClosedDisc(CommandPort& port, int32_t driveClass, bool immediate);

// Control/ADR of a track's position entries (cue sheet, Q sub-channel): ADR 1, data 0x40,
// pre-emphasis 0x10, copy permitted 0x20 when the operation carries the copy bit.
uint8_t trackControl(const LayoutTrack& t, bool copyBit);

// The cue sheet of a disc-at-once layout: lead-in, catalog, per track its ISRC, index 0 and
// index 1 entries, lead-out; 8 bytes an entry.
// `leadInText`: the host writes CD-TEXT into the lead-in (data form 0x41).
std::vector<uint8_t> buildCueSheet(const Layout& layout, int32_t driveClass, bool copyBit, bool leadInText = false);

}  // namespace qo::record
