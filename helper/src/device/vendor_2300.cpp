// The vendor protocol of class 2300 recorders, given the least meaning that lets a disc be
// written and read back (helper/RECORDING.md, "Vendor commands"): the set-up pages become the
// write parameters, the announced ranges and the table of contents become a cue sheet in
// disc-at-once, and track-at-once tracks are written at their announced start, with the
// pregap left to the drive.
#include <algorithm>

#include <vardo/base/le_record.h>

#include "cd_math.h"
#include "optical_device.h"

namespace qohelper {

using vardo::loadBe16;
using vardo::loadBe32;

namespace {

// Vendor-specific: the open session's tracks are in the drive's own table, not in a TOC.
constexpr Sense kTocNotWritten{0x8, 0x94, 0x00};
constexpr size_t kTrackTableBytes = 2048;
constexpr size_t kTrackTableEntry = 12;

uint8_t blockTypeOf(uint32_t length) { return length == 2352 ? 0 : length == 2336 ? 9 : 8; }

}  // namespace

bool OpticalDevice::vendorModePage(std::span<const uint8_t> page, uint32_t blockLength) {
    if (!config_.writesCd || page.size() < 3) return false;
    switch (page[0] & 0x3F) {
    case 0x22: {
        if (page.size() < 5) return false;
        const uint8_t ending = page[4];
        v2300_ = {};
        v2300_.active = true;
        v2300_.discAtOnce = ending != 0;
        v2300_.blockLength = blockLength;
        page05_[2] = static_cast<uint8_t>((page05_[2] & 0x10) | (v2300_.discAtOnce ? 2 : 1));
        uint8_t b3 = blockLength == 2352 ? 0x00 : 0x04;
        // Disc-at-once says here whether the disc stays open; track-at-once says it at 0xE3.
        if (v2300_.discAtOnce && !(ending & 0x80)) b3 |= 0xC0;
        page05_[3] = b3;
        page05_[4] = blockTypeOf(blockLength);
        page05_[8] = blockLength == 2336 ? 0x20 : 0x00;
        return true;
    }
    case 0x21:
        page05_[2] = static_cast<uint8_t>((page05_[2] & ~0x10) | ((page[2] & 0x01) ? 0x10 : 0));
        return true;
    case 0x31:  // speed code: the timing model keeps the drive's own speed
        return true;
    default:
        return false;
    }
}

CommandResult OpticalDevice::vendorB3(CommandIo& io) {
    v2300_.lastRange = Vendor2300::Range{static_cast<int32_t>(loadBe32(io.cdb.data() + 2)),
                                         static_cast<int32_t>(loadBe32(io.cdb.data() + 6))};
    return {};
}

CommandResult OpticalDevice::vendorC2(CommandIo& io) {
    const uint32_t length = loadBe16(io.cdb.data() + 7);
    if (io.dataOut.size() < length || length == 0) return {Outcome::CheckCondition, sense::kParameterListLength};
    auto d = io.dataOut.first(length);
    if (length == 4) {
        // An index descriptor for the range announced last.
        if (!v2300_.lastRange || d[3] > 1) return {Outcome::CheckCondition, sense::kSequenceError};
        Vendor2300::Index index;
        index.range = *v2300_.lastRange;
        index.control = d[1];
        index.track = fromBcd(d[2]);
        index.index = d[3];
        v2300_.indexes.push_back(index);
        return {};
    }
    if (length % 5 != 0) return {Outcome::CheckCondition, sense::kInvalidFieldInParameters};
    // The table of contents. Track-at-once sends it at the end, before 0xE3 closes the
    // session; disc-at-once sends it last in the preparation, and it completes the plan.
    if (!v2300_.discAtOnce) return {};
    std::optional<int32_t> leadout;
    for (size_t at = 0; at < d.size(); at += 5)
        if (d[at + 1] == 0xA2) leadout = msfToLba(fromBcd(d[at + 2]), fromBcd(d[at + 3]), fromBcd(d[at + 4]));
    if (!leadout || v2300_.indexes.empty()) return {Outcome::CheckCondition, sense::kInvalidFieldInParameters};
    return planFromVendorLayout(*leadout);
}

// The announced ranges as the cue sheet a session-at-once recorder takes.
CommandResult OpticalDevice::planFromVendorLayout(int32_t leadout) {
    auto indexes = v2300_.indexes;
    std::stable_sort(indexes.begin(), indexes.end(), [](const auto& a, const auto& b) {
        return a.track != b.track ? a.track < b.track : a.index < b.index;
    });
    std::vector<uint8_t> cue;
    auto entry = [&](uint8_t ctl, uint8_t track, uint8_t index, uint8_t form, int32_t lba) {
        const int32_t a = std::max(0, lba + 150);
        cue.insert(cue.end(), {ctl, track, index, form, 0, uint8_t(a / 4500), uint8_t(a / 75 % 60), uint8_t(a % 75)});
    };
    auto formOf = [&](uint8_t control) -> uint8_t {
        if (!(control & 0x40)) return 0x00;
        return v2300_.blockLength == 2336 ? 0x30 : 0x10;
    };
    entry(0x01, 0, 0, formOf(indexes.front().control), -150);
    for (size_t i = 0; i < indexes.size(); ++i) {
        const auto& x = indexes[i];
        if (i > 0 && indexes[i - 1].track == x.track && indexes[i - 1].index == x.index) continue;
        entry(x.control, x.track, x.index, formOf(x.control), x.range.start);
    }
    entry(indexes.back().control, 0xAA, 1, formOf(indexes.back().control), leadout);
    std::array<uint8_t, 10> cdb{0x5D};
    cdb[6] = static_cast<uint8_t>(cue.size() >> 16);
    cdb[7] = static_cast<uint8_t>(cue.size() >> 8);
    cdb[8] = static_cast<uint8_t>(cue.size());
    CommandIo plan;
    plan.cdb = cdb;
    plan.dataOut = cue;
    return sendCueSheet(plan);
}

CommandResult OpticalDevice::vendorE6(CommandIo& io) {
    if (!canWrite()) return {Outcome::CheckCondition, sense::kIncompatibleMedium};
    // Where the host's next pregap begins: 150 blocks before the next track's start.
    const int32_t at = writableAddress() - 150;
    io.dataIn = {uint8_t(uint32_t(at) >> 24), uint8_t(uint32_t(at) >> 16), uint8_t(uint32_t(at) >> 8), uint8_t(at)};
    return {};
}

std::optional<CommandResult> OpticalDevice::vendorTocWithheld(uint8_t format) const {
    if (format != 2 || !v2300_.active || v2300_.discAtOnce || rec_.tracks.empty()) return std::nullopt;
    return CommandResult{Outcome::CheckCondition, kTocNotWritten};
}

// The track table (helper/RECORDING.md, "Vendor commands"): every track of the disc, the
// closed sessions' and then the open session's, 12 bytes each after a 4-byte header.
CommandResult OpticalDevice::vendorC4(CommandIo& io) {
    if (!canWrite()) return {Outcome::CheckCondition, sense::kIncompatibleMedium};
    const DiscLayout& d = medium_->layout();
    std::vector<uint8_t> out(kTrackTableBytes, 0);
    size_t at = 4;
    auto put = [&](const Track& t, uint8_t session, bool open) {
        if (at + kTrackTableEntry > out.size()) return;
        out[at] = session;
        out[at + 1] = static_cast<uint8_t>(t.control() << 4 | 0x01);
        out[at + 2] = t.number;
        out[at + 3] = open ? 0x01 : 0x00;
        vardo::storeBe32(&out[at + 4], static_cast<uint32_t>(t.start));
        vardo::storeBe32(&out[at + 8], static_cast<uint32_t>(t.end));
        at += kTrackTableEntry;
    };
    for (const auto& t : d.tracks) put(t, t.session, false);
    const auto openSession = static_cast<uint8_t>(d.sessions.size() + 1);
    for (const auto& t : rec_.tracks) put(t, openSession, true);
    vardo::storeBe16(&out[0], static_cast<uint16_t>(at - 2));
    const Track* first = !d.tracks.empty() ? &d.tracks.front() : rec_.tracks.empty() ? nullptr : &rec_.tracks.front();
    const Track* last = !rec_.tracks.empty() ? &rec_.tracks.back() : d.tracks.empty() ? nullptr : &d.tracks.back();
    out[2] = first ? first->number : 0;
    out[3] = last ? last->number : 0;
    io.dataIn = std::move(out);
    return {};
}

CommandResult OpticalDevice::writeWithControl(CommandIo& io) {
    if (!v2300_.active) return write10(io);
    const auto lba = static_cast<int32_t>(loadBe32(io.cdb.data() + 2));
    const int64_t count = loadBe16(io.cdb.data() + 7);
    const bool last = io.cdb[9] == 0;
    if (!v2300_.discAtOnce && !rec_.trackOpen) {
        // Track-at-once: the pregap before the announced start is the drive's to lay down.
        const uint8_t track = static_cast<uint8_t>(medium_ ? medium_->layout().tracks.size() + rec_.tracks.size() + 1 : 1);
        const auto start = v2300_.trackStart(track);
        if (start && lba < *start) {
            if (lba + count > *start) return {Outcome::CheckCondition, sense::kLbaOutOfRange};
            return {};
        }
    }
    CommandResult r = write10(io);
    if (r.outcome != Outcome::Good || !last) return r;
    if (v2300_.discAtOnce) {
        // The last sectors of the layout: the drive writes the lead-out.
        r = synchronizeCache(io);
        v2300_ = {};
        return r;
    }
    rec_.trackOpen = false;
    return r;
}

CommandResult OpticalDevice::vendorE3(CommandIo& io) {
    if (io.cdb[2] == 1) return batteryStatus(io);
    // Closing a track-at-once layout: byte 5 0 keeps the disc open for another session.
    if (!canWrite()) return {Outcome::CheckCondition, sense::kIncompatibleMedium};
    if (!rec_.active()) return {Outcome::CheckCondition, sense::kSequenceError};
    page05_[3] = static_cast<uint8_t>((page05_[3] & 0x3F) | (io.cdb[5] & 0x80 ? 0x00 : 0xC0));
    rec_.trackOpen = false;
    v2300_ = {};
    return closeSession();
}

}  // namespace qohelper
