/*
 * Works out what disc is in a drive and fills a DiscDescription with its medium, state, kind,
 * tracks, free space and, on request, catalog, ISRC, copy and pregap details. analyseDisc builds
 * one Analysis, whose run clears the description and picks a route by drive class and abilities.
 * DVD recorders, class 3500, double-density CD recorders and CD recorders read disc and track
 * information; other drives read the table of contents. A route hands over to another when the
 * disc proves closed or of another kind. Routes that describe written tracks end in complete,
 * which sets the kind, disc id, first pregap, options and used sectors.
 */
#include "analysis.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "disc/disc_commands.h"
#include "disc/mode_page.h"
#include "disc/replies.h"
#include "vardo/base/le_record.h"

namespace qo {
namespace {

// Compared with the user data of a track's first block at byte offset 64 to recognise the photo
// formats in decideKind.
constexpr std::string_view kPhotoCdSignature = "PPPPHHHHOOOOTTTTOOOO____CCCCDDDD";

// True when `c` falls in any of the ranges; both ends of each pair are inclusive, so {1400, 1403}
// takes four classes.
bool inClasses(int32_t c, std::initializer_list<std::pair<int32_t, int32_t>> ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [c](auto r) { return c >= r.first && c <= r.second; });
}

// Only `text` is upper-cased, so `prefix` must already be upper case or nothing matches.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Zeroes the whole buffer before the command, so a reply that fails or moves fewer bytes than
// asked never leaves an earlier command's data behind.
Reply send(CommandPort& port, const Command& c, std::vector<uint8_t>& buffer) {
    std::fill(buffer.begin(), buffer.end(), 0);
    Reply r = port.send(c, buffer);
    // Only what the device moved counts; the rest of the buffer stays zero.
    if (r.ok() && r.transferred < buffer.size()) std::fill(buffer.begin() + r.transferred, buffer.end(), 0);
    return r;
}

// One block's user data (2048 bytes of Mode 1 or Mode 2 Form 1), or nothing.
std::optional<std::vector<uint8_t>> readUserBlock(CommandPort& port, int32_t lba) {
    // READ CD with 0x10 asks for user data only, but the full 2352-byte buffer is returned;
    // callers read only the start of it.
    std::vector<uint8_t> buf(2352);
    if (send(port, cmd::readCd(lba, 1, 0x10), buf).ok()) return buf;
    buf.assign(2048, 0);
    // The plain READ(10) fallback reads exactly 2048 bytes, for drives that refuse READ CD on this
    // block.
    if (send(port, cmd::read10(lba, 1), buf).ok()) return buf;
    return std::nullopt;
}

bool blockHas(CommandPort& port, int32_t lba, size_t offset, std::string_view text) {
    auto b = readUserBlock(port, lba);
    // False when the block cannot be read, or when it is too short to hold `text` at `offset`.
    return b && b->size() >= offset + text.size() && std::memcmp(b->data() + offset, text.data(), text.size()) == 0;
}

void addBlankEntry(DiscDescription& d, int32_t session) {
    // When the table is full, the blank entry is silently dropped and the count stays at its
    // limit.
    if (d.trackCount >= kMaxTrackEntries) return;
    // The entry is reset before use, so no field of an earlier analysis remains in it.
    TrackEntry& t = d.tracks[d.trackCount++];
    t = TrackEntry{};
    t.session = session;
    t.mode = track_mode::blank;
    t.present = true;
}

// Returns 1 on every path; when the command or the parse fails, the free sectors and next writable
// address keep their earlier values.
int32_t freeFromTrackOne(CommandPort& port, DiscDescription& d) {
    std::vector<uint8_t> buf(36);
    if (!send(port, cmd::readTrackInformation(1, 36), buf).ok()) return 1;
    TrackInformation ti;
    if (parseTrackInformation(buf, ti)) {
        d.freeSectors = ti.freeBlocks;
        d.nextWritable = ti.nextWritable;
    }
    return 1;
}

int32_t capacityBlocks(CommandPort& port) {
    std::vector<uint8_t> buf(8);
    if (!send(port, readCapacity(), buf).ok()) return 0;
    // READ CAPACITY gives the last addressable block, so one is added: a last block of 359999
    // gives 360000. A failed command gives 0.
    return static_cast<int32_t>(vardo::loadBe32(buf.data())) + 1;
}

// The write parameters page set to track-at-once data, Mode 1 blocks: the state in which
// some recorders answer the track information commands.
std::unique_ptr<ModePageGuard> trackInfoWriteParameters(CommandPort& port, int32_t cls) {
    // Only these drive classes get the page changed; every other class gets no guard, and the
    // caller goes on without one.
    const bool wanted = cls == 1000 || cls == 1010 || cls == 1050 || cls == 1302 || inClasses(cls, {{1400, 1403}, {2100, 2104}}) ||
                        cls == 2130;
    if (!wanted) return nullptr;
    // Page 0x05 is edited through the callback; a page shorter than 9 bytes is left untouched.
    return std::make_unique<ModePageGuard>(port, 0x05, [cls](std::span<uint8_t> p) {
        if (p.size() < 9) return;
        // Class 2100 keeps the upper nibble of bytes 2 to 4 and sets only the lower one. The other
        // classes keep different bits and also set byte 4 whole.
        if (cls == 2100) {
            p[2] = static_cast<uint8_t>((p[2] & 0xF0) | 0x01);
            p[3] = static_cast<uint8_t>((p[3] & 0xF0) | 0x04);
            p[4] = static_cast<uint8_t>((p[4] & 0xF0) | 0x08);
            return;
        }
        p[2] = static_cast<uint8_t>((p[2] & 0xE0) | 0x01);
        p[3] = static_cast<uint8_t>((p[3] & 0x30) | 0x04);
        p[4] = cls == 2130 ? 0x0A : 0x08;
        if (cls == 2130) p[8] = 0x20;
    });
}

class Analysis {
public:
    Analysis(CommandPort& port, const DriveTraits& drive, int32_t flags, DiscDescription& d)
        : port_(port), drive_(drive), flags_(flags), d_(d) {}

