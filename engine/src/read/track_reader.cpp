/*
 * Reads blocks of one track of a described disc through a command port. It picks READ(10), READ CD
 * or READ CD-DA by the drive's configured read command, the track mode and the medium. open() sets
 * a block length by MODE SELECT where the chosen command needs one and then sets the speed; read()
 * and readRaw() fetch blocks; close() restores 2048-byte blocks and sets the speed again. When a
 * drive rejects READ CD or READ CD-DA as an invalid opcode, the shared drive traits switch to
 * READ(10) for all later calls, and the reported raw sector sizes change with them.
 */
#include "read/track_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "control/drive_control.h"
#include "disc/disc_commands.h"
#include "disc/mode_page.h"

namespace qo {
namespace {

// The number of tries read() makes before returning the last failure.
constexpr int kAttempts = 6;
constexpr uint8_t kRead10 = 0x28, kReadCd = 0xBE, kReadCdDa = 0xD8;

// Medium codes on which Mode 1 tracks are read with READ(10) instead of READ CD.
bool isDvd(int32_t m) {
    return m == medium::dvdRom || m == medium::dvdR || m == medium::dvdRw || m == medium::dvdRomParallel ||
           m == medium::dvdRomOpposite || m == medium::dvdOnTypeBits || m == medium::dvdOfClass3500;
}


}  // namespace

// Gives null for a negative track number or one at or past the disc's track count or the fixed
// table size.
const TrackEntry* TrackReader::entry(int track) const {
    if (track < 0 || track >= disc_.trackCount || track >= kMaxTrackEntries) return nullptr;
    return &disc_.tracks[static_cast<size_t>(track)];
}

// Only Mode 1 tracks qualify; a DVD medium, the configured read command or one of three drive
// classes then selects READ(10).
bool TrackReader::readsWithRead10(const TrackEntry& t) const {
    const int32_t cls = drive_.driveClass;
    return t.mode == track_mode::mode1 &&
           (isDvd(disc_.medium) || drive_.readCommand == kRead10 || drive_.readCommand == kReadCdDa || cls == 2103 ||
            cls == 2104 || cls == 2130);
}

int32_t TrackReader::setSpeed(int32_t speed) {
    // A drive without SET CD SPEED (some emulated and older ATAPI drives) reads at its own pace.
    bool unknown = false;
    // When setDriveSpeed reports the speed command as unknown, the result counts as success.
    const int32_t r = setDriveSpeed(port_, drive_, speed, &unknown);
    return unknown ? 1 : r;
}

int32_t TrackReader::setBlockLength(uint32_t length, uint8_t density) {
    ModePage page(port_, 0x01);
    std::vector<uint8_t> pageBytes;
    // When MODE SENSE returns the page, it is sent back with the new descriptor; otherwise only
    // the header and, where used, the descriptor are sent.
    if (page.read()) {
        auto b = page.bytes();
        pageBytes.assign(b.begin(), b.end());
        // Clears the PS and SPF bits of the page code byte, which must be zero when a plain page
        // is sent with MODE SELECT.
        pageBytes[0] &= 0x3F;
    }
    // The block descriptor holds the density code, a three-byte block count left at zero, a
    // reserved byte and the block length in big-endian order; 2352 is sent as 00 09 30.
    const uint8_t descriptor[8] = {density, 0, 0, 0, 0, uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
    auto list = [&](size_t headerSize, bool withDescriptor) {
        std::vector<uint8_t> p(headerSize, 0);
        if (withDescriptor) {
            p[headerSize - 1] = 8;  // block descriptor length (the 6-byte header's last byte, the 10-byte header's LSB)
            p.insert(p.end(), descriptor, descriptor + 8);
        }
        p.insert(p.end(), pageBytes.begin(), pageBytes.end());
        return p;
    };
    int32_t last = -3;
    // MODE SELECT(10) with its 8-byte header is tried first, and each header size is tried with
    // and then without the descriptor. The first success returns; otherwise the last failing
    // result is returned.
    for (bool withDescriptor : {true, false}) {
        auto p = list(8, withDescriptor);
        if ((last = port_.send(cmd::modeSelect10(static_cast<uint16_t>(p.size())), p).result) == 1) return 1;
    }
    for (bool withDescriptor : {true, false}) {
        auto p = list(4, withDescriptor);
        // In the 6-byte form p[4] is the descriptor's density byte, which is replaced for a
        // READ(10) drive asked for 2352-byte blocks at density 0.
        if (withDescriptor && density == 0 && length == 2352 && drive_.readCommand == kRead10) p[4] = 0x82;
        if ((last = port_.send(cmd::modeSelect6(static_cast<uint8_t>(p.size())), p).result) == 1) return 1;
    }
    return last;
}

int32_t TrackReader::open(int track, int32_t speed) {
    const TrackEntry* t = entry(track);
    // -14 means no such track and -20 means a blank track.
    if (!t) return -14;
    if (t->blank()) return -20;
    // A data track needs a block length unless it is read with READ CD or by READ(10) as Mode 1.
    // An audio track needs 2352-byte blocks only when it is read with READ(10).
    if (t->data()) {
        if (!readsWithRead10(*t) && drive_.readCommand != kReadCd) {
            if (int32_t r = setBlockLength(t->mode == track_mode::mode1 ? 2048 : 2352, 0); r != 1) return r;
        }
    } else if (drive_.readCommand == kRead10) {
        if (int32_t r = setBlockLength(2352, 0); r != 1) return r;
    }
    if (int32_t r = setSpeed(speed); r != 1) return r;
    if (drive_.driveClass >= 1400 && drive_.driveClass <= 1403) {
        // These drives read a track reliably only once it has been spun up and touched.
        (void)port_.send(startStopUnit(1, false), {});
        // Up to the first 100 blocks are read one at a time and their results ignored; a shorter
        // track has all its blocks read.
        const int32_t size = sectorSizeOf(t->mode);
        std::vector<uint8_t> one(static_cast<size_t>(size));
        for (int32_t i = 0; i < std::min(100, t->length); ++i) (void)readOnce(*t, t->start + i, 1, one);
    }
    return 1;
}

int32_t TrackReader::close(int track, int32_t speed) {
    const TrackEntry* t = entry(track);
    if (!t) return -14;
    // Undoes what open() changed under the same conditions, setting the drive back to 2048-byte
    // blocks.
    if ((t->data() && drive_.readCommand != kReadCd && !readsWithRead10(*t)) ||
        (t->mode == track_mode::audio && drive_.readCommand == kRead10)) {
        if (int32_t r = setBlockLength(2048, 0); r != 1) return r;
    }
    return setSpeed(speed);
}

int32_t TrackReader::readMode2ByRead10(int32_t lba, int32_t count, std::span<uint8_t> out) {
    // Each 2352-byte raw block keeps 2336 bytes after its 16-byte sync and header, and these are
    // packed one after another into out.
    std::vector<uint8_t> raw(static_cast<size_t>(count) * 2352);
    auto strip = [&](int32_t first, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            std::memcpy(out.data() + size_t(first + i) * 2336, raw.data() + size_t(i) * 2352 + 16, 2336);
    };
    Reply r = port_.send(cmd::read10(lba, static_cast<uint16_t>(count)), raw);
    if (r.ok()) {
        strip(0, count);
        return 1;
    }
    // A batch that fails may hold one bad block; the others are worth having.
    for (int32_t i = 0; i < count; ++i) {
        Reply one = port_.send(cmd::read10(lba + i, 1), std::span(raw).first(2352));
        if (!one.ok()) return one.result;
        strip(i, 1);
    }
    return 1;
}

int32_t TrackReader::readOnce(const TrackEntry& t, int32_t lba, int32_t count, std::span<uint8_t> out) {
    // Only the first count sectors of out are written, at the track mode's sector size.
    const size_t bytes = size_t(count) * size_t(sectorSizeOf(t.mode));
    auto target = out.first(bytes);
    switch (t.mode) {
    case track_mode::audio:
        for (;;) {
            Reply r;
            if (drive_.readCommand == kRead10) r = port_.send(cmd::read10(lba, static_cast<uint16_t>(count)), target);
            else if (drive_.readCommand == kReadCdDa) r = port_.send(cmd::readCdDa(lba, uint32_t(count), 0), target);
            else r = port_.send(cmd::readCd(lba, uint32_t(count), 0x10, 0, 1), target);
            // A drive that does not know READ CD-DA reads the same audio with READ(10), for good.
            if (drive_.readCommand == kReadCdDa && r.senseIs(condition::kInvalidOpcode)) {
                // drive_ is shared, so the switch holds for every later read, and the loop resends
                // this batch with READ(10).
                drive_.readCommand = kRead10;
                continue;
            }
            return r.result;
        }
    case track_mode::mode1: {
        if (readsWithRead10(t)) return port_.send(cmd::read10(lba, static_cast<uint16_t>(count)), target).result;
        Reply r = port_.send(cmd::readCd(lba, uint32_t(count), 0x10, 0, 2), target);
        // A drive that does not know READ CD reads Mode 1 user data with READ(10), for good.
        if (!r.senseIs(condition::kInvalidOpcode)) return r.result;
        drive_.readCommand = kRead10;
        return port_.send(cmd::read10(lba, static_cast<uint16_t>(count)), target).result;
    }
    case track_mode::mode2:
        // With READ CD, Mode 2 blocks come straight from the drive; any other command goes through
        // the raw READ(10) path and its packing.
        if (drive_.readCommand == kReadCd) return port_.send(cmd::readCd(lba, uint32_t(count), 0x58), target).result;
        return readMode2ByRead10(lba, count, target);
    default:
        return -20;
    }
}

int32_t TrackReader::read(int track, int32_t lba, int32_t count, std::span<uint8_t> out) {
    const TrackEntry* t = entry(track);
    if (!t) return -14;
    const int32_t size = sectorSizeOf(t->mode);
    if (size == 0) return -20;
    // READ(10) carries a 16-bit transfer length, so a batch holds at most 65535 blocks, and out
    // must hold count whole sectors.
    if (count < 0 || count > 0xFFFF || out.size() < size_t(count) * size_t(size)) return -3;
    // A zero count succeeds without sending any command.
    if (count == 0) return 1;
    int32_t r = 1;
    // Tries the same batch up to six times; an abort on the port stops the retries and returns the
    // last result.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if ((r = readOnce(*t, lba, count, out)) == 1) return 1;
        if (port_.aborted()) break;
    }
    return r;
}

int32_t TrackReader::sectorSize(int track) const {
    const TrackEntry* t = entry(track);
    return t ? sectorSizeOf(t->mode) : 0;
}

int32_t TrackReader::rawSectorSize(int track) const {
    const TrackEntry* t = entry(track);
    if (!t) return 0;
    if (t->mode != track_mode::audio) return sectorSizeOf(t->mode);
    // The raw size of an audio block depends on the command: READ(10) returns bare 2352-byte
    // frames, while READ CD-DA and READ CD return extra bytes per block.
    if (drive_.readCommand == kRead10) return 2352;
    return drive_.readCommand == kReadCdDa ? 2647 : 2648;
}

int32_t TrackReader::readRaw(int track, int32_t lba, int32_t count, std::span<uint8_t> out) {
    const TrackEntry* t = entry(track);
    if (!t) return -14;
    if (t->mode != track_mode::audio) {
        if (t->blank()) return -20;
        // Raw reads of non-audio tracks use READ(10) directly without retries, and Mode 2 goes
        // through the 2352-to-2336 packing.
        const size_t bytes = size_t(count) * size_t(sectorSizeOf(t->mode));
        if (count < 0 || count > 0xFFFF || out.size() < bytes) return -3;
        if (t->mode == track_mode::mode2) return readMode2ByRead10(lba, count, out.first(bytes));
        return port_.send(cmd::read10(lba, static_cast<uint16_t>(count)), out.first(bytes)).result;
    }
    for (;;) {
        // The size is recomputed on each pass because a fallback to READ(10) shrinks it: 10 blocks
        // take 26470 bytes by READ CD-DA but 23520 by READ(10).
        const size_t bytes = size_t(count) * size_t(rawSectorSize(track));
        if (count < 0 || count > 0xFFFF || out.size() < bytes) return -3;
        auto target = out.first(bytes);
        Reply r;
        if (drive_.readCommand == kRead10) r = port_.send(cmd::read10(lba, static_cast<uint16_t>(count)), target);
        else if (drive_.readCommand == kReadCdDa) r = port_.send(cmd::readCdDa(lba, uint32_t(count), 5), target);
        else r = port_.send(cmd::readCd(lba, uint32_t(count), 0x14, 0, 1), target);  // user data, C2 bits and block error byte
        if (drive_.readCommand == kReadCdDa && r.senseIs(condition::kInvalidOpcode)) {
            drive_.readCommand = kRead10;
            continue;
        }
        return r.result;
    }
}

}  // namespace qo
