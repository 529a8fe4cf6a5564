// One device command as every transport takes it: the command block, its data direction and
// its own time-out.
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace qo {

enum class Direction : uint8_t { None = 0, FromDevice = 1, ToDevice = 2 };

inline constexpr size_t kMaxCdbLength = 16;
// The sense record keeps fixed sense data up to the sense-key specific bytes 15-17, where
// a drive that formats or blanks reports how far it is. The program's exports carry only
// the first 14 bytes, as they always have.
inline constexpr size_t kSenseLength = 18;
inline constexpr size_t kReportedSenseLength = 14;
inline constexpr size_t kLastCommandLength = 12;

using SenseRecord = std::array<uint8_t, kSenseLength>;

struct Command {
    std::array<uint8_t, kMaxCdbLength> cdb{};
    uint8_t length = 0;
    Direction direction = Direction::None;
    uint32_t timeoutMs = 0;

    uint8_t opcode() const { return cdb[0]; }
    std::span<const uint8_t> bytes() const { return {cdb.data(), length}; }
};

// Command block lengths the transports carry; anything else is refused before it is sent.
inline bool isValidCdbLength(int32_t n) { return n == 6 || n == 10 || n == 12 || n == 16; }

}  // namespace qo
