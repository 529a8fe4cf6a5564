/*
 * Builds a cue sheet as a list of 8-byte entries: the lead-in, a 13-character catalog as two
 * entries, then for each track a 12-character ISRC as two entries, an index-0 entry and an index-1
 * entry, and finally the lead-out as track 0xAA. Control bytes come from each track's mode and
 * copy flag. Data forms come from its mode and the drive class's traits.
 */
#include <algorithm>
#include <string>

#include "record/classes/mmc_family.h"
#include "record/mmc_recorder.h"

namespace qo::record {

uint8_t trackControl(const LayoutTrack& t, bool copyBit) {
    // Pre-emphasis is taken only for mode-0 tracks, and the copy bit only when both the caller and
    // the track allow it.
    uint8_t c = t.mode == 0 ? 0x01 : 0x41;
    if (t.mode == 0 && t.preEmphasis) c |= 0x10;
    if (copyBit && t.copyPermitted) c |= 0x20;
    return c;
}

namespace {

// Two entries of 7 and 6 characters (MCN) or two of 6 behind the track number (ISRC).
void codeEntries(std::vector<uint8_t>& out, uint8_t ctl, const std::string& code, int track) {
    const size_t half = track < 0 ? 7 : 6;
    for (size_t part = 0; part < 2; ++part) {
        std::vector<uint8_t> e(8, 0);
        e[0] = ctl;
        size_t at = 1;
        if (track >= 0) e[at++] = static_cast<uint8_t>(track);
        // The code must hold at least `half` characters; buildCueSheet passes only 13- or
        // 12-character codes.
        const size_t from = part * half, n = part == 0 ? half : code.size() - half;
        for (size_t k = 0; k < n; ++k) e[at + k] = static_cast<uint8_t>(code[from + k]);
        out.insert(out.end(), e.begin(), e.end());
    }
}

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
    // An address below -150 clamps to 0. For example, lba -150 gives 0:00:00, lba 0 gives 0:02:00
    // and lba 4350 gives 1:00:00.
    const int32_t a = std::max(0, lba + 150);
    out.insert(out.end(), {ctl, track, index, form, scms, static_cast<uint8_t>(a / 4500),
                           static_cast<uint8_t>(a / 75 % 60), static_cast<uint8_t>(a % 75)});
}

}  // namespace

std::vector<uint8_t> buildCueSheet(const Layout& layout, int32_t cls, bool copyBit, bool leadInText) {
    std::vector<uint8_t> out;
    if (layout.tracks.empty()) return out;
    const uint8_t scms = copyBit ? 0x00 : 0x80;
    entry(out, 0x01, 0, 0, leadInText ? 0x41 : leadInForm(layout.tracks.front(), cls), 0, -150);
    if (layout.catalog.size() == 13) codeEntries(out, 0x02, layout.catalog, -1);
    for (const auto& t : layout.tracks) {
        const auto num = static_cast<uint8_t>(t.number);  // binary, 1..99
        const uint8_t ctl = trackControl(t, copyBit);
        if (t.isrc.size() == 12) codeEntries(out, t.copyPermitted ? 0x13 : 0x03, t.isrc, num);
        // A pregap the host writes lies before the track; a measured one inside the previous track.
        const int32_t gap = t.pregap > 0 ? t.pregap : t.pregapInPrevious;
        // With no gap the index-0 entry lands on the track's start, and classes with noEmptyIndex0
        // leave it out.
        if (gap > 0 || !mmcClass(cls).has(trait::noEmptyIndex0))
            entry(out, ctl, num, 0, dataForm(t, cls), scms, t.start - gap);
        entry(out, ctl, num, 1, dataForm(t, cls), scms, t.start);
    }
    const auto& last = layout.tracks.back();
    entry(out, trackControl(last, copyBit), 0xAA, 1, dataForm(last, cls), scms, last.start + last.length);
    return out;
}

}  // namespace qo::record
