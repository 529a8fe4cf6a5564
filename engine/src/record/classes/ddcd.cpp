/*
 * Recognises a double-density disc from its ATIP and fits a layout and page 5 to it.
 * DdcdUserDataWriter wraps another recorder: for Mode 2 tracks of a DDCD layout that is not being
 * verified, it cuts each ring block down to its 2048 user-data bytes before handing it on.
 */
#include "record/classes/ddcd.h"

#include <cstring>

#include "disc/disc_commands.h"

namespace qo::record {
namespace {

constexpr uint8_t kAtipDdcdBit = 0x08;  // ATIP byte 4 (the first descriptor byte)
constexpr size_t kSubHeader = 8;
constexpr size_t kUserData = 2048;
constexpr uint8_t kDdcdDataBlockType = 10;
constexpr uint8_t kXaSessionFormat = 0x20;

}  // namespace

bool readsAtipBeforeWriting(const DriveEntry& e) {
    // A drive with no quirk bit skips the ATIP check even when it can write DDCD.
    return e.bugs != 0 && (e.has(kCapWriteDdcdR) || e.has(kCapWriteDdcdRw));
}

bool atipSaysDdcd(CommandPort& port) {
    std::vector<uint8_t> atip(28);
    const Reply r = port.send(cmd::readToc(4, false, 0, static_cast<uint16_t>(atip.size())), atip);
    return r.ok() && (atip[4] & kAtipDdcdBit) != 0;
}

void writeAsDdcd(Layout& layout) {
    layout.ddcd = true;
    layout.flags = (layout.flags & ~op_flag::discAtOnce) | op_flag::trackAtOnce;
    for (auto& t : layout.tracks) t.subHeadersByDrive = t.mode == 2;
}

void putDdcdTrackForm(std::span<uint8_t> p) {
    if (p.size() < 9) return;
    // Data track, copy permitted and bit 4 set; pre-emphasis and fixed packets off.
    p[3] = static_cast<uint8_t>((p[3] & ~0x21) | 0x16);
    p[4] = static_cast<uint8_t>((p[4] & 0xF0) | kDdcdDataBlockType);
    p[8] = kXaSessionFormat;
}

int32_t DdcdUserDataWriter::beginTrack(const Layout& layout, size_t index) {
    const LayoutTrack& t = layout.tracks[index];
    // A stride of 0 passes the whole track through unchanged, as it does for every verifying pass.
    stride_ = layout.ddcd && t.mode == 2 && !layout.verify() ? t.sectorSize : 0;
    return inner_->beginTrack(layout, index);
}

int32_t DdcdUserDataWriter::write(std::span<const uint8_t> data, int32_t sectors) {
    if (stride_ == 0) return inner_->write(data, sectors);
    const auto stride = static_cast<size_t>(stride_);
    if (stride < kSubHeader + kUserData || data.size() < stride * size_t(sectors)) return -20;
    packed_.resize(kUserData * size_t(sectors));
    for (size_t i = 0; i < size_t(sectors); ++i)
        std::memcpy(packed_.data() + i * kUserData, data.data() + i * stride + kSubHeader, kUserData);
    return inner_->write(packed_, sectors);
}

}  // namespace qo::record
