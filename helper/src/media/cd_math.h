// Addressing and checksums shared by the disc model, the devices and the importers.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qohelper {

inline constexpr int32_t kFramesPerSecond = 75;
inline constexpr int32_t kFramesPerMinute = 4500;
inline constexpr int32_t kMsfOffset = 150;  // LBA 0 is 00:02:00

struct Msf {
    uint8_t m = 0, s = 0, f = 0;
};

// Absolute time of an LBA (adds the 150-block offset); negative LBAs of the lead-in wrap
// below 100 minutes the way discs address them.
Msf lbaToMsf(int32_t lba);
int32_t msfToLba(uint8_t m, uint8_t s, uint8_t f);
// A relative time (no offset): frames → mm:ss:ff.
Msf framesToMsf(int32_t frames);

inline uint8_t toBcd(uint8_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }
inline uint8_t fromBcd(uint8_t v) { return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F)); }

// CRC-16 of sub-channel Q and CD-TEXT packs (x^16 + x^12 + x^5 + 1, initial 0), inverted
// as it is stored on disc.
uint16_t subchannelCrc(std::span<const uint8_t> bytes);

// "mm:ss:ff" (cue sheets, .toc files); nullopt when malformed or out of range.
std::optional<int32_t> parseMsfText(std::string_view text);
std::string msfText(int32_t frames);

}  // namespace qohelper
