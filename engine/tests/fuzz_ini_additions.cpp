// Any text as the drive-table additions file: never a crash, never a row outside the spares.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "identify/drive_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const qo::DriveTable table = qo::DriveTable::builtIn();
    auto added = qo::readIniAdditions(std::string_view(reinterpret_cast<const char*>(data), size), table);
    for (const auto& [slot, row] : added.rows)
        if (slot >= qo::kSpareRows || row.type == 0 || row.vendorText().size() > 8 || row.productText().size() > 16)
            std::abort();
    return 0;
}
