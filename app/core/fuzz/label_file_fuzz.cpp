// Label files and label texts from anywhere: the loader must refuse or accept without
// touching memory it does not own, what it accepts must save and load back the same, and
// filling the fields of an accepted text must stay bounded.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vardo/app/label_fields.h"
#include "vardo/app/label_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    if (auto label = vardo::app::decodeDiscFace(bytes)) {
        auto again = vardo::app::encodeDiscFace(*label);
        if (!again) std::abort();
        auto back = vardo::app::decodeDiscFace(*again);
        if (!back || !(*back == *label)) std::abort();
        vardo::app::LabelFieldContext ctx{7, 3, 0, {}};
        for (const auto& o : label->obj) (void)vardo::app::FillLabelFields(o.text, ctx);
    }
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!vardo::app::hasOversizedField(text)) {
        auto filled = vardo::app::FillLabelFields(text, {12, 2, 0, {}});
        // Each placeholder of at least 3 characters yields at most 33 (sign and 32 digits).
        if (filled.size() > size * 11 + 64) std::abort();
    }
    return 0;
}
