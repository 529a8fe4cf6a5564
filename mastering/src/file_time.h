// Times as the catalog keeps them (64-bit Windows file time: 100 ns units since 1601, UTC)
// and as ISO 9660 records and descriptors show them.
#pragma once
#include <array>
#include <cstdint>

namespace vardo::mas {

uint64_t fileTimeNow();
uint64_t fileTimeFromUnix(int64_t seconds, int64_t nanoseconds);

// 7-byte directory record date in local time with its offset from Greenwich.
std::array<uint8_t, 7> recordDate(uint64_t fileTime);

// 17-byte volume descriptor date ("YYYYMMDDhhmmsscc" and offset byte), local time,
// with `addYears` added for the expiration date.
std::array<uint8_t, 17> volumeDate(uint64_t fileTime, int addYears = 0);

}  // namespace vardo::mas