    // The description is cleared first, so whichever route runs starts from an empty description.
    // Class tests come before the ability tests, so a listed class never takes the DDCD or CD
    // recorder route.
    int32_t run() {
        d_.clear();
        const int32_t cls = drive_.driveClass;
        int32_t r;
        if (cls == 1200 || inClasses(cls, {{1300, 1303}})) r = dvdRecorderRoute();
        else if (cls == 2200 || cls == 2300) r = tocRoute();
        else if (cls == 3500) r = class3500Route();
        else if (drive_.writesDdcd) r = ddcdRoute();
        else if (drive_.writesCdR || drive_.writesCdRw) r = recorderRoute();
        else r = tocRoute();
        return r;
    }

private:
    // READ DISC INFORMATION with the checks of every route: the command's result, or -13.
    int32_t discInformation(DiscInformation& di) {
        // 34 bytes is both the allocation length and the buffer size; parseDiscInformation decides
        // whether the reply is usable.
        std::vector<uint8_t> buf(34);
        Reply rep = send(port_, cmd::readDiscInformation(34), buf);
        if (!rep.ok()) return rep.result;
        return parseDiscInformation(buf, di);
    }

    // `ddcd`: the medium code of a double-density disc (88, 89, 90), 0 for a CD.
    int32_t recorderRoute(int32_t ddcd = 0) {
        // Held until the tracks are read; on a blank disc it is released only when the route
        // returns.
        auto guard = trackInfoWriteParameters(port_, drive_.driveClass);
        DiscInformation di;
        if (int32_t r = discInformation(di); r != 1) return r;
        d_.erasable = di.erasable;
        // A DDCD medium code given by ddcdRoute overrides the CD-R/CD-RW choice, which is made
        // from the erasable bit.
        const int32_t writable = ddcd ? ddcd : di.erasable ? medium::cdRw : medium::cdR;
        if (di.status == 0) {
            d_.medium = writable;
            d_.discState = disc_state::blank;
            // Lead-in start in blocks at 75 per second: 97:26:66 gives 97*4500 + 26*75 + 66 =
            // 438516, so the length is 450000 - 438516 = 11484.
            const int32_t leadIn = di.leadInMinutes * 4500 + di.leadInSeconds * 75 + di.leadInFrames;
            // The same start kept packed as minute, second and frame bytes.
            d_.leadInStart = (di.leadInMinutes << 16) | (di.leadInSeconds << 8) | di.leadInFrames;
            d_.leadInLength = 450000 - leadIn;
            addBlankEntry(d_, 1);
            d_.discKind = disc_kind::blank;
            return freeFromTrackOne(port_, d_);
        }
        // Status 2 is a closed disc, which is read from its table of contents; the guard is
        // released first so that route runs with the drive's own write parameters.
        if (di.status == 2) {
            guard.reset();
            return tocRoute();
        }
        d_.medium = writable;
        d_.discState = disc_state::appendable;
        if (int32_t r = tracksFromTrackInformation(di, false); r != 1) {
            // Class 1050 falls back to the table of contents for any failure other than -20. The
            // description is cleared first, because partial tracks may already have been stored.
            if (drive_.driveClass == 1050 && r != -20) {
                guard.reset();
                d_.clear();
                return tocRoute();
            }
            return r;
        }
        guard.reset();
        return complete();
    }

