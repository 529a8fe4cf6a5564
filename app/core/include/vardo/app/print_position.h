// Where the disc lies on the label printer's page: the printable ring's diameters and the
// disc centre, in twips, kept in the settings as "inner,outer,centreX,centreY".
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardo::app {

struct PrintPosition {
    int32_t inner = 2400;
    int32_t outer = 6710;
    int32_t centreX = 5760;
    int32_t centreY = 4320;
    bool operator==(const PrintPosition&) const = default;
};

inline constexpr PrintPosition kSmallestRing{2600, 6000, 5760, 4320};
inline constexpr PrintPosition kLargestRing{880, 6810, 5760, 4320};

bool innerInRange(int32_t inner);
bool outerInRange(int32_t outer);
bool centreInRange(int32_t coordinate);

// The stored text when it holds four whole numbers in range; the defaults otherwise.
PrintPosition parsePrintPosition(std::string_view text);
std::string printPositionText(const PrintPosition& p);

}  // namespace vardo::app
