/*
 * Implements the mode-page round trip. ModePage::read fetches one page with MODE SENSE(10),
 * falling back to MODE SENSE(6), and records where the page starts in its buffer and which form
 * answered. bytes() exposes the page in place, and write() sends the buffer back with the matching
 * MODE SELECT form, so read must come before both. ModePageGuard chains these: read, save a copy,
 * let the caller edit, write, and on destruction copy the saved bytes back and write once more.
 * CommandPort's default pause lives here too.
 */
#include "mode_page.h"

#include <algorithm>
#include <thread>

#include "disc/disc_commands.h"
#include "vardo/base/le_record.h"

namespace qo {

void CommandPort::pause(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool ModePage::read() {
    buffer_.assign(256, 0);
    Reply r = port_.send(modeSense10(page_, static_cast<uint16_t>(buffer_.size())), buffer_);
    if (r.ok()) {
        tenByte_ = true;
        // The 10-byte header is 8 bytes, with the block-descriptor length at bytes 6-7, and the
        // page follows the descriptors; for example, a length of 8 puts the page at offset 16.
        const size_t blockDescriptors = vardo::loadBe16(buffer_.data() + 6);
        offset_ = 8 + blockDescriptors;
    } else {
        // The buffer is cleared so that nothing from the failed 10-byte attempt can be read as
        // page data.
        std::fill(buffer_.begin(), buffer_.end(), 0);
        // The 6-byte form has a one-byte allocation length, so only the first 255 bytes are
        // offered.
        r = port_.send(modeSense6(page_, 255), std::span(buffer_).first(255));
        if (!r.ok()) {
            readResult_ = r.result;
            return false;
        }
        tenByte_ = false;
        // The 6-byte header is 4 bytes, with the block-descriptor length in byte 3.
        offset_ = 4 + buffer_[3];
    }
    // A transferred count of 0 is treated as unknown and the whole buffer counts; otherwise checks
    // stay within what the drive sent.
    const size_t limit = std::min<size_t>(r.transferred ? r.transferred : buffer_.size(), buffer_.size());
    // The page code is the low six bits of the page's first byte; a different code, or a reply too
    // short to hold the two page header bytes, gives -13.
    if (offset_ + 2 > limit || (buffer_[offset_] & 0x3F) != page_) {
        readResult_ = -13;
        return false;
    }
    readResult_ = 1;
    // Page length is byte 1 plus the two header bytes, clipped to the received data; for example,
    // a length byte of 0x0E spans 16 bytes.
    length_ = std::min<size_t>(2 + buffer_[offset_ + 1], limit - offset_);
    return true;
}

std::span<uint8_t> ModePage::bytes() { return std::span(buffer_).subspan(offset_, length_); }

int32_t ModePage::write() {
    // The header's mode data length is reserved in MODE SELECT; the page's PS bit likewise.
    std::vector<uint8_t> out(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(offset_ + length_));
    out[offset_] &= 0x3F;
    if (tenByte_) {
        // The 10-byte header's mode data length is bytes 0-1; the 6-byte header's is byte 0 alone.
        out[0] = out[1] = 0;
        Reply r = port_.send(cmd::modeSelect10(static_cast<uint16_t>(out.size())), out);
        if (r.ok()) return 1;
        // Without the block descriptor, as some drives want.
        std::vector<uint8_t> bare(8, 0);
        // The retry sends a zeroed 8-byte header, so the descriptor length is 0, followed by the
        // page bytes alone.
        bare.insert(bare.end(), out.begin() + static_cast<ptrdiff_t>(offset_), out.end());
        r = port_.send(cmd::modeSelect10(static_cast<uint16_t>(bare.size())), bare);
        // The result is the retry's, whatever the first attempt returned.
        return r.result;
    }
    out[0] = 0;
    Reply r = port_.send(cmd::modeSelect6(static_cast<uint8_t>(out.size())), out);
    return r.result;
}

ModePageGuard::ModePageGuard(CommandPort& port, uint8_t page, const std::function<void(std::span<uint8_t>)>& change)
    : page_(port, page) {
    // When the read fails, change is never called, the guard stays inactive and the destructor
    // restores nothing.
    if (!page_.read()) return;
    auto b = page_.bytes();
    saved_.assign(b.begin(), b.end());
    change(b);
    // The destructor restores only when this write returned 1.
    active_ = page_.write() == 1;
}

ModePageGuard::~ModePageGuard() {
    if (!active_) return;
    auto b = page_.bytes();
    // saved_ has the length of bytes(), since both come from the same read; the restoring write's
    // result is discarded.
    std::copy(saved_.begin(), saved_.end(), b.begin());
    (void)page_.write();
}

}  // namespace qo
