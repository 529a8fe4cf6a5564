#include "record/classes/class_2300.h"

#include <algorithm>

#include "record/classes/pregap_blocks.h"
#include "record/classes/recorder_commands.h"

namespace qo::record {
namespace {

constexpr uint8_t kNotLast = 0x80;
constexpr uint32_t kPollMs = 2000;
constexpr int kReadyPolls = 1200;

// ADR 1; 0x40 for data, 0x10 for audio with pre-emphasis.
uint8_t controlAdr(const LayoutTrack& t) {
    if (t.mode != 0) return 0x41;
    return t.preEmphasis ? 0x11 : 0x01;
}

void putMsf(std::vector<uint8_t>& out, int32_t lba150) {
    const int32_t a = std::max(0, lba150);
    out.push_back(bcd(a / 4500));
    out.push_back(bcd(a / 75 % 60));
    out.push_back(bcd(a % 75));
}

}  // namespace

int32_t Class2300Recorder::vendor(Op op, uint8_t byte1) {
    Command c = makeCommand(op);
    c.cdb[1] = byte1;
    if (op == Op::VendorE4) c.cdb[5] = 0x80;
    return port_.send(c, {}).result;
}

// Three vendor pages in one MODE SELECT(6): how the session ends (0x22, with the block size
// in the block descriptor), the test bit (0x21) and the speed (0x31).
int32_t Class2300Recorder::setUp(const Layout& layout, const LayoutTrack& t) {
    uint8_t ending = 0;
    if (!layout.trackAtOnce()) ending = layout.nextSessionAllowed ? 0x04 : 0x84;
    const uint32_t block = t.mode == 0 ? 2352u : uint32_t(t.sectorSize);
    const uint8_t speedCode = speed_ == 1 ? 0 : speed_ == 2 ? 1 : 2;
    std::vector<uint8_t> list = {0, 0, 0, 8,
                                 0, 0, 0, 0, 0, uint8_t(block >> 16), uint8_t(block >> 8), uint8_t(block),
                                 0x22, 5, 0, 0, ending, 0, 0,
                                 0x21, 1, uint8_t(layout.test() ? 1 : 0),
                                 0x31, 1, speedCode};
    Command c = makeCommand(Op::ModeSelect6);
    c.direction = Direction::ToDevice;
    c.cdb[1] = 0x10;
    c.cdb[4] = static_cast<uint8_t>(list.size());
    if (Reply r = port_.send(c, list); !r.ok()) return r.result;
    for (auto [op, b1] : {std::pair{Op::VendorEC, uint8_t(1)}, std::pair{Op::VendorEC, uint8_t(0)}, std::pair{Op::VendorE4, uint8_t(0)}})
        if (int32_t r = vendor(op, b1); r != 1) return r;
    return 1;
}

// Where the next pregap begins: after the last session of the full TOC, or where the drive
// says writing goes on when that is later (the session being written is not in the TOC). A
// drive that has no TOC to give holds a blank disc. Track numbers are the layout's own.
int32_t Class2300Recorder::findStart(bool trackAtOnce) {
    int32_t start = -150;
    Command toc = makeCommand(Op::ReadToc);
    toc.direction = Direction::FromDevice;
    toc.cdb[1] = 0x02;  // MSF
    toc.cdb[2] = 0x02;  // full TOC
    std::vector<uint8_t> answer(4 + 11 * 100);
    putBe16(toc, 7, static_cast<uint16_t>(answer.size()));
    Reply r = port_.send(toc, answer);
    if (r.ok()) {
        const size_t length = std::min<size_t>(answer.size(), 2 + (size_t(answer[0]) << 8 | answer[1]));
        for (size_t at = 4; at + 11 <= length; at += 11) {
            const uint8_t* d = &answer[at];
            if (d[3] == 0xB0) start = (d[8] * 60 + d[9]) * 75 + d[10] - 150;
        }
    } else if (trackAtOnce && r.senseIs(condition::kVendorTracksNotInToc)) {
        // The drive holds tracks of the open session that are not in a TOC yet; its own
        // track table says where they end.
        if (int32_t t = startFromTrackTable(start); t != 1) return t;
    } else if (!r.senseIs(condition::kVendorNoTocYet) && !r.senseIs(condition::kInvalidFieldInCdb)) {
        return r.result;
    }
    Command next = makeCommand(Op::VendorE6);
    next.direction = Direction::FromDevice;
    std::vector<uint8_t> where(4);
    for (size_t k = 2; k <= 9; ++k) next.cdb[k] = 0xFF;
    if (port_.send(next, where).ok()) {
        const auto at = static_cast<int32_t>(uint32_t(where[0]) << 24 | uint32_t(where[1]) << 16 | uint32_t(where[2]) << 8 | where[3]);
        start = std::max(start, at);
    }
    address_ = start;
    return 1;
}

// Vendor 0xC4's track table (2048 bytes): a big-endian count of the bytes after it, the first
// and last track numbers, then 12 bytes a track in disc order: session, control/ADR, track
// number, open-session flag (bit 0), start and end (the first block after the track, its
// run-out included), both signed big-endian. The next pregap begins where the last track ends.
int32_t Class2300Recorder::startFromTrackTable(int32_t& start) {
    constexpr size_t kTableBytes = 2048, kHeader = 4, kEntry = 12;
    Command c = makeCommand(Op::VendorC4);
    c.direction = Direction::FromDevice;
    putBe16(c, 7, static_cast<uint16_t>(kTableBytes));
    std::vector<uint8_t> table(kTableBytes);
    if (Reply r = port_.send(c, table); !r.ok()) return r.result;
    const size_t length = std::min(kTableBytes, 2 + (size_t(table[0]) << 8 | table[1]));
    const size_t entries = length < kHeader ? 0 : (length - kHeader) / kEntry;
    if (entries == 0) return 1;  // nothing recorded: the blank disc's start stands
    const uint8_t* last = &table[kHeader + (entries - 1) * kEntry];
    start = static_cast<int32_t>(uint32_t(last[8]) << 24 | uint32_t(last[9]) << 16 | uint32_t(last[10]) << 8 | last[11]);
    return 1;
}

int32_t Class2300Recorder::range(int32_t start, int32_t length) {
    Command c = makeCommand(Op::VendorB3);
    putBe32(c, 2, static_cast<uint32_t>(start));
    putBe32(c, 6, static_cast<uint32_t>(length));
    return port_.send(c, {}).result;
}

int32_t Class2300Recorder::indexDescriptor(bool pregap, const LayoutTrack& t, uint8_t index) {
    std::vector<uint8_t> d = {uint8_t(pregap ? 1 : 0), controlAdr(t), bcd(t.number), index};
    Command c = makeCommand(Op::VendorC2);
    c.direction = Direction::ToDevice;
    putBe16(c, 7, static_cast<uint16_t>(d.size()));
    return port_.send(c, d).result;
}

int32_t Class2300Recorder::describeTrack(const Layout& layout, size_t index) {
    const LayoutTrack& t = layout.tracks[index];
    if (t.pregap > 0) {
        if (int32_t r = range(t.start - t.pregap, t.pregap); r != 1) return r;
        if (int32_t r = indexDescriptor(true, t, 0); r != 1) return r;
    }
    if (!layout.trackAtOnce()) {
        // The layout's lengths hold the track alone; the next pregap has its own range.
        if (int32_t r = range(t.start, t.length); r != 1) return r;
        return indexDescriptor(false, t, 1);
    }
    for (auto [from, length] : {std::pair{t.start, 1}, std::pair{t.start + 1, t.length + 1 - (t.mode == 0 ? 2 : 0)}}) {
        if (int32_t r = range(from, length); r != 1) return r;
        if (int32_t r = indexDescriptor(false, t, 1); r != 1) return r;
    }
    return 1;
}

int32_t Class2300Recorder::tableOfContents(const Layout& layout) {
    const LayoutTrack& first = layout.tracks.front();
    const LayoutTrack& last = layout.tracks.back();
    std::vector<uint8_t> toc;
    for (const auto& t : layout.tracks) {
        toc.push_back(controlAdr(t));
        toc.push_back(bcd(t.number));
        putMsf(toc, t.start + 150);
    }
    const bool mode2 = std::any_of(layout.tracks.begin(), layout.tracks.end(), [](const auto& t) { return t.mode == 2; });
    toc.insert(toc.end(), {controlAdr(first), 0xA0, bcd(first.number), uint8_t(mode2 ? 0x20 : 0), 0});
    toc.insert(toc.end(), {controlAdr(last), 0xA1, bcd(last.number), 0, 0});
    toc.insert(toc.end(), {uint8_t(last.mode == 0 ? 0x01 : 0x41), 0xA2});  // no pre-emphasis in A2
    const int32_t end = last.start + last.length + (layout.trackAtOnce() ? (last.mode == 0 ? 150 : 152) : 150);
    putMsf(toc, end);
    Command c = makeCommand(Op::VendorC2);
    c.direction = Direction::ToDevice;
    putBe16(c, 7, static_cast<uint16_t>(toc.size()));
    return port_.send(c, toc).result;
}

int32_t Class2300Recorder::prepare(const Layout& layout) {
    if (layout.trackAtOnce() || layout.tracks.empty()) return 1;
    if (int32_t r = setUp(layout, layout.tracks.front()); r != 1) return r;
    if (int32_t r = findStart(false); r != 1) return r;
    for (size_t i = 0; i < layout.tracks.size(); ++i)
        if (int32_t r = describeTrack(layout, i); r != 1) return r;
    return tableOfContents(layout);
}

int32_t Class2300Recorder::writePregap(const LayoutTrack& t, int32_t skip) {
    address_ += skip;
    const int32_t length = t.pregap - skip;
    std::vector<uint8_t> block(size_t(16) * size_t(t.sectorSize));
    for (int32_t done = 0; done < length;) {
        const int32_t n = std::min(16, length - done);
        const auto bytes = std::span(block).first(size_t(n) * size_t(t.sectorSize));
        fillPregapBlocks(t, length, done, n, bytes);
        if (int32_t r = sendWhileBusy(port_, write10(address_, n, kNotLast), bytes, 2); r != 1) return r;
        address_ += n;
        done += n;
    }
    return 1;
}

int32_t Class2300Recorder::beginTrack(const Layout& layout, size_t index) {
    const LayoutTrack& t = layout.tracks[index];
    remaining_ = t.length;
    discAtOnce_ = !layout.trackAtOnce();
    lastTrack_ = index + 1 == layout.tracks.size();
    if (!layout.trackAtOnce()) return writePregap(t, 0);
    if (int32_t r = setUp(layout, t); r != 1) return r;
    if (int32_t r = findStart(true); r != 1) return r;
    if (int32_t r = describeTrack(layout, index); r != 1) return r;
    return writePregap(t, t.mode == 0 ? 0 : std::min(5, t.pregap));
}

int32_t Class2300Recorder::write(std::span<const uint8_t> data, int32_t sectors) {
    remaining_ -= sectors;
    // Track-at-once marks the last request of every track, disc-at-once that of the layout.
    const bool endsHere = remaining_ <= 0 && (lastTrack_ || !discAtOnce_);
    const uint8_t control = endsHere ? 0 : kNotLast;
    lastData_.assign(data.begin(), data.end());
    lastAddress_ = address_;
    lastSectors_ = sectors;
    return writeAndAdvance(port_, address_, data, sectors, control);
}

void Class2300Recorder::verifyFrom(const LayoutTrack& track) {
    address_ = track.start;
    verifyForm_.mode = track.mode;
    verifyForm_.sectorSize = track.sectorSize;
}

int32_t Class2300Recorder::verify(std::span<const uint8_t> data, int32_t sectors, int32_t& badAddress) {
    return verifyInForm(port_, address_, verifyForm_, data, sectors, badAddress);
}

int32_t Class2300Recorder::endTrack(const Layout& layout, size_t index, bool stopped, bool last) {
    if (stopped && !lastData_.empty())
        sendWhileBusy(port_, write10(lastAddress_, lastSectors_, 0), lastData_, 2);
    if (layout.trackAtOnce()) {
        if (int32_t r = describeTrack(layout, index); r != 1) return r;
        for (int i = 0; i < 2; ++i) port_.send(makeCommand(Op::TestUnitReady), {});
        if (int32_t r = vendor(Op::VendorE1); r != 1) return r;
    }
    pollUntilAnswering(port_, Op::TestUnitReady, kPollMs, kReadyPolls);
    if (layout.trackAtOnce() && last && !(layout.flags & op_flag::leaveDiscOpen)) {
        if (int32_t r = vendor(Op::VendorE4); r != 1) return r;
        if (int32_t r = tableOfContents(layout); r != 1) return r;
        Command close = makeCommand(Op::VendorE3);
        close.cdb[5] = layout.nextSessionAllowed ? 0x00 : 0x80;
        if (int32_t r = port_.send(close, {}).result; r != 1) return r;
    }
    return 1;
}

}  // namespace qo::record
