/*
 * Resolves a command-line drive argument against a DriveList, either as a list index or as an
 * adapter:target or adapter:target:lun address. Failures return nullopt with English text that
 * names the valid index range.
 */
#include "vardo/app/drive_argument.h"

#include <charconv>
#include <vector>

namespace vardo::app {

namespace {

// Whole decimal numbers separated by ':'; nullopt on anything else.
std::optional<std::vector<int>> numbers(std::string_view text) {
    // "3:0" gives {3, 0}. "", "3:", "3a" and "+1" fail to parse, and "-1" parses but is refused as
    // negative.
    std::vector<int> out;
    for (;;) {
        const size_t colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        int v = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        if (part.empty() || ec != std::errc() || end != part.data() + part.size() || v < 0) return std::nullopt;
        out.push_back(v);
        if (colon == std::string_view::npos) return out;
        text.remove_prefix(colon + 1);
    }
}

}  // namespace

std::string driveAddress(const DriveRecord& d) {
    return std::to_string(d.hostAdapter) + ":" + std::to_string(d.target);
}

// error must point to a string, since every failure path writes to it.
std::optional<int> findDrive(const DriveList& list, std::string_view text, std::string* error) {
    const auto parts = numbers(text);
    const std::string range = list.drives.empty() ? "no drives are listed"
                                                  : "the drives are 0 to " + std::to_string(list.count() - 1);
    if (!parts || parts->size() > 3) {
        *error = "\"" + std::string(text) + "\" is neither a drive number nor an address adapter:target (" + range +
                 "; see vardo drives)";
        return std::nullopt;
    }
    const auto& p = *parts;
    // One number is an index; two or three are an address, where the lun is checked only when
    // given and the first matching drive wins. So "1:0" matches any lun.
    if (p.size() == 1) {
        if (p[0] < list.count()) return p[0];
        *error = "no drive " + std::string(text) + " (" + range + "; see vardo drives)";
        return std::nullopt;
    }
    for (int i = 0; i < list.count(); ++i) {
        const DriveRecord& d = list.drives[size_t(i)];
        if (d.hostAdapter == p[0] && d.target == p[1] && (p.size() == 2 || d.lun == p[2])) return i;
    }
    *error = "no drive at address " + std::string(text) + " (" + range + "; see vardo drives)";
    return std::nullopt;
}

}  // namespace vardo::app
