// Class-specific recorder sequences against a scripted drive whose answers a case sets: the
// session close that falls back to a closed disc, class 2300's track table when its TOC
// cannot be read, CD-TEXT on the vendor classes; and the passes of a CD-Extra by class.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "cdtext/cdtext.h"
#include "record/classes/class_2300.h"
#include "record/classes/vendor_2100_family.h"
#include "record/mmc_recorder.h"
#include "record/session_passes.h"

using namespace qo;
using namespace qo::record;

namespace {

// Drives recorder classes through a scripted command port that logs every command it is sent and
// answers a few MMC reads from fields a case sets. Each test arranges failures or canned answers,
// runs a recorder call or a free function, then checks the result code, the logged opcode
// sequence, or bytes of logged CDBs and payloads. Failures are consumed front-first per opcode, so
// a case sets how many times a command is refused before it is answered normally. The page stored
// by MODE SELECT is what a later MODE SENSE returns, so a recorder's read-modify-write of the
// write parameters page round-trips through the drive.
struct Sent {
    uint8_t op;
    std::vector<uint8_t> cdb;
    std::vector<uint8_t> data;
};

// Sense key, ASC and ASCQ, which send places at sense bytes 2, 12 and 13 of a failing reply.
struct Failure {
    uint8_t key, asc, ascq;
};

// Answers like an MMC recorder; `failures` makes the next commands of an operation code fail
// with a sense, in order, one failure a command.
class ScriptedDrive final : public CommandPort {
public:
    Reply send(const Command& c, std::span<uint8_t> data) override {
        // Logged before any failure is chosen, so refused commands also show in the sequences the
        // tests compare.
        log.push_back({c.opcode(), {c.cdb.begin(), c.cdb.begin() + c.length}, {data.begin(), data.end()}});
        Reply r;
        if (auto f = failures.find(c.opcode()); f != failures.end() && !f->second.empty()) {
            const Failure x = f->second.front();
            f->second.erase(f->second.begin());
            // The tests expect this same -10 back from a recorder call whose failure ends the
            // operation.
            r.result = -10;
            r.sense[2] = x.key;
            r.sense[12] = x.asc;
            r.sense[13] = x.ascq;
            return r;
        }
        switch (c.opcode()) {
        case 0x5A:  // MODE SENSE(10): header and the write parameters page
            std::fill(data.begin(), data.end(), 0);
            // A buffer too short for the 8-byte header plus the 0x34-byte page gets only zeros and
            // a transfer of 0. Byte 1 is the mode data length less its own two bytes: 8 + 0x34 - 2
            // = 6 + 0x34. Page 0x05 of length 0x32 follows at byte 8, with the stored page bytes
            // from byte 10.
            if (data.size() >= 8 + 0x34) {
                data[1] = 6 + 0x34;
                data[8] = 0x05;
                data[9] = 0x32;
                std::copy(page.begin(), page.end(), data.begin() + 10);
                r.transferred = 8 + 0x34;
            }
            break;
        case 0x55:  // MODE SELECT(10): the page becomes the drive's
            // Keeps everything after the 8-byte header and 2-byte page header, so page[1] is byte
            // 3 of the page, whose top two bits the tests read as the multisession field.
            if (data.size() > 10) page.assign(data.begin() + 10, data.end());
            break;
        case 0x52:  // READ TRACK INFORMATION / READ DISC INFORMATION
        case 0x51:
            std::fill(data.begin(), data.end(), 0);
            // Sets bit 0 of track information byte 7, leaving every address byte zero.
            if (c.opcode() == 0x52 && data.size() >= 16) data[7] = 0x01;
            if (c.opcode() == 0x51 && data.size() >= 20) {
                // Disc information bytes 17 to 19 give the last session's lead-in start as
                // minutes, seconds and frames.
                data[17] = leadInMsf[0];
                data[18] = leadInMsf[1];
                data[19] = leadInMsf[2];
            }
            break;
        case 0xC4:
        case 0xE6:
        case 0x43:
            std::fill(data.begin(), data.end(), 0);
            // Canned answers are cut to the buffer; an opcode without one answers all zeros.
            if (auto a = answers.find(c.opcode()); a != answers.end())
                std::copy_n(a->second.begin(), std::min(a->second.size(), data.size()), data.begin());
            break;
        default: break;
        }
        return r;
    }
    // No waiting, so a recorder's polling loops run at once.
    void pause(uint32_t) override {}

    std::vector<uint8_t> ops() const {
        std::vector<uint8_t> out;
        for (const auto& s : log) out.push_back(s.op);
        return out;
    }
    // How many times an opcode was sent, refused ones included.
    size_t count(uint8_t op) const { return size_t(std::count_if(log.begin(), log.end(), [&](const Sent& s) { return s.op == op; })); }

