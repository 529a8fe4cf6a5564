// Lists the built-in drive support table rows found in an engine library's bytes.
// The table is found by its marker rows: two consecutive markers give the row length.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qosub {

// "vendor,product,value" per row, sorted without regard to case; empty when the marker is
// not found twice.
std::vector<std::string> scanDriveTable(std::span<const uint8_t> library);

}  // namespace qosub