    // Each track by READ TRACK INFORMATION; `dvd` makes every written track a Mode 1 border.
    int32_t tracksFromTrackInformation(const DiscInformation& di, bool dvd) {
        // Track count from the first and last numbers: tracks 1 to 3 give 3. A count of zero,
        // less, or beyond the table gives -13.
        const int n = di.lastTrack - di.firstTrack + 1;
        if (n < 1 || n > kMaxTrackEntries) return -13;
        d_.trackCount = 0;
        std::vector<uint8_t> buf(36);
        for (int i = 0; i < n; ++i) {
            const int number = di.firstTrack + i;
            Reply rep = send(port_, cmd::readTrackInformation(static_cast<uint32_t>(number), 36), buf);
            if (!rep.ok()) return rep.result;
            TrackInformation ti;
            if (!parseTrackInformation(buf, ti)) return -13;
            TrackEntry& t = d_.tracks[d_.trackCount];
            t = TrackEntry{};
            t.session = ti.session;
            t.present = true;
            if (ti.blank) {
                // On a CD a blank first track means the disc information and track information
                // disagree, so it is rejected; on a DVD it is accepted.
                if (i == 0 && !dvd) return -20;
                t.mode = track_mode::blank;
                d_.freeSectors = ti.freeBlocks;
                d_.nextWritable = ti.nextWritable;
                // Adds 150 blocks when the drive reported a negative address, and for class 1401
                // on any blank track after the first.
                if (ti.nextWritable < 0 || (drive_.driveClass == 1401 && i > 0)) d_.nextWritable += 150;
                ++d_.trackCount;
                continue;
            }
            t.start = ti.start;
            t.length = ti.size;
            // A written track shorter than 150 blocks is impossible, so the analysis stops with
            // -20.
            if (t.length < 150) return -20;
            if (dvd || ti.data()) {
                // A DVD border is always Mode 1; on a CD, data mode 2 gives Mode 2. Every data
                // track gets a 150-block pregap.
                t.mode = (!dvd && ti.dataMode == 2) ? track_mode::mode2 : track_mode::mode1;
                d_.pregaps[d_.trackCount] = 150;
            } else {
                t.mode = track_mode::audio;
                // For audio, the two low bits of the track mode are the copy-permitted and
                // pre-emphasis bits.
                t.copyPermitted = (ti.trackMode >> 1) & 1;
                t.preEmphasis = ti.trackMode & 1;
            }
            ++d_.trackCount;
        }
        return 1;
    }

    std::optional<DvdPhysical> dvdLayer(uint8_t layer) {
        std::vector<uint8_t> buf(2052);
        Reply r = send(port_, cmd::readDvdStructure(layer, 0, 2052), buf);
        // The last reply is kept even on success, so the routes can read its sense after a
        // failure.
        lastDvdReply_ = r;
        if (!r.ok()) return std::nullopt;
        return parseDvdPhysical(buf);
    }

    // Medium and length of a pressed or closed DVD from its layer information.
    void dvdLayout(const DvdPhysical& p, int32_t& mediumCode, int32_t& length) {
        if (p.layers == 2 && p.oppositePath) {
            mediumCode = medium::dvdRomOpposite;
            // Opposite track path: layer 1 mirrors layer 0, so the total is twice layer 0. With
            // start 0x30000 and end 0x30009, the total is 2*9 + 2 = 20 blocks.
            length = 2 * (p.endLayer0 - p.start) + 2;
        } else if (p.layers == 2) {
            mediumCode = medium::dvdRomParallel;
            length = p.end - p.start + 1;
            // Parallel path: layer 1's own range is added when it can be read; otherwise only
            // layer 0 is counted.
            if (auto l1 = dvdLayer(1)) length += l1->end - l1->start + 1;
        } else {
            mediumCode = medium::dvdRom;
            length = p.end - p.start + 1;
        }
    }