    std::vector<Sent> log;
    std::map<uint8_t, std::vector<Failure>> failures;
    std::map<uint8_t, std::vector<uint8_t>> answers;
    std::vector<uint8_t> page = std::vector<uint8_t>(0x32, 0);  // page bytes from byte 2
    // 97:26:00 is 438450 frames; minutes of 90 and over count back from 450150, giving LBA -11700,
    // which is 11550 blocks before -150.
    uint8_t leadInMsf[3] = {97, 26, 0};  // a blank disc's lead-in start: 11550 blocks of lead-in
};

// Sense key 5 with ASC 0x2C, a command sequence error under SCSI sense codes.
constexpr Failure kRefused{5, 0x2C, 0x00};

// A 16-block track after a 150-block pregap; `nextSessionAllowed` decides whether the layout
// leaves the disc open.
Layout oneDataTrack(int32_t flags, bool nextSessionAllowed) {
    Layout l;
    l.flags = flags;
    l.nextSessionAllowed = nextSessionAllowed;
    LayoutTrack t;
    t.length = 16;
    t.pregap = 150;
    l.tracks.push_back(t);
    return l;
}

// The operation codes from the first CLOSE TRACK/SESSION that closes a session on.
std::vector<uint8_t> fromFirstClose(const ScriptedDrive& d) {
    // Byte 2 of CLOSE TRACK/SESSION (0x5B) is the close function; 0x02 picks the session close, so
    // closes of the track alone before it are skipped. An empty result means no session close was
    // sent.
    auto at = std::find_if(d.log.begin(), d.log.end(), [](const Sent& s) { return s.op == 0x5B && s.cdb[2] == 0x02; });
    std::vector<uint8_t> out;
    for (; at != d.log.end(); ++at) out.push_back(at->op);
    return out;
}

}  // namespace

