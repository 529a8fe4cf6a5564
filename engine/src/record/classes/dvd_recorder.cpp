/*
 * Writes DVD discs for the classes handles() accepts. A disc-at-once layout gets write type 2, a
 * streaming speed, a time stamp and one reservation for all tracks in prepare; a track-at-once
 * layout gets write type 0 and a reservation per track in beginTrack. write and verify advance
 * address_ from where the reservation left it, and endTrack flushes the cache and, after the last
 * track, closes track and session.
 */
#include "record/classes/dvd_recorder.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "disc/mode_page.h"
#include "record/classes/recorder_commands.h"

namespace qo::record {
namespace {

constexpr uint32_t kPollMs = 2000;
constexpr int kFlushPolls = 480;
constexpr int kClosePolls = 390;
constexpr int32_t kKbPerX = 1350;
constexpr int32_t kFastest = 64;

}  // namespace

bool DvdRecorder::handles(int32_t c, bool dvdMedium) {
    // Class 1302 qualifies only with a DVD medium in it; the other four classes always do.
    return c == 1200 || c == 1300 || c == 1301 || c == 1303 || (c == 1302 && dvdMedium);
}

int32_t DvdRecorder::writeParameters(const Layout& layout, uint8_t writeType) {
    ModePage page(port_, 0x05);
    if (!page.read()) return -20;
    auto p = page.bytes();
    if (p.size() < 9) return -20;
    // Bits 7 and 5 of byte 2 come from the drive's page; test (0x10) and underrun protection
    // (0x40) are added only when the layout asks, and the latter only if bit 0 of the traits
    // allows.
    uint8_t b2 = static_cast<uint8_t>((p[2] & 0xA0) | writeType);
    if (layout.test()) b2 |= 0x10;
    if ((layout.flags & op_flag::underrunProtection) && (traits_.flags & 0x1)) b2 |= 0x40;
    p[2] = b2;
    // Disc-at-once closes the disc; incremental keeps the multisession field of the layout.
    const bool open = writeType == 0 && layout.nextSessionAllowed;
    p[3] = static_cast<uint8_t>((open ? 0xC0 : 0x00) | 0x04);
    p[4] = static_cast<uint8_t>((p[4] & 0xF0) | 8);
    p[8] = 0;
    return page.write();
}

int32_t DvdRecorder::setStreaming(int32_t sectors) {
    // Example: speed_ 4 asks for 5400 KB per 1000 ms; speed_ 0 or below asks for 64*1350 = 86400.
    const auto kb = static_cast<uint32_t>((speed_ > 0 ? speed_ : kFastest) * kKbPerX);
    std::vector<uint8_t> d(28, 0);
    auto be32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) d[at + size_t(k)] = static_cast<uint8_t>(v >> (24 - 8 * k));
    };
    be32(4, static_cast<uint32_t>(address_));
    // The end address is inclusive: 100 sectors from 0 give 0 to 99, and a count of 0 still covers
    // one sector.
    be32(8, static_cast<uint32_t>(address_ + std::max(1, sectors) - 1));
    be32(12, kb);
    be32(16, 1000);
    be32(20, kb);
    be32(24, 1000);
    Command c = makeCommand(Op::SetStreaming);
    c.direction = Direction::ToDevice;
    putBe16(c, 9, static_cast<uint16_t>(d.size()));
    return port_.send(c, d).result;
}

// The recording time of the disc. A drive that keeps no time stamp still writes, so its
// refusal is not a failure.
void DvdRecorder::sendTimeStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[15];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
    // The header's length field (20) counts the bytes after its first two; the 14 time digits go
    // at offset 8, without strftime's terminator.
    std::vector<uint8_t> d(22, 0);
    d[1] = 20;
    std::copy(text, text + 14, d.begin() + 8);
    Command c = makeCommand(Op::SendDvdStructure);
    c.direction = Direction::ToDevice;
    c.cdb[7] = 0x0F;
    putBe16(c, 8, static_cast<uint16_t>(d.size()));
    port_.send(c, d);
}

