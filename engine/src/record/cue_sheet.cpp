#include <algorithm>

#include "record/mmc_recorder.h"

namespace qo::record {
namespace {

// Classes that leave out the index-0 entry of a track without a pregap.
constexpr int32_t kNoEmptyIndex0[] = {1060, 1101, 1302, 1900, 2100, 2101, 2102, 2103, 2104, 2130, 2701, 3400};
// Classes that take the variant data forms (0x01 audio, 0x14 Mode 1, 0x24 Mode 2).
constexpr int32_t kVariantForms[] = {1701, 1702, 2100, 2101, 2102, 2103, 2104, 2130};

template <size_t N>
bool among(const int32_t (&list)[N], int32_t c) {
    return std::find(std::begin(list), std::end(list), c) != std::end(list);
}

uint8_t control(const LayoutTrack& t) { return t.mode == 0 ? 0x01 : 0x41; }

uint8_t dataForm(const LayoutTrack& t, int32_t cls) {
    const bool variant = among(kVariantForms, cls);
    if (t.mode == 0) return variant ? 0x01 : 0x00;
    if (t.mode == 1) return variant ? 0x14 : 0x10;
    return variant ? 0x24 : 0x20;
}

uint8_t leadInForm(const LayoutTrack& first, int32_t cls) {
    switch (cls) {
    case 1100: case 1101: case 1900: case 2701: return 0x01;
    case 1302: case 1701: case 1702: case 2100: case 2101: case 2102: case 2103: case 2104: case 2130:
        return first.mode == 0 ? 0x01 : (first.mode == 1 ? 0x14 : 0x24);
    default: return 0x00;
    }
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
        if (t.pregap > 0 || !among(kNoEmptyIndex0, cls))
            entry(out, control(t), num, 0, dataForm(t, cls), scms, t.start - t.pregap);
        entry(out, control(t), num, 1, dataForm(t, cls), scms, t.start);
    }
    const auto& last = layout.tracks.back();
    entry(out, control(last), 0xAA, 1, dataForm(last, cls), scms, last.start + last.length);
    return out;
}

}  // namespace qo::record