    int32_t tocRoute() {
        if (drive_.readsDvdRom) {
            if (auto p = dvdLayer(0)) {
                // A readable DVD physical format is taken as a closed disc with a single Mode 1
                // track covering its whole length.
                d_.trackCount = 1;
                TrackEntry& t = d_.tracks[0];
                t = TrackEntry{};
                t.session = 1;
                t.mode = track_mode::mode1;
                t.present = true;
                d_.discState = disc_state::closed;
                d_.discKind = disc_kind::dvdClosed;
                dvdLayout(*p, d_.medium, t.length);
                d_.usedSectors = t.length;
                return 1;
            }
        }
        std::vector<uint8_t> buf(804);
        buf.assign(804, 0);
        // The first two bytes are set to a marker, so a reply that claims success but moves no
        // data can be told apart.
        buf[0] = buf[1] = 0xAA;
        Reply rep = port_.send(cmd::readToc(0, false, 0, 804), buf);
        if (!rep.ok()) {
            // The vendor's "no TOC yet" or the standard invalid-field answer: either way
            // nothing has been written.
            if (drive_.driveClass == 2300 && (rep.senseIs(condition::kVendorNoTocYet) || rep.senseIs(condition::kInvalidFieldInCdb)))
                return blankByCapacity();
            return rep.result;
        }
        // The marker still in place, or a data length of zero, means no usable table of contents
        // was returned.
        if ((buf[0] == 0xAA && buf[1] == 0xAA) || (buf[0] == 0 && buf[1] == 0)) return -13;
        // Bytes past the transferred count are zeroed, so leftover data is not parsed; a count of
        // zero leaves the buffer as it is.
        if (rep.transferred && rep.transferred < buf.size()) std::fill(buf.begin() + rep.transferred, buf.end(), 0);
        Toc toc;
        if (int32_t r = parseToc(buf, toc); r != 1) return r;

        // When no full TOC is available, format 0's entries describe the disc; a full TOC that was
        // read but gave an error returns that error.
        if (!fullToc(toc)) {
            if (int32_t r = fromFormat0(toc); r != 1) return r;
        } else if (fullTocResult_.code != 1) {
            return fullTocResult_.code;
        }
        d_.medium = d_.erasable ? medium::cdRw : medium::cdRom;
        d_.discState = disc_state::closed;
        // Another session can be added, so a blank entry is appended in the session after the
        // highest. The disc becomes writable and appendable.
        if (fullTocResult_.furtherSession) {
            addBlankEntry(d_, fullTocResult_.highestSession + 1);
            d_.medium = d_.erasable ? medium::cdRw : medium::cdR;
            d_.discState = disc_state::appendable;
            // Only class 2300 takes the next session start from the full TOC, and its free space
            // from the capacity.
            if (drive_.driveClass == 2300) {
                d_.nextWritable = fullTocResult_.nextSessionStart;
                d_.freeSectors = capacityBlocks(port_);
            }
        }
        return complete();
    }

    int32_t blankByCapacity() {
        d_.medium = d_.erasable ? medium::cdRw : medium::cdR;
        d_.discState = disc_state::blank;
        addBlankEntry(d_, 1);
        d_.discKind = disc_kind::blank;
        d_.freeSectors = capacityBlocks(port_);
        return 1;
    }

    // The full TOC, session by session when the drive answers one at a time.
    bool fullToc(const Toc& toc) {
        const bool vendorForm = startsWithIgnoringCase(drive_.vendor, "TOSHIBA") ||
                                startsWithIgnoringCase(drive_.vendor, "NEC") || startsWithIgnoringCase(drive_.vendor, "RICOH");
        std::vector<uint8_t> buf(4 + 11 * 300);
        // Older ATAPI drives read the format from byte 9 and may answer the standard form
        // with a format-0 reply: only a length of 2 + 11 n is a full TOC. Each form is tried,
        // the drive's own first; without one, format 0 describes the disc.
        auto ask = [&](uint8_t session) {
            const std::array<Command, 2> forms{cmd::readTocVendorForm(2, true, session, static_cast<uint16_t>(buf.size())),
                                                cmd::readToc(2, true, session, static_cast<uint16_t>(buf.size()))};
            for (size_t k = 0; k < forms.size(); ++k) {
                // With a vendor prefix, k = 0 picks forms[0], the vendor form, first; otherwise 1
                // - k puts the standard form first.
                const size_t f = vendorForm ? k : 1 - k;
                std::fill(buf.begin(), buf.end(), 0);
                if (!send(port_, forms[f], buf).ok()) continue;
                const uint16_t length = vardo::loadBe16(buf.data());
                // A length of 35 passes because (35 - 2) % 11 == 0, so the reply holds three
                // 11-byte descriptors; a format-0 reply of length 18 fails.
                if (length > 2 && (length - 2) % 11 == 0) return true;
            }
            return false;
        };
        bool answered = false;
        // Session 0 is asked first, then session 1, for drives that refuse 0.
        for (uint8_t s : {0, 1}) {
            if ((answered = ask(s))) break;
        }
        if (!answered) return false;
        // The full TOC is applied to a copy, so the description is untouched when it yields
        // nothing and format 0 is used instead.
        DiscDescription trial = d_;
        fullTocResult_ = applyFullToc(buf, toc.leadOut, trial);
        if (!fullTocResult_.any) return false;
        // A drive that answered one session: ask for the next until one adds nothing.
        while (fullTocResult_.code == 1 && fullTocResult_.furtherSession && fullTocResult_.highestSession < 99) {
            const int before = trial.trackCount;
            if (!ask(static_cast<uint8_t>(fullTocResult_.highestSession + 1))) break;
            DiscDescription next = trial;
            FullTocResult more = applyFullToc(buf, toc.leadOut, next);
            if (!more.any || more.code != 1 || next.trackCount == before) break;
            trial = next;
            fullTocResult_ = more;
        }
        d_ = trial;
        return true;
    }