int32_t DvdRecorder::reserve(int32_t sectors) {
    Command c = makeCommand(Op::ReserveTrack);
    putBe32(c, 5, static_cast<uint32_t>(sectors));
    if (Reply r = port_.send(c, {}); !r.ok()) return r.result;
    return nextWritableAddress(port_, address_);
}

int32_t DvdRecorder::prepare(const Layout& layout) {
    if (layout.trackAtOnce() || layout.tracks.empty()) return 1;
    pollUntilAnswering(port_, Op::ReadDiscInformation, kPollMs, 1);
    if (int32_t r = writeParameters(layout, 2); r != 1) return r;
    int64_t total = 0;
    for (const auto& t : layout.tracks) total += t.length;
    const auto sectors = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    if (int32_t r = nextWritableAddress(port_, address_); r != 1) return r;
    // The results of setStreaming and sendTimeStamp are dropped; only page 5, the next writable
    // address and the reservation can fail prepare.
    setStreaming(sectors);
    sendTimeStamp();
    return reserve(sectors);
}

int32_t DvdRecorder::beginTrack(const Layout& layout, size_t index) {
    if (!layout.trackAtOnce()) return 1;
    if (int32_t r = writeParameters(layout, 0); r != 1) return r;
    sendTimeStamp();
    const int32_t length = layout.tracks[index].length;
    // Reservations round up to 16 sectors: a 1000-sector track reserves 1008.
    return reserve((length + 15) / 16 * 16);
}

int32_t DvdRecorder::write(std::span<const uint8_t> data, int32_t sectors) {
    return writeAndAdvance(port_, address_, data, sectors);
}

int32_t DvdRecorder::verify(std::span<const uint8_t> data, int32_t sectors, int32_t& badAddress) {
    return verifyAndAdvance(port_, address_, data, sectors, badAddress);
}

void DvdRecorder::setTestBit(bool on) {
    ModePage page(port_, 0x05);
    if (!page.read() || page.bytes().size() < 3) return;
    page.bytes()[2] = static_cast<uint8_t>(on ? page.bytes()[2] | 0x10 : page.bytes()[2] & ~0x10);
    page.write();
}

int32_t DvdRecorder::endTrack(const Layout& layout, size_t, bool stopped, bool last) {
    if (stopped) {
        // After a stop, nothing fails the call: the drive gets time to settle, and classes 1302
        // and 1303 also flush their cache.
        port_.pause(4000);
        if (traits_.driveClass == 1302 || traits_.driveClass == 1303) synchronizeCache(port_, true);
        port_.pause(2000);
        pollUntilAnswering(port_, Op::ReadDiscInformation, kPollMs, kFlushPolls);
        port_.send(makeCommand(Op::TestUnitReady), {});
        return 1;
    }
    if (int32_t r = synchronizeCache(port_, true); r != 1) return r;
    pollUntilAnswering(port_, Op::ReadDiscInformation, kPollMs, kFlushPolls);
    // Only the last track of a track-at-once layout closes track and then session, and not when
    // the disc stays open or the pass is a test.
    if (layout.trackAtOnce() && last && !(layout.flags & (op_flag::leaveDiscOpen | op_flag::test))) {
        Command closeTrack = makeCommand(Op::CloseTrackSession);
        closeTrack.cdb[1] = 0x01;
        closeTrack.cdb[2] = 0x01;
        putBe16(closeTrack, 4, 0xFF);
        if (int32_t r = port_.send(closeTrack, {}).result; r != 1) return r;
        pollUntilAnswering(port_, Op::ReadDiscInformation, kPollMs, kClosePolls);
        Command closeSession = makeCommand(Op::CloseTrackSession);
        closeSession.cdb[1] = 0x01;
        closeSession.cdb[2] = 0x02;
        if (int32_t r = port_.send(closeSession, {}).result; r != 1) return r;
        pollUntilAnswering(port_, Op::ReadDiscInformation, kPollMs, kClosePolls);
    }
    // Class 1303 has its test bit cleared after a test pass, so later writes do not inherit test
    // mode from page 5.
    if (traits_.driveClass == 1303 && layout.test()) setTestBit(false);
    return 1;
}

}  // namespace qo::record