TEST(SessionClose, ARefusedCloseIsRetriedWithTheMultisessionFieldCleared) {
    struct Case {
        const char* what;
        int32_t driveClass;
        std::vector<Failure> closeFailures;
        bool pageUnreadable;
        int32_t result;
        std::vector<uint8_t> sequence;  // from the first session close, polls left out
    };
    const Case cases[] = {
        {"refused once: MODE SELECT with the field cleared, then the second close", 1400, {kRefused}, false, 1,
         {0x5B, 0x5A, 0x55, 0x5B}},
        {"refused twice: the second refusal ends the writer", 1400, {kRefused, kRefused}, false, -10,
         {0x5B, 0x5A, 0x55, 0x5B}},
        {"the page cannot be read: the first refusal ends the writer", 1400, {kRefused}, true, -10, {0x5B, 0x5A}},
        {"class 2101's own end of track closes the same way", 2101, {kRefused}, false, 1, {0x5B, 0x5A, 0x55, 0x5B}},
        {"accepted at once: one close", 1400, {}, false, 1, {0x5B}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDrive drive;
        drive.failures[0x5B] = c.closeFailures;
        const RecorderTraits traits{c.driveClass, 0, 0, false};
        MmcRecorder mmc(drive, 0, traits);
        Vendor2100Recorder vendor(drive, 0, traits);
        // Both recorders share one drive, but only the one chosen here sends anything: the vendor
        // recorder for the classes it claims, the MMC recorder otherwise.
        Recorder& rec = Vendor2100Recorder::handles(c.driveClass) ? static_cast<Recorder&>(vendor) : mmc;
        const Layout l = oneDataTrack(0x10 | 0x4, true);
        ASSERT_EQ(rec.beginTrack(l, 0), 1);
        // The field must be set before the close for its clearing afterwards to show that a MODE
        // SELECT ran.
        ASSERT_EQ(drive.page[1] & 0xC0, 0xC0) << "the layout leaves the disc open";
        std::vector<uint8_t> node(16 * 2048);
        ASSERT_EQ(rec.write(node, 16), 1);
        if (c.pageUnreadable) {
            // Both MODE SENSE(10) and MODE SENSE(6) fail, so the recorder cannot fall back to the
            // other form to read the page.
            drive.failures[0x5A] = {{5, 0x24, 0x00}};
            drive.failures[0x1A] = {{5, 0x24, 0x00}};
        }
        EXPECT_EQ(rec.endTrack(l, 0, false, true), c.result);
        std::vector<uint8_t> sequence = fromFirstClose(drive);
        // Drops READ DISC INFORMATION, TEST UNIT READY and MODE SENSE(6), which the recorder may
        // send between steps as polls.
        std::erase_if(sequence, [](uint8_t op) { return op == 0x51 || op == 0x00 || op == 0x1A; });
        EXPECT_EQ(sequence, c.sequence);
        // Only sequences that reach MODE SELECT can have cleared the field.
        if (c.sequence.size() > 2) {
            EXPECT_EQ(drive.page[1] & 0xC0, 0) << "the multisession field was cleared";
        }
    }
}

TEST(SessionClose, Class2300NeverRetriesAClose) {
    ScriptedDrive drive;
    drive.failures[0x5B] = {kRefused};
    // A single refused close with no MODE SENSE or MODE SELECT after it.
    EXPECT_EQ(closeSessionOrClosedDisc(drive, 2300, true), -10);
    EXPECT_EQ(drive.ops(), std::vector<uint8_t>{0x5B});
    ScriptedDrive other;
    other.failures[0x5B] = {kRefused};
    EXPECT_EQ(closeSessionOrClosedDisc(other, 1900, false), 1);
    ASSERT_EQ(other.count(0x5B), 2u);
    // Bit 0 of CDB byte 1 is the immediate bit of CLOSE TRACK/SESSION.
    EXPECT_EQ(other.log.back().cdb[1] & 0x01, 0) << "class 1900 closes without the immediate bit";
}

namespace {

// A track table of vendor 0xC4 with one track of the open session ending at `end`.
std::vector<uint8_t> trackTable(int32_t start, int32_t end) {
    std::vector<uint8_t> t(2048, 0);
    // Byte 1 counts the bytes after the length field: two for the first and last track numbers,
    // then one 12-byte entry.
    t[1] = 2 + 12;
    t[2] = t[3] = 1;
    // After four leading bytes the entry holds the start and end as big-endian 32-bit values;
    // negative starts wrap through uint32_t to their two's-complement bytes.
    const uint8_t entry[12] = {1, 0x01, 1, 0x01, uint8_t(uint32_t(start) >> 24), uint8_t(uint32_t(start) >> 16),
                               uint8_t(uint32_t(start) >> 8), uint8_t(start), uint8_t(uint32_t(end) >> 24),
                               uint8_t(uint32_t(end) >> 16), uint8_t(uint32_t(end) >> 8), uint8_t(end)};
    std::copy(std::begin(entry), std::end(entry), t.begin() + 4);
    return t;
}

std::vector<uint8_t> be32(int32_t v) {
    return {uint8_t(uint32_t(v) >> 24), uint8_t(uint32_t(v) >> 16), uint8_t(uint32_t(v) >> 8), uint8_t(v)};
}

int32_t lbaOf(const Sent& s) {
    // The big-endian LBA of a WRITE(10) CDB, at bytes 2 to 5.
    return static_cast<int32_t>(uint32_t(s.cdb[2]) << 24 | uint32_t(s.cdb[3]) << 16 | uint32_t(s.cdb[4]) << 8 | s.cdb[5]);
}

}  // namespace

TEST(Class2300, WithoutATocTheTrackTableGivesTheStartOfTheNextPregap) {
    constexpr Failure kTocNotWritten{8, 0x94, 0x00};
    struct Case {
        const char* what;
        int32_t flags;
        std::vector<uint8_t> table;  // vendor 0xC4's answer; empty: the command fails
        int32_t nextFromE6;
        int32_t result;
        int32_t firstWrite;  // the pregap's first block, when the track begins
    };
    const Case cases[] = {
        {"the table's last end, later than 0xE6 says", 0x10, trackTable(0, 1200), 300, 1, 1200},
        {"0xE6 when it is later than the table", 0x10, trackTable(0, 1200), 1500, 1, 1500},
        {"an empty table leaves the blank disc's start", 0x10, {0, 2, 0, 0}, -300, 1, -150},
        {"the table cannot be read: its failure ends the track", 0x10, {}, 0, -10, 0},
        {"disc-at-once has no such fall-back", 0x20, trackTable(0, 1200), 0, -10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDrive drive;
        // READ TOC fails once with this sense, the condition the track table fall-back answers.
        drive.failures[0x43] = {kTocNotWritten};
        // An empty `table` fails the vendor 0xC4 command instead of answering it.
        if (c.table.empty()) drive.failures[0xC4] = {{5, 0x24, 0x00}};
        drive.answers[0xC4] = c.table;
        drive.answers[0xE6] = be32(c.nextFromE6);
        Class2300Recorder rec(drive, 0, 0);
        Layout l = oneDataTrack(c.flags | 0x8, false);
        l.tracks[0].mode = 0;
        l.tracks[0].sectorSize = 2352;
        l.tracks[0].start = 1350;
        // Track-at-once layouts meet the fall-back in beginTrack, disc-at-once ones in prepare.
        const int32_t r = l.trackAtOnce() ? rec.beginTrack(l, 0) : rec.prepare(l);
        EXPECT_EQ(r, c.result);
        const bool askedTable = drive.count(0xC4) > 0;
        EXPECT_EQ(askedTable, c.flags == 0x10) << "the table is asked for only after the TOC's 8/94/00, in track-at-once";
        if (c.result != 1) continue;
        // The first WRITE(10) is the pregap's first block, so its LBA shows where the recorder
        // placed the track.
        const auto write = std::find_if(drive.log.begin(), drive.log.end(), [](const Sent& s) { return s.op == 0x2A; });
        ASSERT_NE(write, drive.log.end());
        EXPECT_EQ(lbaOf(*write), c.firstWrite);
    }
}

namespace {

Layout audioWithText(int32_t flags) {
    Layout l = oneDataTrack(flags | 0x8, false);
    l.tracks[0].mode = 0;
    l.tracks[0].sectorSize = 2352;
    l.tracks[0].start = 0;
    l.tracks[0].length = 300;
    // A non-empty CD-TEXT block over one 300-block audio track of 2352-byte sectors.
    l.cdText = cdtext::buildBlock("Album\r\nSong\r\n", "Band\r\nSinger\r\n", "").block;
    return l;
}

size_t countWith(const ScriptedDrive& d, uint8_t op, size_t bytes) {
    // Payload size separates 96-byte lead-in sectors, empty vendor writes and 16-sector data
    // writes under one opcode.
    return size_t(std::count_if(d.log.begin(), d.log.end(), [&](const Sent& s) { return s.op == op && s.data.size() == bytes; }));
}

}  // namespace

TEST(VendorFamilyCdText, TheLeadInGoesOutOneSectorAVendorWriteAfterACueSheetOfForm0x41) {
    for (bool writesText : {true, false}) {
        SCOPED_TRACE(writesText ? "a recorder that writes CD-TEXT" : "one that does not");
        ScriptedDrive drive;
        // 99:40:00 is 448500 frames, less 450150 gives LBA -1650; the 1500 blocks from there to
        // -150 are the lead-in sectors counted below.
        drive.leadInMsf[0] = 99, drive.leadInMsf[1] = 40, drive.leadInMsf[2] = 0;  // LBA -1650: 1500 blocks before -150
        RecorderTraits traits{2102, 0, 0, false};
        traits.writesCdText = writesText;
        Vendor2100Recorder rec(drive, 0, traits);
        const Layout l = audioWithText(0x20);
        ASSERT_FALSE(l.cdText.empty());
        ASSERT_EQ(rec.prepare(l), 1);
        ASSERT_EQ(rec.beginTrack(l, 0), 1);
        const auto cue = std::find_if(drive.log.begin(), drive.log.end(), [](const Sent& s) { return s.op == 0x5D; });
        ASSERT_NE(cue, drive.log.end());
        ASSERT_GE(cue->data.size(), 8u);
        // Byte 3 of the cue sheet's first entry is the lead-in's data form.
        EXPECT_EQ(cue->data[3], writesText ? 0x41 : 0x01) << "the lead-in entry's data form";
        // One 96-byte vendor write per lead-in block when the recorder writes CD-TEXT.
        EXPECT_EQ(countWith(drive, 0xE1, 96), writesText ? 1500u : 0u);
        EXPECT_EQ(drive.count(0x2A), 0u) << "no WRITE(10) of the lead-in";
        EXPECT_EQ(countWith(drive, 0xE1, 0), writesText ? 0u : 1u) << "the first track's empty vendor write";
    }
}

TEST(VendorFamilyCdText, Class2101PadsAStoppedFirstTrackWhenTheDiscGetsCdText) {
    struct Case {
        const char* what;
        int32_t flags;
        bool writesText, withText;
        size_t track;
        uint8_t op;
        size_t pads;
    };
    const Case cases[] = {
        {"track-at-once: WRITE(10) at the current address", 0x10, true, true, 0, 0x2A, 68},
        {"disc-at-once: the vendor write", 0x20, true, true, 0, 0xE1, 68},
        {"no CD-TEXT in the layout", 0x10, true, false, 0, 0x2A, 0},
        {"a recorder without CD-TEXT", 0x10, false, true, 0, 0x2A, 0},
        {"a later track", 0x10, true, true, 1, 0x2A, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDrive drive;
        RecorderTraits traits{2101, 0, 0, false};
        traits.writesCdText = c.writesText;
        Vendor2100Recorder rec(drive, 0, traits);
        Layout l = audioWithText(c.flags);
        if (!c.withText) l.cdText.clear();
        // A second track numbered 2 from LBA 450, so track 0 is the first and track 1 a later one.
        l.tracks.push_back(l.tracks[0]);
        l.tracks[1].number = 2;
        l.tracks[1].start = 450;
        ASSERT_EQ(rec.prepare(l), 1);
        ASSERT_EQ(rec.beginTrack(l, c.track), 1);
        std::vector<uint8_t> node(16 * 2352);
        ASSERT_EQ(rec.write(node, 16), 1);
        // Counts writes already made, so only the padding that endTrack itself sends is compared.
        const size_t before = countWith(drive, c.op, 16 * 2352);
        EXPECT_EQ(rec.endTrack(l, c.track, true, true), 1);
        EXPECT_EQ(countWith(drive, c.op, 16 * 2352) - before, c.pads);
        // The drive is then left to settle: READ TRACK INFORMATION before READ DISC INFORMATION.
        const auto ops = drive.ops();
        // Reverse searches find the last of each; comparing their bases asks that the final READ
        // TRACK INFORMATION comes before the final READ DISC INFORMATION.
        const auto rti = std::find(ops.rbegin(), ops.rend(), 0x52), rdi = std::find(ops.rbegin(), ops.rend(), 0x51);
        EXPECT_TRUE(rti != ops.rend() && rdi != ops.rend() && rti.base() < rdi.base());
    }
}

namespace {

// Two audio tracks of 1000 blocks in session 1, a Mode 1 track of 1000 in session 2.
DiscDescription pressedCdExtra(int32_t kind) {
    DiscDescription d;
    d.discKind = kind;
    d.trackCount = 3;
    // Sessions 1, 1 and 2 with Mode 1 only on the third track, so splitting by session gives two
    // audio tracks then one data track.
    const int32_t sessions[] = {1, 1, 2}, modes[] = {0, 0, 1}, starts[] = {0, 1000, 13000};
    for (size_t i = 0; i < 3; ++i) {
        TrackEntry& e = d.tracks[i];
        e.session = sessions[i];
        e.mode = modes[i];
        e.start = starts[i];
        e.length = 1000;
    }
    return d;
}

}  // namespace

TEST(CdExtraPasses, EachClassWritesTheSessionsAsItsDrivesCan) {
    struct Case {
        const char* what;
        int32_t kind, driveClass;
        std::vector<bool> trackAtOnce;  // per pass
        std::vector<std::vector<int32_t>> lengths;
    };
    // The kinds 164 and 211 stand as the test uses them, CD-Extra and not; expected lengths show
    // the trims per class, 1000 - 2 = 998 and 1000 - 152 = 848.
    const Case cases[] = {
        {"class 1060: track-at-once, 2 blocks less a track", 164, 1060, {true, true}, {{998, 998}, {998}}},
        {"class 2101", 164, 2101, {true, true}, {{998, 998}, {998}}},
        {"class 2104", 164, 2104, {true, true}, {{998, 998}, {998}}},
        {"class 2130", 164, 2130, {true, true}, {{998, 998}, {998}}},
        {"class 2701: only data tracks, 152 blocks less", 164, 2701, {true, true}, {{1000, 1000}, {848}}},
        {"class 2100: the second session in its own pass, track-at-once", 164, 2100, {false, true}, {{1000, 1000}, {998}}},
        {"other classes write it as described", 164, 1400, {false, false}, {{1000, 1000}, {1000}}},
        {"not a CD-Extra: as described on class 2101", 211, 2101, {false, false}, {{1000, 1000}, {1000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Layout> passes;
        // Flags 0x20 ask for disc-at-once, so every track-at-once pass reflects the class's own
        // choice.
        ASSERT_EQ(discPasses(pressedCdExtra(c.kind), 0x20, c.driveClass, 0, passes), 1);
        ASSERT_EQ(passes.size(), 2u) << "one pass a session";
        std::vector<bool> tao;
        std::vector<std::vector<int32_t>> lengths;
        for (const auto& p : passes) {
            tao.push_back(p.trackAtOnce());
            lengths.emplace_back();
            for (const auto& t : p.tracks) lengths.back().push_back(t.length);
        }
        EXPECT_EQ(tao, c.trackAtOnce);
        EXPECT_EQ(lengths, c.lengths);
        // Only the first pass leaves the disc open for the second session.
        EXPECT_TRUE(passes[0].nextSessionAllowed) << "the audio session leaves room for the data session";
        EXPECT_FALSE(passes[1].nextSessionAllowed);
    }
}
