// The stored printer settings ("device mode" block): "key=value;" text, unknown keys and
// bad values ignored, so an older or damaged block still gives a usable printer.
#pragma once
#include <string>
#include <string_view>

namespace qosub {

struct PageSetup {
    int pageSize = -1;     // QPageSize::PageSizeId, -1: the printer's own
    int orientation = -1;  // 0 portrait, 1 landscape
    int copies = 0;        // 0: the printer's own
    int colour = -1;       // 0 greyscale, 1 colour
    int duplex = -1;       // QPrinter::DuplexMode
    int resolution = 0;    // dots per inch, 0: the printer's own
    bool operator==(const PageSetup&) const = default;
};

PageSetup parsePageSetup(std::string_view text);
std::string formatPageSetup(const PageSetup& p);

}  // namespace qosub
