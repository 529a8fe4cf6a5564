/*
 * Reads and writes PageSetup as "key=value;" text, driven by one table that maps each key to a
 * member pointer and its allowed range. Parsing keeps the default for unknown keys, non-numeric
 * values and out-of-range numbers. Formatting writes only in-range fields, so the default
 * "printer's own" values (-1 or 0 outside the range) are left out.
 */
#include "page_setup.h"

#include <charconv>

namespace qosub {
namespace {

struct Field {
    std::string_view key;
    int PageSetup::*member;
    int low, high;
};

constexpr Field kFields[] = {
    {"pageSize", &PageSetup::pageSize, 0, 200},   {"orientation", &PageSetup::orientation, 0, 1},
    {"copies", &PageSetup::copies, 1, 999},       {"colour", &PageSetup::colour, 0, 1},
    {"duplex", &PageSetup::duplex, 0, 3},         {"resolution", &PageSetup::resolution, 50, 4800},
};

}  // namespace

PageSetup parsePageSetup(std::string_view text) {
    PageSetup p;
    while (!text.empty()) {
        size_t end = text.find(';');
        std::string_view pair = text.substr(0, end);
        // The last pair may lack its ';'. A pair without '=' is skipped, and a repeated key keeps
        // its last valid value.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = pair.substr(0, eq), value = pair.substr(eq + 1);
        int v = 0;
        auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        // The whole value must be a number: "3x" and "" are both skipped.
        if (ec != std::errc() || ptr != value.data() + value.size()) continue;
        for (const auto& f : kFields)
            if (f.key == key && v >= f.low && v <= f.high) p.*f.member = v;
    }
    return p;
}

std::string formatPageSetup(const PageSetup& p) {
    std::string out;
    for (const auto& f : kFields) {
        int v = p.*f.member;
        if (v >= f.low && v <= f.high) out += std::string(f.key) + "=" + std::to_string(v) + ";";
    }
    return out;
}

}  // namespace qosub
