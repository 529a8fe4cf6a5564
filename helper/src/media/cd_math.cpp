/*
 * Converts between block addresses, absolute and relative mm:ss:ff times and their text form, and
 * computes the sub-channel CRC. lbaToMsf and msfText both end in framesToMsf, while parseMsfText
 * returns a plain frame count without the 150-block offset.
 */
#include "cd_math.h"

#include <charconv>
#include <cstdio>

namespace qohelper {

Msf lbaToMsf(int32_t lba) {
    int32_t frames = lba + kMsfOffset;
    // Lead-in addresses below -150 wrap into the high minutes. For example, LBA -450 gives -300
    // frames, plus 450000 is 449700, which is 99:56:00; msfToLba undoes this for minutes 90 and
    // up.
    if (frames < 0) frames += 100 * kFramesPerMinute;
    return framesToMsf(frames);
}

Msf framesToMsf(int32_t frames) {
    // Negative counts are clamped to zero, so a result never holds a wrapped byte.
    if (frames < 0) frames = 0;
    Msf t;
    t.m = static_cast<uint8_t>(frames / kFramesPerMinute);
    t.s = static_cast<uint8_t>((frames / kFramesPerSecond) % 60);
    t.f = static_cast<uint8_t>(frames % kFramesPerSecond);
    return t;
}

int32_t msfToLba(uint8_t m, uint8_t s, uint8_t f) {
    int32_t frames = m * kFramesPerMinute + s * kFramesPerSecond + f;
    // Minutes 90 and up are the lead-in of the first session (negative addresses).
    if (m >= 90) frames -= 100 * kFramesPerMinute;
    return frames - kMsfOffset;
}

uint16_t subchannelCrc(std::span<const uint8_t> bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= static_cast<uint16_t>(b << 8);
        // MSB-first shift register with polynomial 0x1021, eight steps per byte and no reflection;
        // the result is inverted on return.
        for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

std::optional<int32_t> parseMsfText(std::string_view text) {
    int parts[3] = {0, 0, 0};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        size_t end = i < 2 ? text.find(':', pos) : text.size();
        if (end == std::string_view::npos || end == pos) return std::nullopt;
        auto piece = text.substr(pos, end - pos);
        auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), parts[i]);
        if (ec != std::errc() || p != piece.data() + piece.size() || parts[i] < 0) return std::nullopt;
        pos = end + 1;
    }
    // Seconds stop at 59, frames at 74 and minutes at 99. For example, "01:02:03" gives 4500+150+3
    // = 4653 frames.
    if (parts[1] > 59 || parts[2] > 74 || parts[0] > 99) return std::nullopt;
    return parts[0] * kFramesPerMinute + parts[1] * kFramesPerSecond + parts[2];
}

std::string msfText(int32_t frames) {
    Msf t = framesToMsf(frames);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", t.m, t.s, t.f);
    return buf;
}

}  // namespace qohelper
