// What the standard recorder writes besides the tracks: CD-TEXT in the lead-in of a
// disc-at-once session, and the MCN and ISRC of a track-at-once track.
#include <algorithm>
#include <cstring>
#include <vector>

#include "cdtext/cdtext.h"
#include "commands/builders.h"
#include "disc/disc_commands.h"
#include "record/mmc_recorder.h"

namespace qo::record {
namespace {

constexpr int32_t kRwBlockBytes = 96;
constexpr int32_t kLeadInBlocksPerWrite = 640;
constexpr int32_t kFirstPregapStart = -150;

}  // namespace

// Each recorder asks its own disc: blanks of different makes have lead-ins of different
// lengths, and the text must fill exactly the one in this drive.
int32_t MmcRecorder::leadInTextBlocks(const Layout& layout) {
    if (!traits_.writesCdText || layout.trackAtOnce() || layout.cdText.size() <= cdtext::kHeaderSize) return 0;
    const LayoutTrack& first = layout.tracks.front();
    if (first.start - first.pregap != kFirstPregapStart) return 0;  // only a disc's first session has CD-TEXT
    std::vector<uint8_t> info(34);
    if (!port_.send(cmd::readDiscInformation(34), info).ok()) return 0;
    if ((info[2] & 0x03) != 0) return 0;  // not blank: the lead-in is gone
    const int32_t msf = (info[17] * 60 + info[18]) * 75 + info[19];
    // Lead-in times count down from 100 minutes; anything else is not a lead-in start.
    if (info[17] < 90 || info[18] >= 60 || info[19] >= 75) return 0;
    // The lead-in runs from its start (LBA msf - 450150) up to the first pregap at -150.
    return std::max(0, 450000 - msf);
}

int32_t MmcRecorder::writeLeadInText(const Layout& layout, int32_t blocks) {
    const auto packs = cdtext::packsOf(layout.cdText);
    if (!packs) return 1;
    const std::vector<uint8_t> rw = cdtext::leadInSubchannel(*packs, size_t(blocks));
    int32_t at = kFirstPregapStart - blocks;
    const int32_t perRequest = leadInSector_ ? 1 : kLeadInBlocksPerWrite;
    for (int32_t done = 0; done < blocks;) {
        const int32_t n = std::min(perRequest, blocks - done);
        auto part = std::span(rw).subspan(size_t(done) * kRwBlockBytes, size_t(n) * kRwBlockBytes);
        if (int32_t r = leadInSector_ ? leadInSector_(part) : writeAt(at, part, n); r != 1) return r;
        at += n;
        done += n;
    }
    address_ = kFirstPregapStart;
    wroteLeadInText_ = true;
    return 1;
}

bool putCodes(std::span<uint8_t> page, const std::string& catalog, const std::string& isrc) {
    if (page.size() < 48) return false;
    std::fill(page.begin() + 16, page.begin() + 48, 0);
    if (catalog.size() == 13) {
        page[16] = 0x80;
        std::memcpy(&page[17], catalog.data(), 13);
    }
    if (isrc.size() == 12) {
        page[32] = 0x80;
        std::memcpy(&page[33], isrc.data(), 12);
    }
    return page[16] != 0 || page[32] != 0;
}

}  // namespace qo::record
