// What a recorder tells and takes about speed and DVD structures: GET PERFORMANCE, SET
// STREAMING, SEND DVD STRUCTURE, and the battery report of a portable drive.
#include <algorithm>

#include <vardo/base/le_record.h>

#include "optical_device.h"

namespace qohelper {

using vardo::loadBe16;
using vardo::loadBe32;
using vardo::storeBe16;
using vardo::storeBe32;

namespace {

// Structures a host may send: user data (0x04), copyright management (0x05), time stamp
// (0x0F), layer boundary (0x20), the shifted middle area and jump addresses of DVD-R DL
// (0x21-0x23), disc control blocks (0x30) and write protection (0xC0).
constexpr uint8_t kSendable[] = {0x04, 0x05, 0x0F, 0x20, 0x21, 0x22, 0x23, 0x30, 0xC0};
constexpr uint8_t kTimeStamp = 0x0F;

// Write speeds offered, in multiples of the drive's 1x, fastest first.
constexpr int kCdSpeeds[] = {52, 48, 40, 32, 24, 16, 8, 4};
constexpr int kDvdSpeeds[] = {16, 12, 8, 6, 4, 2};

}  // namespace

double OpticalDevice::writeSectorsPerSecond() const {
    if (streamWriteKb_ == 0) return sectorsPerSecond();
    return double(streamWriteKb_) * 1000.0 / (dvdMedium() ? 2048.0 : 2352.0);
}

CommandResult OpticalDevice::getPerformance(CommandIo& io) {
    const uint8_t* c = io.cdb.data();
    const uint8_t type = c[10];
    const uint16_t most = loadBe16(c + 8);
    const bool write = c[1] & 0x04;
    const bool present = medium_ && !trayOpen_;
    const int kbPerX = dvdMedium() ? 1385 : 176;
    const int maxKb = maxSpeed() * kbPerX;
    const uint32_t end = present ? static_cast<uint32_t>(std::max(medium_->layout().capacity, medium_->layout().usedBlocks())) : 0;
    std::vector<uint8_t> out(8, 0);
    auto descriptor = [&](std::initializer_list<uint32_t> fields, uint8_t first) {
        const size_t at = out.size();
        out.resize(at + 16);
        size_t k = 0;
        for (uint32_t f : fields) storeBe32(&out[at + 4 * k++], f);
        out[at] = first;
    };
    if (type == 0x00) {
        // Nominal performance over the whole disc, for reading or for writing.
        if (!present) return {Outcome::CheckCondition, sense::kNoMediumTrayClosed};
        out[4] = write ? 0x02 : 0x00;
        const bool writer = dvdMedium() ? config_.writesDvd : config_.writesCd;
        if (write && !writer) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
        const int readKb = readSpeedKb_ > 0 ? std::min(readSpeedKb_, maxKb) : maxKb;
        const auto kb = static_cast<uint32_t>(write && streamWriteKb_ > 0 ? int(streamWriteKb_) : readKb);
        if (most > 0) descriptor({0, kb, end > 0 ? end - 1 : 0, kb}, 0);
    } else if (type == 0x03) {
        // Write speed descriptors: the speeds this drive writes the loaded disc at.
        if (!(config_.writesCd || config_.writesDvd)) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
        const bool dvd = dvdMedium();
        const int top = dvd ? maxSpeed() : std::min(maxSpeed(), 52);
        int listed = 0;
        for (int x : dvd ? std::span<const int>(kDvdSpeeds) : std::span<const int>(kCdSpeeds)) {
            if (x > top || listed >= most) continue;
            // Byte 0: the default rotation control (0), exact speed.
            descriptor({0, end, static_cast<uint32_t>(maxKb), static_cast<uint32_t>(x * kbPerX)}, 0x02);
            ++listed;
        }
        if (listed == 0 && most > 0) descriptor({0, end, static_cast<uint32_t>(maxKb), static_cast<uint32_t>(top * kbPerX)}, 0x02);
    } else {
        return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    }
    storeBe32(&out[0], static_cast<uint32_t>(out.size() - 4));
    io.dataIn = std::move(out);
    return {};
}

CommandResult OpticalDevice::setStreaming(CommandIo& io) {
    const uint8_t type = io.cdb[8];
    const uint32_t length = loadBe16(io.cdb.data() + 9);
    if (io.dataOut.size() < length) return {Outcome::CheckCondition, sense::kParameterListLength};
    if (type != 0x00) return {};  // cache zones and the like change nothing here
    if (length == 0) return {};
    if (length < 28) return {Outcome::CheckCondition, sense::kParameterListLength};
    const uint8_t* p = io.dataOut.data();
    if (p[0] & 0x04) {
        // Restore the drive's own speeds.
        readSpeedKb_ = 0;
        streamWriteKb_ = 0;
        return {};
    }
    const uint32_t readSize = loadBe32(p + 12), readTime = loadBe32(p + 16);
    const uint32_t writeSize = loadBe32(p + 20), writeTime = loadBe32(p + 24);
    if (readTime == 0 || writeTime == 0) return {Outcome::CheckCondition, sense::kInvalidFieldInParameters};
    if (loadBe32(p + 8) < loadBe32(p + 4)) return {Outcome::CheckCondition, sense::kInvalidFieldInParameters};
    // Sizes in kB over times in ms; a drive settles on the nearest speed it has, at most its own.
    const int maxKb = maxSpeed() * (dvdMedium() ? 1385 : 176);
    const auto rate = [&](uint32_t size, uint32_t ms) {
        return static_cast<int>(std::min<uint64_t>(uint64_t(size) * 1000 / ms, uint64_t(maxKb)));
    };
    readSpeedKb_ = rate(readSize, readTime);
    streamWriteKb_ = static_cast<uint32_t>(rate(writeSize, writeTime));
    return {};
}

CommandResult OpticalDevice::sendDvdStructure(CommandIo& io) {
    const uint8_t* c = io.cdb.data();
    const uint8_t format = c[7];
    const uint32_t length = loadBe16(c + 8);
    if (!canWrite() || !dvdMedium()) return {Outcome::CheckCondition, sense::kIncompatibleMedium};
    if (std::find(std::begin(kSendable), std::end(kSendable), format) == std::end(kSendable))
        return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    if (io.dataOut.size() < length || length < 4) return {Outcome::CheckCondition, sense::kParameterListLength};
    const auto list = io.dataOut.first(length);
    const uint32_t declared = loadBe16(list.data());
    if (declared + 2 > length || declared < 2) return {Outcome::CheckCondition, sense::kParameterListLength};
    std::vector<uint8_t> body(list.begin() + 4, list.begin() + 2 + declared);
    if (format == kTimeStamp) {
        // Four reserved bytes, then the time as 14 ASCII digits, YYYYMMDDhhmmss.
        if (body.size() < 18 || !std::all_of(body.begin() + 4, body.begin() + 18, [](uint8_t b) { return b >= '0' && b <= '9'; }))
            return {Outcome::CheckCondition, sense::kInvalidFieldInParameters};
        if (medium_->layout().state == DiscState::Closed) return {Outcome::CheckCondition, Sense{0x5, 0x21, 0x02}};
    }
    auto it = std::find_if(sentStructures_.begin(), sentStructures_.end(), [&](const auto& s) { return s.first == format; });
    if (it != sentStructures_.end()) it->second = std::move(body);
    else sentStructures_.emplace_back(format, std::move(body));
    return {};
}

std::vector<uint8_t> OpticalDevice::sentStructure(uint8_t format) const {
    for (const auto& [code, body] : sentStructures_)
        if (code == format) {
            std::vector<uint8_t> out(4, 0);
            storeBe16(&out[0], static_cast<uint16_t>(body.size() + 2));
            out.insert(out.end(), body.begin(), body.end());
            return out;
        }
    return {};
}

CommandResult OpticalDevice::batteryStatus(CommandIo& io) {
    // Only portable drives know this command.
    if (config_.battery < 0 || io.cdb[2] != 1) return {Outcome::CheckCondition, sense::kInvalidOpcode};
    // Values carry their validity in the top bit: charge out of 100, minutes left (two hours
    // on a full battery), minutes to full, power source (2: rechargeable battery) and the
    // sources the drive can run on (mains and battery); not charging.
    constexpr uint16_t kValid = 0x8000;
    constexpr int kMinutesWhenFull = 120;
    const auto level = static_cast<uint16_t>(config_.battery);
    std::vector<uint8_t> out(44, 0);
    storeBe16(&out[0], 42);
    storeBe16(&out[4], kValid | level);
    storeBe16(&out[6], kValid | 100);
    storeBe16(&out[8], static_cast<uint16_t>(kValid | (level * kMinutesWhenFull / 100)));
    storeBe16(&out[10], static_cast<uint16_t>(kValid | ((100 - level) * kMinutesWhenFull / 100)));
    out[12] = 0x02;
    out[13] = 0x03;
    out[14] = 0x00;
    io.dataIn = std::move(out);
    return {};
}

}  // namespace qohelper
