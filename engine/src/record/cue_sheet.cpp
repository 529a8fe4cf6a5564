#include <algorithm>

#include "record/classes/mmc_family.h"
#include "record/mmc_recorder.h"

namespace qo::record {
namespace {

uint8_t control(const LayoutTrack& t) { return t.mode == 0 ? 0x01 : 0x41; }

uint8_t dataForm(const LayoutTrack& t, int32_t cls) {
    const bool variant = mmcClass(cls).has(trait::variantDataForms);
    if (t.mode == 0) return variant ? 0x01 : 0x00;
    if (t.mode == 1) return variant ? 0x14 : 0x10;
    return variant ? 0x24 : 0x20;
}

uint8_t leadInForm(const LayoutTrack& first, int32_t cls) {
    const MmcClass c = mmcClass(cls);
    if (c.has(trait::leadInForm01)) return 0x01;
    if (c.has(trait::leadInFormOfFirstTrack)) return first.mode == 0 ? 0x01 : (first.mode == 1 ? 0x14 : 0x24);
    return 0x00;
}

void entry(std::vector<uint8_t>& out, uint8_t ctl, uint8_t track, uint8_t index, uint8_t form, uint8_t scms, int32_t lba) {
    const int32_t a = std::max(0, lba + 150);
    out.insert(out.end(), {ctl, track, index, form, scms, static_cast<uint8_t>(a / 4500),
                           static_cast<uint8_t>(a / 75 % 60), static_cast<uint8_t>(a % 75)});
}

}  // namespace

std::vector<uint8_t> buildCueSheet(const Layout& layout, int32_t cls, bool copyBit) {
    std::vector<uint8_t> out;
    if (layout.tracks.empty()) return out;
    const uint8_t scms = copyBit ? 0x00 : 0x80;
    entry(out, 0x01, 0, 0, leadInForm(layout.tracks.front(), cls), 0, -150);
    for (const auto& t : layout.tracks) {
        const auto num = static_cast<uint8_t>(t.number);  // binary, 1..99
        if (t.pregap > 0 || !mmcClass(cls).has(trait::noEmptyIndex0))
            entry(out, control(t), num, 0, dataForm(t, cls), scms, t.start - t.pregap);
        entry(out, control(t), num, 1, dataForm(t, cls), scms, t.start);
    }
    const auto& last = layout.tracks.back();
    entry(out, control(last), 0xAA, 1, dataForm(last, cls), scms, last.start + last.length);
    return out;
}

}  // namespace qo::record
