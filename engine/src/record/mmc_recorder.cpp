#include "record/mmc_recorder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "commands/builders.h"
#include "disc/mode_page.h"
#include "record/classes/ddcd.h"
#include "record/classes/mmc_family.h"
#include "record/classes/recorder_commands.h"

namespace qo::record {
namespace {

constexpr uint32_t kPollMs = 2000;
constexpr int kPollLimit = 120;

}  // namespace

int32_t MmcRecorder::writeParameters(const Layout& layout, const LayoutTrack& track, uint8_t writeType) {
    ModePage page(port_, 0x05);
    if (!page.read()) return -20;
    auto p = page.bytes();
    if (p.size() < 16) return -20;
    const bool rawAudio = writesRawAudio(layout, traits_.bugs);
    uint8_t b2 = p[2] & 0xA0;
    if (layout.test()) b2 |= 0x10;
    // Drives of Flags bit 1 take underrun protection in their vendor page instead.
    if ((layout.flags & op_flag::underrunProtection) && (traits_.flags & 0x1)) b2 |= 0x40;
    b2 |= rawAudio ? 3 : writeType;
    p[2] = b2;
    uint8_t b3 = static_cast<uint8_t>(p[3] & 0x10 & ~0x20);
    if (layout.nextSessionAllowed) b3 |= 0xC0;
    if (track.mode == 0) {
        if (!layout.trackAtOnce() && (layout.flags & op_flag::copyBit)) b3 |= 0x02;
    } else {
        b3 |= 0x04;
    }
    p[3] = b3;
    p[4] = static_cast<uint8_t>((p[4] & 0xF0) | (track.mode == 0 ? (rawAudio ? 1 : 0) : track.mode == 1 ? 8 : 13));
    p[8] = track.mode == 2 ? 0x20 : 0x00;
    if (track.mode == 0 && track.preEmphasis) p[3] |= 0x01;
    if (layout.ddcd) putDdcdTrackForm(p);
    if (layout.trackAtOnce()) {
        // Bugs bit 3: the drive keeps its own audio pause unless it has none.
        const bool ownPause = (traits_.bugs & 0x8) != 0;
        if (!ownPause || (p[14] == 0 && p[15] == 0)) {
            p[14] = 0;
            p[15] = track.pregap > 0 || ownPause ? 150 : 0;
        }
        if (putCodes(p, layout.catalog, track.isrc)) {
            if (page.write() == 1) return 1;
            // A drive that refuses the codes still writes the track without them.
            putCodes(p, {}, {});
        }
    }
    return page.write();
}

int32_t MmcRecorder::nextWritableAddress(int32_t& out) { return record::nextWritableAddress(port_, out); }

int32_t MmcRecorder::prepare(const Layout& layout) {
    raw_ = writesRawAudio(layout, traits_.bugs);
    wroteLeadInText_ = false;
    if (layout.trackAtOnce() || layout.tracks.empty()) return 1;
    port_.send(makeCommand(Op::RezeroUnit), {});
    const LayoutTrack& first = layout.tracks.front();
    layoutFlags_ = layout.flags;
    if (int32_t r = writeParameters(layout, first, 2); r != 1) return r;
    if (traits_.flags & 0x2) setVendorUnderrunProtection(port_, layout.flags & op_flag::underrunProtection);
    if (traits_.speed >= 0) port_.send(setCdSpeed(traits_.speed), {});
    int32_t nwa = 0;
    if (int32_t r = nextWritableAddress(nwa); r != 1) return r;
    const MmcClass cls = mmcClass(traits_.driveClass);
    address_ = cls.has(trait::daoAddressLess150) ? nwa - 150 : nwa;
    if (cls.has(trait::daoZeroBecomesLeadIn) && nwa == 0) address_ = -150;
    // The cue sheet puts the first pregap before the first track; a drive that reports the
    // track's own start would otherwise be sent the pregap where the track belongs.
    if (address_ == first.start && first.pregap > 0) address_ = first.start - first.pregap;
    const int32_t leadIn = leadInTextBlocks(layout);
    std::vector<uint8_t> cue = buildCueSheet(layout, traits_.driveClass, layout.flags & op_flag::copyBit, leadIn > 0);
    Command c = makeCommand(Op::SendCueSheet);
    c.direction = Direction::ToDevice;
    c.cdb[6] = static_cast<uint8_t>(cue.size() >> 16);
    c.cdb[7] = static_cast<uint8_t>(cue.size() >> 8);
    c.cdb[8] = static_cast<uint8_t>(cue.size());
    if (Reply r = port_.send(c, cue); !r.ok()) return r.result;
    if (cls.has(trait::zeroWriteAfterCue)) writeAt(address_, {}, 0);
    if (traits_.scsiBus && !cls.has(trait::noCalibrationAfterCue)) {
        Command opc = makeCommand(Op::SendOpcInformation);
        opc.cdb[1] = 0x01;
        port_.send(opc, {});
    }
    return leadIn > 0 ? writeLeadInText(layout, leadIn) : 1;
}

int32_t MmcRecorder::beginTrack(const Layout& layout, size_t index) {
    layoutFlags_ = layout.flags;
    const LayoutTrack& t = layout.tracks[index];
    sectorSize_ = t.sectorSize;
    mode_ = t.mode;
    if (!layout.trackAtOnce()) {
        span_ = trackSpanOf(layout, index, address_, layout.flags & op_flag::copyBit);
        return writePregap(t);
    }
    const MmcClass cls = mmcClass(traits_.driveClass);
    if (cls.has(trait::rezeroBeforeTao)) port_.send(makeCommand(Op::RezeroUnit), {});
    if (int32_t r = writeParameters(layout, t, 1); r != 1) return r;
    if (traits_.flags & 0x2) setVendorUnderrunProtection(port_, layout.flags & op_flag::underrunProtection);
    if (traits_.speed >= 0) port_.send(setCdSpeed(traits_.speed), {});
    if (int32_t r = nextWritableAddress(address_); r != 1) return r;
    // A DDCD disc is written without calibrating the laser first.
    if (index == 0 && !cls.has(trait::noCalibrationBeforeTao) && !layout.ddcd) {
        if (cls.has(trait::zeroWriteForCalibration)) {
            writeAt(address_, {}, 0);
        } else {
            Command opc = makeCommand(Op::SendOpcInformation);
            opc.cdb[1] = 0x01;
            port_.send(opc, {});
        }
    }
    return 1;
}

// The pregap the host writes in disc-at-once mode: silence for audio; for data the first
// 75 blocks of a long pregap are zeros and every further block carries a track descriptor,
// so that readers of the pregap find the track it belongs to.
int32_t MmcRecorder::writePregap(const LayoutTrack& t) {
    int32_t left = t.pregap;
    int32_t zeros = t.mode == 0 ? left : (left > 224 ? 75 : 0);
    std::vector<uint8_t> block(size_t(16) * size_t(t.sectorSize));
    const uint8_t num = static_cast<uint8_t>((t.number / 10) << 4 | (t.number % 10));
    while (left > 0) {
        const int32_t n = std::min(16, left);
        std::fill(block.begin(), block.end(), 0);
        for (int32_t k = 0; k < n; ++k) {
            if (zeros > 0) {
                --zeros;
                continue;
            }
            uint8_t* s = block.data() + size_t(k) * size_t(t.sectorSize) + (t.mode == 2 ? 8 : 0);
            const uint8_t d[] = {'T', 'D', 'I', 0x01, 'P', 0x01, num, num, num, 0x80, 0xFF, 0xFF, 0xFF};
            std::memcpy(s, d, sizeof d);
        }
        if (int32_t r = writeHere(std::span(block).first(size_t(n) * size_t(t.sectorSize)), n); r != 1) return r;
        left -= n;
    }
    return 1;
}

int32_t MmcRecorder::writeAt(int32_t lba, std::span<const uint8_t> data, int32_t sectors) {
    return sendWhileBusy(port_, write10(lba, sectors), data, 2);
}

int32_t MmcRecorder::writeHere(std::span<const uint8_t> data, int32_t sectors) {
    if (raw_) {
        // Built here, in the recorder's own buffer: the ring's nodes carry the 2352-byte
        // blocks every recorder shares, never the larger raw ones.
        if (!buildRawBlocks(data, sectors, span_, address_, rawBlocks_)) return -20;
        data = rawBlocks_;
    }
    if (int32_t r = writeAt(address_, data, sectors); r != 1) return r;
    address_ += sectors;
    return 1;
}

int32_t MmcRecorder::write(std::span<const uint8_t> data, int32_t sectors) {
    if (int32_t r = writeHere(data, sectors); r != 1) {
        afterWriteError();
        return r;
    }
    return 1;
}

// In raw writing the drive makes no lead-out of its own: the host sends 90 seconds of
// silence whose sub-channel marks it as the lead-out.
int32_t MmcRecorder::writeLeadOut(const Layout& layout) {
    const int32_t start = address_;
    const auto control = static_cast<uint8_t>(trackControl(layout.tracks.back(), layout.flags & op_flag::copyBit) >> 4);
    std::vector<uint8_t> blocks(size_t(kLeadOutBlocksPerWrite) * kRawBlockBytes, 0);
    for (int32_t done = 0; done < kLeadOutBlocks; done += kLeadOutBlocksPerWrite) {
        const int32_t n = std::min(kLeadOutBlocksPerWrite, kLeadOutBlocks - done);
        for (int32_t i = 0; i < n; ++i) {
            auto pq = std::span<uint8_t, kPqBytes>(blocks.data() + size_t(i) * kRawBlockBytes + kAudioBlockBytes, kPqBytes);
            if (!putPq(leadOutPosition(done + i, start, control), pq)) return -20;
        }
        if (int32_t r = writeAt(start + done, std::span(blocks).first(size_t(n) * kRawBlockBytes), n); r != 1) return r;
    }
    address_ = start + kLeadOutBlocks;
    return 1;
}

// What some classes need after a failed write before the writer ends with the failure.
void MmcRecorder::afterWriteError() {
    const MmcClass cls = mmcClass(traits_.driveClass);
    const bool trackAtOnce = !(layoutFlags_ & op_flag::discAtOnce);
    if (cls.has(trait::flushAfterWriteError) && trackAtOnce) {
        synchronizeCache(port_, !traits_.scsiBus);
        if (!traits_.scsiBus) {
            port_.pause(2000);
            for (int i = 0; i < 120; ++i) port_.send(makeCommand(Op::TestUnitReady), {});
        }
    }
    if (cls.has(trait::clearTestAfterWriteError) && (layoutFlags_ & op_flag::test)) clearTestBit();
}

// A verify pass skips the track set-up, so the track's place and form come from here.
void MmcRecorder::verifyFrom(const LayoutTrack& track) {
    address_ = track.start;
    sectorSize_ = track.sectorSize;
    mode_ = track.mode;
    userDataOnly_ = track.subHeadersByDrive;
}

int32_t MmcRecorder::verify(std::span<const uint8_t> data, int32_t sectors, int32_t& badAddress) {
    return verifyInForm(port_, address_, {mode_, sectorSize_, userDataOnly_}, data, sectors, badAddress);
}

int32_t MmcRecorder::flush() {
    Command sync = makeCommand(Op::SynchronizeCache);
    const MmcClass cls = mmcClass(traits_.driveClass);
    const bool immediate =
        !cls.has(trait::flushWithoutImmediate) && !(traits_.scsiBus && cls.has(trait::flushWithoutImmediateOnScsi));
    if (immediate) sync.cdb[1] = 0x02;
    Reply r = port_.send(sync, {});
    if (r.ok()) return immediate ? 0 : 1;
    if (immediate && r.senseIs(condition::kInvalidFieldInCdb)) {
        sync.cdb[1] = 0;
        Reply again = port_.send(sync, {});
        return again.ok() || again.senseIs(condition::kLossOfStreaming) ? 1 : again.result;
    }
    if (r.senseIs(condition::kSequenceError) || notReadyBusy(r) ||
        r.senseIs(condition::kLossOfStreaming))
        return 0;
    return r.result;
}

// A drive busy with a flush or a close answers again when it is done; the bound keeps a
// drive that never does from holding the writer, and is not a failure.
void MmcRecorder::pollUntilAnswering(uint32_t firstPauseMs) {
    port_.pause(firstPauseMs);
    const bool tur = mmcClass(traits_.driveClass).has(trait::pollWithTestUnitReady);
    for (int i = 0; i < kPollLimit; ++i) {
        Command c = tur ? makeCommand(Op::TestUnitReady) : makeCommand(Op::ReadDiscInformation);
        std::vector<uint8_t> info(tur ? 0 : 34);
        if (!tur) {
            c.direction = Direction::FromDevice;
            putBe16(c, 7, static_cast<uint16_t>(info.size()));
        }
        if (port_.send(c, info).ok()) return;
        port_.pause(kPollMs);
    }
}

int32_t MmcRecorder::closeSession() {
    return closeSessionOrClosedDisc(port_, traits_.driveClass, !mmcClass(traits_.driveClass).has(trait::closeWithoutImmediate));
}

// A drive may refuse to leave the disc open for a further session (no room for one, or a
// medium that cannot take one); closed, the disc is still complete and readable.
int32_t closeSessionOrClosedDisc(CommandPort& port, int32_t driveClass, bool immediate) {
    Command c = makeCommand(Op::CloseTrackSession);
    if (immediate) c.cdb[1] = 0x01;
    c.cdb[2] = 0x02;
    const Reply first = port.send(c, {});
    if (first.ok() || driveClass == 2300) return first.result;
    ModePage page(port, 0x05);
    if (!page.read() || page.bytes().size() < 4) return first.result;
    page.bytes()[3] &= 0x3F;
    if (int32_t w = page.write(); w != 1) return w;
    return port.send(c, {}).result;
}

void MmcRecorder::clearTestBit() {
    ModePage page(port_, 0x05);
    if (!page.read() || page.bytes().size() < 3) return;
    page.bytes()[2] &= static_cast<uint8_t>(~0x10);
    page.write();
}

int32_t MmcRecorder::endTrack(const Layout& layout, size_t index, bool stopped, bool last) {
    if (raw_ && last && !stopped) {
        if (int32_t r = writeLeadOut(layout); r != 1) {
            afterWriteError();
            return r;
        }
    }
    const int32_t f = flush();
    if (f < 0) return f;
    if (f == 0) pollUntilAnswering(kPollMs);
    if (!last && layout.trackAtOnce()) {
        // A drive keeps a track-at-once track open until told to close it; after a flush alone
        // the next track would run on as part of this one.
        Command close = makeCommand(Op::CloseTrackSession);
        close.cdb[2] = 0x01;
        putBe16(close, 4, static_cast<uint16_t>(layout.tracks[index].number));
        if (Reply r = port_.send(close, {}); !r.ok()) return r.result;
    }
    const MmcClass cls = mmcClass(traits_.driveClass);
    if (layout.test() && cls.has(trait::rezeroAfterTest)) port_.send(makeCommand(Op::RezeroUnit), {});
    if (last && (layout.test() || cls.has(trait::clearTestBitAlways)) && !cls.has(trait::keepTestBit)) clearTestBit();
    if (last && layout.trackAtOnce() && !(layout.flags & (op_flag::leaveDiscOpen | op_flag::test))) {
        if (int32_t r = closeSession(); r != 1) return r;
        pollUntilAnswering(5000);
    }
    return 1;
}

}  // namespace qo::record