    int32_t fromFormat0(const Toc& toc) {
        d_.trackCount = 0;
        for (size_t i = 0; i < toc.entries.size() && d_.trackCount < kMaxTrackEntries; ++i) {
            const TocEntry& e = toc.entries[i];
            // Each length runs to the next entry's start, or to the lead-out for the last: starts
            // 0 and 15000 with the lead-out at 30000 give 15000 blocks each.
            const int32_t next = i + 1 < toc.entries.size() ? toc.entries[i + 1].lba : toc.leadOut;
            TrackEntry& t = d_.tracks[d_.trackCount++];
            t = TrackEntry{};
            t.session = 1;
            t.start = e.lba;
            t.length = next - e.lba;
            // Control bit 0x04 marks data, always read as Mode 1 here; format 0 gives no data mode
            // and puts every track in session 1.
            t.mode = (e.control & 0x04) ? track_mode::mode1 : track_mode::audio;
            t.copyPermitted = (e.control >> 1) & 1;
            t.preEmphasis = e.control & 1;
            t.present = true;
            if (t.length < 150) return -20;
        }
        d_.usedSectors = toc.leadOut;
        return 1;
    }

    // Double-density CD recorders: the full TOC's POINT 0xF0 (or the ATIP) tells a DDCD from
    // a CD; a closed disc goes on by its table of contents, the rest as on a CD recorder.
    int32_t ddcdRoute() {
        int32_t ddcd = 0;
        DiscInformation di;
        {
            auto guard = trackInfoWriteParameters(port_, drive_.driveClass);
            if (int32_t r = discInformation(di); r != 1) return r;
            ddcd = ddcdMedium(di.erasable);
        }
        // Any status but closed goes through the recorder route with the DDCD code as the writable
        // medium.
        if (di.status != 2) return recorderRoute(ddcd);
        if (int32_t r = tocRoute(); r != 1) return r;
        // On a closed disc the medium from the table of contents is replaced by the DDCD code when
        // one was found.
        if (ddcd) d_.medium = ddcd;
        return 1;
    }

    // 88 DDCD-R, 89 DDCD-RW, 90 pressed DDCD, or 0 for a CD.
    int32_t ddcdMedium(bool erasable) {
        std::vector<uint8_t> toc(4 + 11 * 300);
        int32_t code = 0;
        if (send(port_, cmd::readToc(2, true, 1, static_cast<uint16_t>(toc.size())), toc).ok() &&
            vardo::loadBe16(toc.data()) > 2) {
            // The high nibble of the minutes byte of POINT 0xF0 selects the code: 1 gives DDCD-R,
            // 2 gives DDCD-RW, any other value a pressed DDCD.
            if (auto m = pointF0Minutes(toc)) code = (*m >> 4) == 1 ? medium::ddcdR : (*m >> 4) == 2 ? medium::ddcdRw : medium::ddcdRom;
        } else {
            std::vector<uint8_t> atip(32);
            // Without a full TOC, bit 0x08 of ATIP byte 4 marks a double-density recordable disc.
            if (send(port_, cmd::readToc(4, false, 0, static_cast<uint16_t>(atip.size())), atip).ok() && (atip[4] & 0x08))
                code = medium::ddcdR;
        }
        // The disc information's erasable bit turns a DDCD-R into a DDCD-RW.
        if (code == medium::ddcdR && erasable) code = medium::ddcdRw;
        return code;
    }

    // The class 3500 writer: a CD goes as on any CD drive; a DVD+RW that is formatted and holds
    // no data is told apart, every other DVD has its borders read as on a DVD recorder.
    int32_t class3500Route() {
        if (!dvdLayer(0)) {
            // Only the incompatible-medium sense means a CD; any other failure of the DVD
            // structure read is returned as it is.
            if (!lastDvdReply_.senseIs(condition::kCannotReadIncompatible)) return lastDvdReply_.result;
            return (drive_.writesCdR || drive_.writesCdRw) ? recorderRoute() : tocRoute();
        }
        DiscInformation di;
        if (int32_t r = discInformation(di); r != 1) return r;
        d_.erasable = di.erasable;
        // A closed DVD+RW, by the current profile, whose probed blocks read back as zeros is
        // reported as a formatted blank disc.
        if (di.status == 2 && currentProfileIs(kProfileDvdPlusRw) && holdsNoFileSystem()) {
            d_.medium = medium::dvdOnTypeBits;
            d_.discState = disc_state::formatted;
            d_.discKind = disc_kind::blank;
            addBlankEntry(d_, 1);
            return freeFromTrackOne(port_, d_);
        }
        return bordersAsDvd(di, medium::dvdOfClass3500);
    }

    static constexpr uint16_t kProfileDvdPlusRw = 0x001A;

