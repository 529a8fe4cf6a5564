// Overwritable discs: FORMAT UNIT (DVD+RW in the background, DVD-RAM at once), READ FORMAT
// CAPACITIES, and writes at any address of a formatted disc. A DVD+RW format runs on while
// the host writes; the disc file keeps a mark while it is unfinished, so that a disc taken
// out half formatted says so when it comes back.
#include <algorithm>

#include <vardo/base/le_record.h>

#include "optical_device.h"

namespace qohelper {

using vardo::loadBe16;
using vardo::loadBe32;
using vardo::storeBe32;

namespace {

constexpr uint8_t kDvdPlusRwBasic = 0x26;
constexpr uint8_t kFullFormat = 0x00;
constexpr uint8_t kSpareExpansion = 0x01;

void putDescriptor(std::vector<uint8_t>& out, uint32_t blocks, uint8_t typeBits, uint32_t parameter) {
    const size_t at = out.size();
    out.resize(at + 8);
    storeBe32(&out[at], blocks);
    out[at + 4] = typeBits;
    out[at + 5] = static_cast<uint8_t>(parameter >> 16);
    out[at + 6] = static_cast<uint8_t>(parameter >> 8);
    out[at + 7] = static_cast<uint8_t>(parameter);
}

}  // namespace

bool OpticalDevice::overwritable() const {
    return medium_ && (medium_->layout().kind == MediumKind::DvdPlusRw || medium_->layout().kind == MediumKind::DvdRam);
}

uint8_t OpticalDevice::backgroundFormatStatus() {
    if (!medium_ || medium_->layout().kind != MediumKind::DvdPlusRw) return 0;
    DiscLayout& d = medium_->layout();
    if (format_.running) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - format_.started).count();
        if (elapsed < format_.seconds) return 2;
        format_.running = false;
        d.formatIncomplete = false;
    }
    if (d.tracks.empty()) return 0;
    return d.formatIncomplete ? 1 : 3;
}

bool OpticalDevice::stopBackgroundFormat() {
    if (backgroundFormatStatus() != 2) return false;
    // What is formatted stays; the rest waits for a restart.
    format_.running = false;
    return true;
}

CommandResult OpticalDevice::formatUnit(CommandIo& io) {
    if (!canWrite()) return {Outcome::CheckCondition, sense::kIncompatibleMedium};
    if (!overwritable()) return {Outcome::CheckCondition, sense::kCannotFormatMedium};
    // A parameter list comes with FmtData; some hosts send one without it, and the list
    // they send is what they mean.
    const auto params = io.dataOut;
    if (!(io.cdb[1] & 0x10) && params.empty()) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    if (params.size() < 12) return {Outcome::CheckCondition, sense::kParameterListLength};
    if (loadBe16(&params[2]) < 8) return {Outcome::CheckCondition, sense::kInvalidFieldInParameters};
    const uint8_t* desc = &params[4];
    const uint32_t requested = loadBe32(desc);
    const uint8_t type = desc[4] >> 2;
    const bool keepOrRestart = desc[7] & 0x01;
    DiscLayout& d = medium_->layout();
    const MediumKind kind = d.kind;
    int32_t blocks = d.capacity;
    if (kind == MediumKind::DvdPlusRw) {
        if (type != kDvdPlusRwBasic) return {Outcome::CheckCondition, sense::kInvalidFieldInParameters};
        // The whole disc is always formatted; a host may name its size or not.
        if (requested != 0xFFFFFFFF && requested > uint32_t(d.capacity)) return {Outcome::CheckCondition, sense::kInvalidFieldInParameters};
    } else {
        if (type != kFullFormat && type != kSpareExpansion) return {Outcome::CheckCondition, sense::kInvalidFieldInParameters};
        if (requested != 0xFFFFFFFF && requested != 0) {
            if (requested > uint32_t(d.capacity)) return {Outcome::CheckCondition, sense::kInvalidFieldInParameters};
            blocks = static_cast<int32_t>(requested);
        }
    }
    rec_ = {};
    const bool resume = kind == MediumKind::DvdPlusRw && keepOrRestart && !d.tracks.empty();
    std::string why;
    if (!medium_->formatWhole(blocks, resume, &why)) return {Outcome::CheckCondition, sense::kFormatFailed};
    format_ = {};
    if (kind == MediumKind::DvdPlusRw && config_.timeScale > 0) {
        // The drive lays down the disc at its speed while the host already writes.
        format_.running = true;
        format_.started = std::chrono::steady_clock::now();
        format_.seconds = double(blocks) / sectorsPerSecond() * config_.timeScale;
        medium_->layout().formatIncomplete = true;
        if (!medium_->save(&why)) return {Outcome::CheckCondition, sense::kFormatFailed};
    }
    return {};
}

CommandResult OpticalDevice::readFormatCapacities(CommandIo& io) {
    const DiscLayout& d = medium_->layout();
    std::vector<uint8_t> out(4, 0);
    const bool formatted = !d.tracks.empty();
    // The current capacity: formatted (2) or unformatted with the most it can take (1).
    if (overwritable()) {
        putDescriptor(out, static_cast<uint32_t>(formatted ? d.usedBlocks() : d.capacity), formatted ? 0x02 : 0x01, 2048);
        if (d.kind == MediumKind::DvdPlusRw) {
            putDescriptor(out, static_cast<uint32_t>(d.capacity), kDvdPlusRwBasic << 2, 0);
        } else {
            putDescriptor(out, static_cast<uint32_t>(d.capacity), kFullFormat << 2, 2048);
            putDescriptor(out, static_cast<uint32_t>(d.capacity), kSpareExpansion << 2, 2048);
        }
    } else {
        const int32_t blocks = d.state == DiscState::Blank ? d.capacity : d.usedBlocks();
        putDescriptor(out, static_cast<uint32_t>(blocks), d.state == DiscState::Blank ? 0x01 : 0x02, 2048);
    }
    out[3] = static_cast<uint8_t>(out.size() - 4);
    io.dataIn = std::move(out);
    return {};
}

CommandResult OpticalDevice::writeRandom(std::span<const uint8_t> data, int32_t lba, int64_t count, uint32_t size) {
    const DiscLayout& d = medium_->layout();
    if (d.tracks.empty()) return {Outcome::CheckCondition, sense::kMediumNotFormatted};
    if (size != 2048) return {Outcome::CheckCondition, sense::kIllegalModeForTrack};
    const Track& t = d.tracks.front();
    if (lba < 0 || int64_t(lba) + count > t.end) return {Outcome::CheckCondition, sense::kLbaOutOfRange};
    for (int64_t i = 0; i < count; ++i) {
        std::string why;
        const auto at = static_cast<int32_t>(lba + i);
        if (!medium_->writeStored(t, at, data.subspan(size_t(i) * size, size), &why))
            return {Outcome::CheckCondition, Sense{0x3, 0x0C, 0x00, false, false, false, true, at}};
    }
    pace(count, writeSectorsPerSecond());
    return {};
}

}  // namespace qohelper
