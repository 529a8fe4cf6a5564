// Double-density CD (DDCD) writing. Before a pass, a recorder that can write DDCD and has any
// quirk bit looks at its disc's ATIP: a DDCD disc is written track-at-once, with the page 5
// form of a DDCD track, and class 2130 sends the Mode 2 tracks of such a disc as their
// 2048-byte user data, the drive adding the sub-headers.
#pragma once
#include <memory>
#include <vector>

#include "disc/command_port.h"
#include "frame/drive_entry.h"
#include "record/layout.h"
#include "record/recorder.h"

namespace qo::record {

inline constexpr int32_t kDdcdWritingClass = 2130;

// A recorder of `e` looks at the ATIP before writing.
bool readsAtipBeforeWriting(const DriveEntry& e);

// True when the ATIP (READ TOC format 4) marks a double-density disc.
bool atipSaysDdcd(CommandPort& port);

// The layout goes to (or, verifying, comes from) a DDCD disc: track-at-once, DDCD track
// form, Mode 2 sub-headers made by the drive.
void writeAsDdcd(Layout& layout);

// Page 5 of a track on a DDCD disc: track mode bits, data block type 10 and session format
// 0x20 (`page` from byte 0 of the page).
void putDdcdTrackForm(std::span<uint8_t> page);

// Class 2130 with a DDCD disc: every Mode 2 block of the ring goes out as the 2048 bytes
// after its sub-header; anything else passes through to the wrapped recorder.
class DdcdUserDataWriter final : public Recorder {
public:
    explicit DdcdUserDataWriter(std::unique_ptr<Recorder> inner) : inner_(std::move(inner)) {}
    int32_t drive() const override { return inner_->drive(); }
    int32_t prepare(const Layout& layout) override { return inner_->prepare(layout); }
    int32_t beginTrack(const Layout& layout, size_t index) override;
    int32_t write(std::span<const uint8_t> data, int32_t sectors) override;
    int32_t verify(std::span<const uint8_t> data, int32_t sectors, int32_t& badAddress) override {
        return inner_->verify(data, sectors, badAddress);
    }
    void verifyFrom(const LayoutTrack& track) override { inner_->verifyFrom(track); }
    int32_t endTrack(const Layout& layout, size_t index, bool stopped, bool last) override {
        return inner_->endTrack(layout, index, stopped, last);
    }

private:
    std::unique_ptr<Recorder> inner_;
    int32_t stride_ = 0;  // bytes of one ring block of a Mode 2 track; 0 when passing through
    std::vector<uint8_t> packed_;
};

}  // namespace qo::record