    // A formatted disc reads as one complete border; without data, the blocks where ISO 9660
    // and UDF keep their descriptors read back as zeros. A block past the end holds nothing.
    bool holdsNoFileSystem() {
        const int32_t capacity = capacityBlocks(port_);
        // Blocks 16, 256 and 512 are probed. When the capacity read fails it is 0, and all three
        // blocks are still read.
        for (int32_t lba : {16, 256, 512}) {
            if (capacity > 0 && lba >= capacity) continue;
            auto b = readUserBlock(port_, lba);
            // A block that cannot be read counts as data present.
            if (!b || std::any_of(b->begin(), b->begin() + 2048, [](uint8_t v) { return v != 0; })) return false;
        }
        return true;
    }

    bool currentProfileIs(uint16_t profile) {
        std::vector<uint8_t> buf(256);
        if (!send(port_, getConfiguration(0, 0, static_cast<uint16_t>(buf.size())), buf).ok()) return false;
        return currentProfile(buf) == profile;
    }

    int32_t dvdRecorderRoute() {
        // Only the incompatible-medium sense sends the drive to the CD routes; other failures of
        // the DVD read go on to the disc information.
        if (!dvdLayer(0) && lastDvdReply_.senseIs(condition::kCannotReadIncompatible)) {
            return (drive_.writesCdR || drive_.writesCdRw) ? recorderRoute() : tocRoute();
        }
        const int32_t cls = drive_.driveClass;
        std::unique_ptr<ModePageGuard> guard;
        // Classes 1301 and 1302 both use the page settings of class 1302.
        if (cls == 1301 || cls == 1302) guard = trackInfoWriteParameters(port_, 1302);
        DiscInformation di;
        if (int32_t r = discInformation(di); r != 1) return r;
        d_.erasable = di.erasable;
        return bordersAsDvd(di, medium::dvdRw, std::move(guard));
    }

    // A DVD's state from the disc information and each border a track; `erasableMedium` is
    // the code this drive gives a rewritable disc. `guard` holds the write parameters that
    // the track information needs, given back once the borders are read.
    int32_t bordersAsDvd(const DiscInformation& di, int32_t erasableMedium, std::unique_ptr<ModePageGuard> guard = nullptr) {
        const int32_t writable = di.erasable ? erasableMedium : medium::dvdR;
        // Status 0 is blank. Status 1 is appendable and takes the writable code; closed takes the
        // erasable code or DVD-ROM.
        if (di.status == 0) {
            d_.medium = writable;
            d_.discState = disc_state::blank;
            d_.discKind = disc_kind::blank;
            addBlankEntry(d_, 1);
            return freeFromTrackOne(port_, d_);
        }
        d_.medium = di.status == 1 ? writable : (di.erasable ? erasableMedium : medium::dvdRom);
        d_.discState = di.status == 1 ? disc_state::appendable : disc_state::closed;
        d_.discKind = di.status == 1 ? disc_kind::dvdAppendable : disc_kind::dvdClosed;
        if (int32_t r = tracksFromTrackInformation(di, true); r != 1) return r;
        guard.reset();
        // A closed disc with one border takes its medium code from the layer information. A
        // rewritable disc that would read as DVD-ROM keeps the drive's rewritable code.
        if (di.status == 2 && d_.trackCount == 1) {
            if (auto p = dvdLayer(0)) {
                int32_t length = d_.tracks[0].length;
                dvdLayout(*p, d_.medium, length);
                if (d_.medium == medium::dvdRom && di.erasable) d_.medium = erasableMedium;
            }
        }
        return complete();
    }

    // The run-out blocks, the kind, the disc id, the hidden pregap and the options.
    int32_t complete() {
        // Data tracks are shortened by two blocks while the kind is decided, so probe reads a
        // block two earlier. Only discs that are not appendable get the two blocks back.
        for (int i = 0; i < d_.trackCount; ++i)
            if (d_.tracks[i].data()) d_.tracks[i].length -= 2;
        decideKind();
        if (d_.discState != disc_state::appendable)
            for (int i = 0; i < d_.trackCount; ++i)
                if (d_.tracks[i].data()) d_.tracks[i].length += 2;
        // The disc id uses only audio kinds. It adds each track's start as a packed MSF offset by
        // 150, and adds the used sectors when there are at most two tracks, before they are
        // recomputed below.
        if (d_.discKind >= disc_kind::audioClosed && d_.discKind <= disc_kind::audioTaoOpen) {
            int32_t id = 0;
            for (int i = 0; i < d_.trackCount; ++i) id += packedMsf(d_.tracks[i].start + 150);
            if (d_.trackCount <= 2) id += d_.usedSectors;
            d_.discId = id;
        }
        if (d_.trackCount > 0 && d_.tracks[0].mode == track_mode::audio && d_.tracks[0].start > 0)
            d_.pregaps[0] = d_.tracks[0].start + 150;
        options();
        // Used sectors end at the last written track; when every track is blank they keep their
        // earlier value.
        for (int i = d_.trackCount - 1; i >= 0; --i) {
            if (!d_.tracks[i].blank()) {
                d_.usedSectors = d_.tracks[i].end();
                break;
            }
        }
        return 1;
    }

