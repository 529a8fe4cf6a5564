/*
 * Fills a message pattern: "%%" gives "%", "%n" gives a newline, and "%1" to "%6" give the
 * matching argument, so "%2 of %1" with "a" and "b" gives "b of a".
 */
#include "vardo/base/format_message.h"

namespace vardo {

std::string formatMessage(std::string_view pattern, std::span<const std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size()) {
            char d = pattern[i + 1];
            if (d == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (d == 'n') {
                out += '\n';
                ++i;
                continue;
            }
            if (d >= '1' && d <= '6') {
                size_t k = static_cast<size_t>(d - '1');
                // An argument number past the end of the list inserts nothing. Any other "%", and
                // a trailing "%", is copied as it stands.
                if (k < args.size()) out.append(args[k]);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace vardo
