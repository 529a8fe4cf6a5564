// Reading sectors: READ(10)/(12) in the block size MODE SELECT set, READ CD and READ CD
// MSF with their field and sub-channel selections, and READ CD-DA.
#include <algorithm>
#include <cstring>

#include <vardo/base/le_record.h>

#include "cd_math.h"
#include "optical_device.h"
#include "sector_forms.h"

namespace qohelper {

using vardo::loadBe16;
using vardo::loadBe24;
using vardo::loadBe32;

namespace {

Sense mediumError(int32_t lba) {
    Sense s = sense::kUnrecoveredRead;
    s.infoValid = true;
    s.info = lba;
    return s;
}

// The part of a raw sector a READ(10) of `blockSize` returns; -1 when this sector cannot
// be read at that size.
int blockOffset(const Track& t, std::span<const uint8_t, 2352> raw, uint32_t blockSize) {
    // Offsets into the 2352-byte raw sector: 12 sync bytes and a 4-byte header put Mode 1 user
    // data at 16, and a Mode 2 XA form 1 sector adds an 8-byte subheader, giving 24; a 2048-byte
    // read of a form 2 sector returns -1.
    switch (blockSize) {
    case 2048:
        if (t.mode == TrackMode::Mode1) return 16;
        if (t.mode == TrackMode::Mode2Xa && !isForm2(raw)) return 24;
        return -1;
    // 2336 bytes start right after the header, so only data tracks that are not Mode 1 qualify;
    // 2340 keeps the header and drops only the sync bytes.
    case 2336: return t.isData() && t.mode != TrackMode::Mode1 ? 16 : -1;
    case 2340: return t.isData() ? 12 : -1;
    // Any track, audio included, can be read whole at 2352.
    case 2352: return 0;
    }
    return -1;
}

}  // namespace

CommandResult OpticalDevice::read10(CommandIo& io) {
    // READ(10): LBA in CDB bytes 2-5, 16-bit transfer length in bytes 7-8.
    return readBlocks(io, static_cast<int32_t>(loadBe32(io.cdb.data() + 2)), loadBe16(io.cdb.data() + 7));
}

CommandResult OpticalDevice::read12(CommandIo& io) {
    // READ(12): same LBA field, 32-bit transfer length in bytes 6-9.
    return readBlocks(io, static_cast<int32_t>(loadBe32(io.cdb.data() + 2)), loadBe32(io.cdb.data() + 6));
}

CommandResult OpticalDevice::readBlocks(CommandIo& io, int32_t lba, int64_t count) {
    const DiscLayout& d = medium_->layout();
    // A zero-length read succeeds with no data, before the range check, so even an LBA past the
    // end passes.
    if (count == 0) return {};
    // The sum is 64-bit because count is, so a length near the 32-bit maximum cannot wrap; with
    // usedBlocks 1000, LBA 998 and count 3 give 1001 and fail.
    if (lba < 0 || lba + count > d.usedBlocks()) return {Outcome::CheckCondition, sense::kLbaOutOfRange};
    // Never make more than the caller has room for (plus one block to show the overrun).
    const int64_t fits = std::min<int64_t>(count, io.allocation / blockSize_ + 1);
    // Only the clipped run of `fits` blocks is checked, before any data is built, and the block
    // mediumErrorIn returns goes into the sense information field.
    if (auto bad = mediumErrorIn(lba, static_cast<int32_t>(fits))) return {Outcome::CheckCondition, mediumError(*bad)};
    // Allocation 5000 at block size 2048 gives fits = 5000/2048 + 1 = 3, so 6144 bytes, more than
    // the host allowed.
    io.dataIn.resize(size_t(fits) * blockSize_);
    std::array<uint8_t, 2352> raw{};
    for (int64_t i = 0; i < fits; ++i) {
        const int32_t at = lba + static_cast<int32_t>(i);
        const Track* t = d.trackAt(at);
        if (!t) return {Outcome::CheckCondition, sense::kLbaOutOfRange};
        if (!rawSector(*medium_, *t, at, raw)) return {Outcome::CheckCondition, mediumError(at)};
        int off = blockOffset(*t, raw, blockSize_);
        // A block size the track's mode cannot give fails the whole command, even after earlier
        // blocks were copied.
        if (off < 0) return {Outcome::CheckCondition, sense::kIllegalModeForTrack};
        // For every offset blockOffset returns, n equals blockSize; the min only bounds the copy
        // to the raw buffer.
        size_t n = std::min<size_t>(blockSize_, 2352 - size_t(off));
        std::memcpy(io.dataIn.data() + size_t(i) * blockSize_, raw.data() + off, n);
    }
    // The head rests on the last block actually transferred, not the last one requested.
    headPosition_ = lba + static_cast<int32_t>(fits) - 1;
    pace(fits, sectorsPerSecond());
    return {};
}

CommandResult OpticalDevice::readCd(CommandIo& io) {
    const uint8_t* c = io.cdb.data();
    // READ CD: expected sector type in bits 2-4 of byte 1, 24-bit length in bytes 6-8, field
    // selection in byte 9, sub-channel selection in the low three bits of byte 10.
    return readCdRange(io, static_cast<int32_t>(loadBe32(c + 2)), loadBe24(c + 6), (c[1] >> 2) & 7, c[9], c[10] & 7);
}

CommandResult OpticalDevice::readCdMsf(CommandIo& io) {
    const uint8_t* c = io.cdb.data();
    // The end address is exclusive: count is to - from, so equal addresses read nothing.
    int32_t from = msfToLba(c[3], c[4], c[5]);
    int32_t to = msfToLba(c[6], c[7], c[8]);
    if (to < from) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    return readCdRange(io, from, to - from, (c[1] >> 2) & 7, c[9], c[10] & 7);
}

CommandResult OpticalDevice::readCdRange(CommandIo& io, int32_t lba, int64_t count, uint8_t expected, uint8_t byte9,
                                         uint8_t sub) {
    const DiscLayout& d = medium_->layout();
    if (!isCd(d.kind)) return {Outcome::CheckCondition, sense::kCannotReadIncompatible};
    // Expected types run 0-5; the only sub-channel selections accepted are 0, 1, 2 and 4.
    if (expected > 5 || (sub != 0 && sub != 1 && sub != 2 && sub != 4)) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    if (count == 0) return {};
    if (lba < 0 || lba + count > d.usedBlocks()) return {Outcome::CheckCondition, sense::kLbaOutOfRange};
    // A Q selection takes 16 bytes per block: 12 bytes of Q are copied and the last 4 stay zero
    // from the resize.
    const size_t subBytes = sub == 0 ? 0 : sub == 2 ? 16 : 96;
    std::array<uint8_t, 2352> raw{};
    std::vector<uint8_t>& out = io.dataIn;
    out.clear();
    // The test runs before each block, so one block past the allocation can still be added.
    for (int64_t i = 0; i < count && out.size() <= io.allocation; ++i) {
        const int32_t at = lba + static_cast<int32_t>(i);
        const Track* t = d.trackAt(at);
        if (!t) return {Outcome::CheckCondition, sense::kLbaOutOfRange};
        if (mediumErrorIn(at, 1)) return {Outcome::CheckCondition, mediumError(at)};
        if (!rawSector(*medium_, *t, at, raw)) return {Outcome::CheckCondition, mediumError(at)};
        if (!sectorMatches(*t, raw, static_cast<ExpectedType>(expected))) return {Outcome::CheckCondition, sense::kIllegalModeForTrack};
        // The first call, with an empty span, only measures the selected fields (negative for a
        // combination it refuses); the second fills them in.
        int n = selectFields(*t, raw, byte9, {});
        if (n < 0) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
        size_t base = out.size();
        out.resize(base + size_t(n) + subBytes);
        selectFields(*t, raw, byte9, std::span<uint8_t>(out.data() + base, size_t(n)));
        uint8_t* s = out.data() + base + n;
        if (sub == 1) {
            std::array<uint8_t, 96> pw{};
            // Sub-channel stored with the medium wins; otherwise it is made from the layout.
            if (!medium_->readStoredSub(*t, at, pw)) pw = subchannelRaw(d, *t, at);
            std::memcpy(s, pw.data(), 96);
        } else if (sub == 2) {
            auto q = subchannelQ(d, *t, at);
            std::memcpy(s, q.data(), 12);
        }
    }
    // Unlike readBlocks, the head and pacing use the requested count even when the allocation
    // ended the loop early.
    headPosition_ = lba + static_cast<int32_t>(count) - 1;
    pace(count, sectorsPerSecond());
    return {};
}

CommandResult OpticalDevice::readCdDa(CommandIo& io) {
    const uint8_t* c = io.cdb.data();
    // READ CD-DA: LBA in bytes 2-5, 32-bit count in bytes 6-9, sub-code selection 0-3 in byte 10.
    const int32_t lba = static_cast<int32_t>(loadBe32(c + 2));
    const uint32_t count = loadBe32(c + 6);
    const uint8_t subcode = c[10];
    if (subcode > 3) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    const DiscLayout& d = medium_->layout();
    if (!isCd(d.kind)) return {Outcome::CheckCondition, sense::kCannotReadIncompatible};
    if (count == 0) return {};
    if (lba < 0 || int64_t(lba) + count > d.usedBlocks()) return {Outcome::CheckCondition, sense::kLbaOutOfRange};
    std::array<uint8_t, 2352> raw{};
    std::vector<uint8_t>& out = io.dataIn;
    out.clear();
    for (uint32_t i = 0; i < count && out.size() <= io.allocation; ++i) {
        const int32_t at = lba + static_cast<int32_t>(i);
        const Track* t = d.trackAt(at);
        if (!t) return {Outcome::CheckCondition, sense::kLbaOutOfRange};
        if (t->mode != TrackMode::Audio) return {Outcome::CheckCondition, sense::kIllegalModeForTrack};
        if (mediumErrorIn(at, 1) || !rawSector(*medium_, *t, at, raw)) return {Outcome::CheckCondition, mediumError(at)};
        // Bytes per block: 0 gives 2352, 1 gives 2352 + 16, 2 gives 2352 + 96, and 3 gives only
        // the 96 bytes of sub-channel.
        if (subcode != 3) out.insert(out.end(), raw.begin(), raw.end());
        if (subcode == 1) {
            auto q = subchannelQ(d, *t, at);
            out.insert(out.end(), q.begin(), q.end());
            // Four zero bytes pad the 12 bytes of Q to 16.
            out.insert(out.end(), 4, 0);
        } else if (subcode >= 2) {
            auto pw = subchannelRaw(d, *t, at);
            out.insert(out.end(), pw.begin(), pw.end());
        }
    }
    headPosition_ = lba + static_cast<int32_t>(count) - 1;
    pace(count, sectorsPerSecond());
    return {};
}

}  // namespace qohelper