    void options() {
        if (flags_ & analysis_flag::catalog) {
            std::string mcn;
            // snprintf cuts the catalog number to the field's size and always ends it with a
            // terminator.
            if (readCatalog(port_, mcn) == 1) std::snprintf(d_.catalog.data(), d_.catalog.size(), "%s", mcn.c_str());
        }
        for (int i = 0; i < d_.trackCount; ++i) {
            TrackEntry& t = d_.tracks[i];
            if (t.mode != track_mode::audio) continue;
            // A pending abort ends the per-track reads; what was already read stays in the
            // description.
            if (port_.aborted()) return;
            if (flags_ & analysis_flag::isrc) {
                std::string isrc;
                if (readIsrc(port_, i + 1, isrc) == 1) std::snprintf(t.isrc.data(), t.isrc.size(), "%s", isrc.c_str());
            }
            if (flags_ & analysis_flag::copyFlags) {
                int32_t alternating = 0;
                // Only a copy bit that alternates over the track's first blocks sets state 2.
                if (copyFlag(port_, d_, i, alternating) == 1 && alternating == 1) t.state = 2;
            }
            if ((flags_ & analysis_flag::measurePregaps) && i >= 1) {
                const int32_t measured = measurePregap(port_, drive_, d_, i);
                // Only the second and later tracks are measured; a measured pregap is stored as a
                // negative count.
                if (measured > 0) d_.pregaps[i] = -measured;
            }
        }
    }

    void decideKind() {
        // A kind already set by a route is kept, so only discs read from their tracks are
        // classified here.
        if (d_.discKind != 0) return;
        {
            std::vector<uint8_t> buf(36);
            TrackInformation ti;
            // The packet bit of track 1 takes priority over every other test.
            if (send(port_, cmd::readTrackInformation(1, 36), buf).ok() && parseTrackInformation(buf, ti) && ti.packet) {
                d_.discKind = disc_kind::packetWritten;
                return;
            }
        }
        if (d_.trackCount == 0) {
            d_.discKind = disc_kind::other;
            return;
        }
        const int highest = d_.highestSession();
        const TrackEntry& first = d_.tracks[0];
        const bool appendable = d_.discState == disc_state::appendable;
        if (first.data()) {
            const TrackEntry* second = d_.trackCount > 1 ? &d_.tracks[1] : nullptr;
            // First track data with no second track, or a second that is data or blank.
            if (!second || second->data() || second->blank()) {
                if (probe(first)) {
                    if (first.mode == track_mode::mode1) {
                        d_.discKind = appendable ? disc_kind::mode1MultiOpen : disc_kind::mode1MultiClosed;
                    } else if (blockHas(port_, first.start, 64, kPhotoCdSignature)) {
                        d_.discKind = disc_kind::photoCd;
                    } else {
                        d_.discKind = appendable ? disc_kind::mode2MultiOpen : disc_kind::mode2MultiClosed;
                    }
                } else if (highest <= 1) {
                    // One written track is disc-at-once data. With two, the text at block 150 of
                    // the first track decides the kind.
                    const int written = second && !second->blank() ? 2 : 1;
                    if (written == 1) {
                        d_.discKind = first.mode == track_mode::mode2 ? disc_kind::mode2Dao : disc_kind::mode1Dao;
                    } else {
                        // INFO.VCD lies at block 150 of the disc, inside the first track.
                        d_.discKind = blockHas(port_, first.start + 150, 0, "VIDEO_CD") ? disc_kind::videoCd : disc_kind::mode1Dao;
                    }
                } else if (first.mode == track_mode::mode2) {
                    // With several sessions and a Mode 2 first track, a blank first entry in
                    // session 2 gives the disc-at-once kind.
                    const TrackEntry* s2 = firstOfSession(2);
                    d_.discKind = (s2 && s2->blank()) ? disc_kind::mode2Dao : disc_kind::mode2MultiClosed;
                } else {
                    d_.discKind = appendable ? disc_kind::mode1MultiOpen : disc_kind::mode1MultiClosed;
                }
                return;
            }
            // Data then audio in a single session is a mixed disc. An open track end, a console
            // signature at block 16, or the photo signature picks the variant.
            if (second->mode == track_mode::audio && highest < 2) {
                // A second track with no pregap is given the standard 150 blocks.
                if (d_.pregaps[1] == 0) d_.pregaps[1] = 150;
                if (probe(first)) d_.discKind = disc_kind::mixedTao;
                else if (blockHas(port_, first.start + 16, 8, "PLAYSTATION")) d_.discKind = disc_kind::consoleGame;
                else if (blockHas(port_, first.start, 64, kPhotoCdSignature)) d_.discKind = disc_kind::portfolioPhotoCd;
                else d_.discKind = disc_kind::mixedDao;
                return;
            }
        } else if (first.mode == track_mode::audio && highest < 3) {
            // An audio disc in one session is open when its last entry is blank; that also marks
            // it track-at-once.
            if (highest <= 1) {
                const bool blankLast = d_.tracks[d_.trackCount - 1].blank();
                d_.discKind = blankLast ? disc_kind::audioTaoOpen : disc_kind::audioClosed;
                if (blankLast) d_.trackAtOnce = 1;
                return;
            }
            const TrackEntry* s2 = firstOfSession(2);
            // Two audio sessions are told apart by the first track of session 2: blank gives an
            // open second session, data gives CD Extra, anything else other.
            if (s2 && s2->blank()) d_.discKind = disc_kind::audioSecondSessionOpen;
            else if (s2 && s2->data()) d_.discKind = disc_kind::cdExtra;
            else d_.discKind = disc_kind::other;
            return;
        }
        d_.discKind = disc_kind::other;
    }

