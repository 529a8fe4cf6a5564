/*
 * Parses and writes a print position as four comma-separated integers: inner, outer, centre X and
 * centre Y. Each is checked against its own range. parsePrintPosition returns a default
 * PrintPosition for any malformed or out-of-range text. printPositionText writes the same order
 * without blanks, so its output parses back.
 */
#include "vardo/app/print_position.h"

#include <array>
#include <charconv>

namespace vardo::app {

bool innerInRange(int32_t inner) { return inner >= 880 && inner <= 2600; }
bool outerInRange(int32_t outer) { return outer >= 6000 && outer <= 6810; }
bool centreInRange(int32_t c) { return c >= 0 && c <= 10000; }

PrintPosition parsePrintPosition(std::string_view text) {
    std::array<int32_t, 4> v{};
    for (size_t i = 0; i < v.size(); ++i) {
        size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v[i]);
        // Blanks around a part are allowed, but an empty part or any other stray character rejects
        // the whole text.
        if (ec != std::errc() || end != part.data() + part.size() || part.empty()) return {};
        // There must be exactly three commas. "1,2,3" fails at the third part for lacking a
        // fourth, and "1,2,3,4,5" fails at the fourth for having a comma after it.
        if ((comma == std::string_view::npos) != (i + 1 == v.size())) return {};
        if (comma != std::string_view::npos) text.remove_prefix(comma + 1);
    }
    PrintPosition p{v[0], v[1], v[2], v[3]};
    if (!innerInRange(p.inner) || !outerInRange(p.outer) || !centreInRange(p.centreX) || !centreInRange(p.centreY))
        return {};
    return p;
}

std::string printPositionText(const PrintPosition& p) {
    return std::to_string(p.inner) + "," + std::to_string(p.outer) + "," + std::to_string(p.centreX) + "," +
           std::to_string(p.centreY);
}

}  // namespace vardo::app