    const TrackEntry* firstOfSession(int session) const {
        for (int i = 0; i < d_.trackCount; ++i)
            if (d_.tracks[i].session == session) return &d_.tracks[i];
        return nullptr;
    }

    // Any open track end found here marks the whole disc as track-at-once.
    bool probe(const TrackEntry& t) {
        const bool open = trackEndIsOpen(port_, drive_, t);
        if (open) d_.trackAtOnce = 1;
        return open;
    }

    CommandPort& port_;
    const DriveTraits& drive_;
    int32_t flags_;
    DiscDescription& d_;
    // The reply of the last DVD structure read; the routes read its sense after dvdLayer fails.
    Reply lastDvdReply_;
    // Filled by fullToc and read by tocRoute, including whether another session can be added, its
    // session number and its start.
    FullTocResult fullTocResult_;
};

}  // namespace

// A fresh Analysis per call, so no route state carries over from an earlier disc.
int32_t analyseDisc(CommandPort& port, const DriveTraits& drive, int32_t flags, DiscDescription& d) {
    return Analysis(port, drive, flags, d).run();
}

bool trackEndIsOpen(CommandPort& port, const DriveTraits& drive, const TrackEntry& track) {
    // Page 0x01 is changed for the raw read below and held by the guard until the function
    // returns.
    ModePageGuard recovery(port, 0x01, [](std::span<uint8_t> p) {
        if (p.size() > 3) {
            p[2] = 0x21;
            p[3] = 1;
        }
    });
    // The block checked is the one at the track's end().
    const int32_t lba = track.end();
    std::vector<uint8_t> raw(2352);
    // Byte 15 is the mode byte after the 12-byte sync and 3-byte address. All of its top three
    // bits set marks a link or run-out block.
    if (send(port, cmd::readCd(lba, 1, 0xF8), raw).ok()) return (raw[15] & 0xE0) == 0xE0;
    // When the raw read fails, only class 1100 gets a second test; every other class treats the
    // track end as open.
    if (drive.driveClass == 1100) {
        const bool mode2 = track.mode == track_mode::mode2;
        std::vector<uint8_t> user(mode2 ? 2336 : 2048);
        // The header is not part of what READ(10) returns; a readable block is a data block.
        return !send(port, cmd::read10(lba, 1), user).ok();
    }
    return true;
}

int32_t readCatalog(CommandPort& port, std::string& out) {
    std::vector<uint8_t> buf(24);
    out.clear();
    // Format 2 with no track; the result is the command's, whether or not the catalog is valid.
    Reply r = send(port, cmd::readSubChannel(2, 0, false, 24), buf);
    if (r.ok()) out = parseCatalog(buf);
    return r.result;
}

int32_t readIsrc(CommandPort& port, int trackNumber, std::string& out) {
    std::vector<uint8_t> buf(24);
    out.clear();
    // Format 3 for the given track; the number is cut to one byte.
    Reply r = send(port, cmd::readSubChannel(3, static_cast<uint8_t>(trackNumber), false, 24), buf);
    if (r.ok()) out = parseIsrc(buf);
    return r.result;
}

int32_t discUseFlag(CommandPort& port) {
    std::vector<uint8_t> buf(34);
    if (!send(port, cmd::readDiscInformation(34), buf).ok()) return 0;
    // Bit 0x20 of byte 7 is the unrestricted-use bit.
    return (buf[7] & 0x20) ? 1 : -1;
}

}  // namespace qo
