// Disc analysis against a scripted drive whose replies follow the MMC layouts: the kind,
// medium, state, sessions, tracks and pregaps of the common disc layouts, and the refusal of
// impossible tables of contents.
#include <gtest/gtest.h>

#include "disc/analysis.h"
#include "disc/replies.h"
#include "toy_drive.h"

using namespace qo;
using namespace qo::test;

namespace {

// A drive of class 2000 with no read or write capability flags set; most layouts are analysed with
// it.
DriveTraits reader() {
    DriveTraits t;
    t.driveClass = 2000;
    return t;
}
// Only this variant sets readsDvdRom, and every DVD case below uses it.
DriveTraits dvdReader() {
    DriveTraits t = reader();
    t.readsDvdRom = true;
    return t;
}
// The only traits here that write CD-R and CD-RW; the blank-disc cases and one open-disc case use
// them.
DriveTraits recorder() {
    DriveTraits t;
    t.driveClass = 1100;
    t.writesCdR = t.writesCdRw = true;
    return t;
}

// The three helpers differ only in the two flags after the start: both false for audio, the first
// set for Mode 1, both set for Mode 2. The session defaults to 1.
ToyTrack audio(int32_t start, int session = 1) { return {session, start, false, false, 0, ""}; }
ToyTrack mode1(int32_t start, int session = 1) { return {session, start, true, false, 0, ""}; }
ToyTrack mode2(int32_t start, int session = 1) { return {session, start, true, true, 0, ""}; }

// Expected analysis of one case: kind, medium, disc state, the tracks in order, and pregap values
// to compare.
struct Expect {
    int32_t kind, medium, state;
    // Mode 0 is expected for audio and 1 or 2 for data tracks. Blank and appendable layouts expect
    // 69 on their empty last track, which starts at 0 with length 0.
    std::vector<std::tuple<int, int32_t, int32_t, int>> tracks;  // session, start, length, mode
    // Only the indexes listed here are compared, so an empty list checks no pregap.
    std::vector<std::pair<int, int32_t>> pregaps;                  // index, value
};

// The track count is asserted before the loop, so d.tracks is never indexed past the expected
// list. A failed ASSERT returns from this helper only, and the calling test goes on.
void check(const DiscDescription& d, const Expect& e, const std::string& what) {
    EXPECT_EQ(d.discKind, e.kind) << what;
    EXPECT_EQ(d.medium, e.medium) << what;
    EXPECT_EQ(d.discState, e.state) << what;
    ASSERT_EQ(d.trackCount, static_cast<int>(e.tracks.size())) << what;
    for (size_t i = 0; i < e.tracks.size(); ++i) {
        auto [session, start, length, mode] = e.tracks[i];
        EXPECT_EQ(d.tracks[i].session, session) << what << " track " << i + 1;
        EXPECT_EQ(d.tracks[i].start, start) << what << " track " << i + 1;
        EXPECT_EQ(d.tracks[i].length, length) << what << " track " << i + 1;
        EXPECT_EQ(d.tracks[i].mode, mode) << what << " track " << i + 1;
    }
    for (auto [index, value] : e.pregaps) EXPECT_EQ(d.pregaps[index], value) << what << " pregap " << index;
}

}  // namespace

// Each block builds one ToyDisc and changes it between cases. Because d is copied into each Case
// when it is pushed, later changes do not affect cases already pushed.
TEST(DiscAnalysis, CommonLayouts) {
    struct Case {
        std::string what;
        DriveTraits drive;
        ToyDisc disc;
        Expect expect;
    };
    std::vector<Case> cases;
    {
        ToyDisc d;
        d.status = 0;
        d.freeBlocks = 359847;
        // The blank CD-R has status 0 and free blocks but no tracks. It is expected to show one
        // empty track in mode 69 and a pregap 0 of 150.
        cases.push_back({"blank CD-R", recorder(), d, {disc_kind::blank, medium::cdR, disc_state::blank, {{1, 0, 0, 69}}, {{0, 150}}}});
        d.erasable = true;
        // The only change from the previous case is erasable, which turns the medium into CD-RW.
        cases.push_back({"blank CD-RW", recorder(), d, {disc_kind::blank, medium::cdRw, disc_state::blank, {{1, 0, 0, 69}}, {}}});
    }
    {
        ToyDisc d;
        // The tracks start at 0, 20000 and 40000, with the lead-out at 60000. Each length is the
        // distance to the next start or to the lead-out, so all three are 20000.
        for (int i = 0; i < 3; ++i) d.tracks.push_back(audio(i * 20000));
        d.sessionLeadOut = {60000};
        cases.push_back({"audio CD", reader(), d,
                         {disc_kind::audioClosed, medium::cdRom, disc_state::closed,
                          {{1, 0, 20000, 0}, {1, 20000, 20000, 0}, {1, 40000, 20000, 0}}, {{0, 150}, {1, 0}}}});
        d.bcdFullToc = true;
        cases.push_back({"audio CD with a BCD full TOC", reader(), d,
                         {disc_kind::audioClosed, medium::cdRom, disc_state::closed,
                          {{1, 0, 20000, 0}, {1, 20000, 20000, 0}, {1, 40000, 20000, 0}}, {}}});
        d.bcdFullToc = false;
        // With track 1 starting at 33, its length becomes 20000 - 33 = 19967 and pregap 0 becomes
        // 150 + 33 = 183.
        d.tracks[0].start = 33;  // hidden audio before track 1
        cases.push_back({"audio CD with hidden first pregap", reader(), d,
                         {disc_kind::audioClosed, medium::cdRom, disc_state::closed,
                          {{1, 33, 19967, 0}, {1, 20000, 20000, 0}, {1, 40000, 20000, 0}}, {{0, 183}}}});
    }
    {
        ToyDisc d;
        // Session 1's lead-out is at 24000, so track 2 ends there and is 9000 long rather than the
        // 11400 to track 3. Track 3, the Mode 2 track of session 2, runs from 26400 to its
        // lead-out at 31400, so it is 5000 long.
        d.tracks = {audio(0), audio(15000), mode2(15000 + 11400, 2)};
        d.sessionLeadOut = {15000 + 9000, 15000 + 11400 + 5000};
        cases.push_back({"CD-Extra", reader(), d,
                         {disc_kind::cdExtra, medium::cdRom, disc_state::closed,
                          {{1, 0, 15000, 0}, {1, 15000, 9000, 0}, {2, 26400, 5000, 2}}, {{2, 150}}}});
        // The same expectations must hold when the full TOC is served one session at a time.
        d.fullTocOneSessionAtATime = true;
        cases.push_back({"CD-Extra, one session per full TOC", reader(), d,
                         {disc_kind::cdExtra, medium::cdRom, disc_state::closed,
                          {{1, 0, 15000, 0}, {1, 15000, 9000, 0}, {2, 26400, 5000, 2}}, {}}});
    }
    {
        ToyDisc d;
        // A Mode 1 track followed by audio is expected to be 150 blocks shorter than the gap to
        // the next start (10000 - 150 = 9850), with pregap 1 equal to 150.
        d.tracks = {mode1(0), audio(10000), audio(20000)};
        d.sessionLeadOut = {30000};
        cases.push_back({"mixed mode", reader(), d,
                         {disc_kind::mixedDao, medium::cdRom, disc_state::closed,
                          {{1, 0, 9850, 1}, {1, 10000, 10000, 0}, {1, 20000, 10000, 0}}, {{1, 150}}}});
        // Adding this text under key 16 at offset 8 is the only change, and it turns the same
        // layout from mixedDao into consoleGame.
        d.userText[16] = "PLAYSTATION";
        d.userTextOffset[16] = 8;
        cases.push_back({"console game disc", reader(), d,
                         {disc_kind::consoleGame, medium::cdRom, disc_state::closed,
                          {{1, 0, 9850, 1}, {1, 10000, 10000, 0}, {1, 20000, 10000, 0}}, {}}});
    }
    {
        ToyDisc d;
        // Track 1 is again 150 short of the next start (1000 - 150 = 850), and track 2 runs to the
        // lead-out (5000 - 1000 = 4000). The kind is expected to be mode1Dao, although both tracks
        // are Mode 2.
        d.tracks = {mode2(0), mode2(1000)};
        d.sessionLeadOut = {5000};
        cases.push_back({"two Mode 2 tracks", reader(), d,
                         {disc_kind::mode1Dao, medium::cdRom, disc_state::closed, {{1, 0, 850, 2}, {1, 1000, 4000, 2}}, {{1, 150}}}});
        // The text "VIDEO_CD" under key 150 changes the kind to videoCd and nothing else.
        d.userText[150] = "VIDEO_CD";
        cases.push_back({"VideoCD", reader(), d,
                         {disc_kind::videoCd, medium::cdRom, disc_state::closed, {{1, 0, 850, 2}, {1, 1000, 4000, 2}}, {}}});
    }
    {
        ToyDisc d;
        d.tracks = {mode1(0)};
        d.sessionLeadOut = {2000};
        cases.push_back({"Mode 1 data CD", reader(), d, {disc_kind::mode1Dao, medium::cdRom, disc_state::closed, {{1, 0, 2000, 1}}, {}}});
        // Session 2 starts 6750 blocks after session 1's lead-out at 2000, at 8750, and ends 1000
        // blocks later at 9750.
        d.tracks = {mode1(0), mode1(2000 + 6750, 2)};
        d.sessionLeadOut = {2000, 8750 + 1000};
        // The closed case still expects full lengths of 2000 and 1000. Only the open cases below
        // expect each track two blocks shorter, 1998 and 998.
        d.runOutBlocks = {1998, 1999};
        cases.push_back({"closed multisession Mode 1", reader(), d,
                         {disc_kind::mode1MultiClosed, medium::cdRom, disc_state::closed, {{1, 0, 2000, 1}, {2, 8750, 1000, 1}}, {{1, 150}}}});
        d.lastSessionOpen = true;
        // The next session starts at 9750 + 6900 = 16650, the same value given as nextWritable for
        // the recorder case. An open last session changes the medium to cdR and the state to
        // appendable, and adds an empty session-3 track.
        d.nextSessionStart = 9750 + 6900;
        cases.push_back({"open multisession Mode 1 on a reader", reader(), d,
                         {disc_kind::mode1MultiOpen, medium::cdR, disc_state::appendable,
                          {{1, 0, 1998, 1}, {2, 8750, 998, 1}, {3, 0, 0, 69}}, {}}});
        // The recorder, with status 1 and a next writable address, must reach the same description
        // as the reader.
        d.status = 1;
        d.nextWritable = 16650;
        cases.push_back({"open multisession Mode 1 on a recorder", recorder(), d,
                         {disc_kind::mode1MultiOpen, medium::cdR, disc_state::appendable,
                          {{1, 0, 1998, 1}, {2, 8750, 998, 1}, {3, 0, 0, 69}}, {}}});
    }
    {
        ToyDisc d;
        // A single-layer DVD-ROM is expected to give one Mode 1 track of 1001 blocks.
        d.dvd = true;
        cases.push_back({"single-layer DVD-ROM", dvdReader(), d, {disc_kind::dvdClosed, medium::dvdRom, disc_state::closed, {{1, 0, 1001, 1}}, {}}});
        d.dvdLayers = 2;
        d.dvdOpposite = true;
        // With two layers, the opposite-path case expects 1402 blocks and the parallel-path case
        // expects 1001 + 1501 = 2502.
        d.dvdEndLayer0 = 0x30000 + 700;
        cases.push_back({"dual-layer DVD-ROM, opposite path", dvdReader(), d,
                         {disc_kind::dvdClosed, medium::dvdRomOpposite, disc_state::closed, {{1, 0, 1402, 1}}, {}}});
        d.dvdOpposite = false;
        cases.push_back({"dual-layer DVD-ROM, parallel path", dvdReader(), d,
                         {disc_kind::dvdClosed, medium::dvdRomParallel, disc_state::closed, {{1, 0, 1001 + 1501, 1}}, {}}});
    }
    // Each case gets a fresh ToyPort over its own copy of the disc. The analysis must return 1
    // before the layout is checked, and an ASSERT failure stops the whole test at that case.
    for (auto& c : cases) {
        ToyPort port(c.disc);
        DiscDescription d;
        ASSERT_EQ(analyseDisc(port, c.drive, 0, d), 1) << c.what;
        check(d, c.expect, c.what);
    }
}

TEST(DiscAnalysis, BlankDiscReportsAtipAndFreeSpace) {
    ToyDisc disc;
    disc.status = 0;
    disc.freeBlocks = 359847;
    disc.atipM = 97;
    disc.atipS = 26;
    disc.atipF = 66;
    ToyPort port(disc);
    DiscDescription d;
    ASSERT_EQ(analyseDisc(port, recorder(), 0, d), 1);
    // The ATIP minute, second and frame are packed one per byte, here (97 << 16) | (26 << 8) | 66.
    EXPECT_EQ(d.leadInStart, (97 << 16) | (26 << 8) | 66);
    // The lead-in length is 450000 minus the ATIP time in blocks: 97 * 4500 + 26 * 75 + 66 =
    // 438516, which leaves 11484.
    EXPECT_EQ(d.leadInLength, 450000 - (97 * 4500 + 26 * 75 + 66));
    EXPECT_EQ(d.freeSectors, 359847);
}

TEST(DiscAnalysis, AudioIdentityAndSubChannelCodes) {
    ToyDisc disc;
    for (int i = 0; i < 12; ++i) {
        // Each track starts 15000 blocks after the previous one, since the added term is 0 for
        // every i. Each ISRC is "JPXX0260" followed by the first four digits of 1000 + i, so track
        // 0 gets "JPXX02601000".
        disc.tracks.push_back(audio(i * 15000 + (i ? 0 : 0)));
        disc.tracks.back().isrc = "JPXX0260" + std::to_string(1000 + i).substr(0, 4);
    }
    // The fourth track has no ISRC, so its expected ISRC is empty.
    disc.tracks[3].isrc.clear();
    disc.sessionLeadOut = {12 * 15000};
    disc.mcn = "4988001234567";
    ToyPort port(disc);
    DiscDescription d;
    // Only the catalog and isrc flags ask the analysis to read the MCN and the ISRCs.
    ASSERT_EQ(analyseDisc(port, reader(), analysis_flag::catalog | analysis_flag::isrc, d), 1);
    EXPECT_EQ(d.discKind, disc_kind::audioClosed);
    int32_t id = 0;
    for (int i = 0; i < 12; ++i) {
        // The disc id sums each track's start plus 150, packed as minute, second and frame. For
        // the track at 15000, b = 15150 packs to (3 << 16) | (22 << 8) | 0.
        const int32_t b = i * 15000 + 150;
        id += ((b / 4500) << 16) | (((b / 75) % 60) << 8) | (b % 75);
    }
    EXPECT_EQ(d.discId, id);
    EXPECT_STREQ(d.catalog.data(), "4988001234567");
    EXPECT_STREQ(d.tracks[0].isrc.data(), "JPXX02601000");
    EXPECT_STREQ(d.tracks[3].isrc.data(), "") << "no valid bit, no ISRC";

    // Without the flags nothing is read from the sub-channel.
    ToyPort quiet(disc);
    DiscDescription plain;
    ASSERT_EQ(analyseDisc(quiet, reader(), 0, plain), 1);
    EXPECT_STREQ(plain.catalog.data(), "");
    // 0x42 is the MMC READ SUB-CHANNEL opcode; without the flags, no such command may appear in
    // the port's log.
    EXPECT_EQ(std::count(quiet.opcodes.begin(), quiet.opcodes.end(), 0x42), 0);
}

TEST(DiscAnalysis, ImpossibleTablesOfContentsAreRefused) {
    // Tracks shorter than 150 blocks.
    ToyDisc shortTrack;
    // The second track starts only 100 blocks after the first, so track 1 would be shorter than
    // 150 blocks and the analysis returns -20.
    shortTrack.tracks = {audio(0), audio(100)};
    shortTrack.sessionLeadOut = {5000};
    ToyPort p1(shortTrack);
    DiscDescription d;
    EXPECT_EQ(analyseDisc(p1, reader(), 0, d), -20);

    // A reader that answers no TOC at all.
    ToyDisc none;
    none.tracks = {};
    none.sessionLeadOut = {0};
    ToyPort p2(none);
    // Only a result other than 1 is required for a disc with no tracks.
    EXPECT_NE(analyseDisc(p2, reader(), 0, d), 1);

    // No full TOC: the format-0 TOC is enough.
    ToyDisc basic;
    basic.tracks = {audio(0), audio(3000)};
    basic.sessionLeadOut = {6000};
    // Without a full TOC, the format-0 TOC is used, and track 2 runs from 3000 to the lead-out at
    // 6000.
    basic.noFullToc = true;
    ToyPort p3(basic);
    ASSERT_EQ(analyseDisc(p3, reader(), 0, d), 1);
    EXPECT_EQ(d.trackCount, 2);
    EXPECT_EQ(d.tracks[1].length, 3000);

    // No medium: the command's result goes to the caller.
    ToyPort p4(basic);
    p4.noMedium = true;
    EXPECT_EQ(analyseDisc(p4, reader(), 0, d), -10);
}

// Builds a raw full TOC: a 4-byte header, then 11-byte descriptors with the session in byte 0,
// 0x10 in byte 1, the point in byte 3 and the minute, second and frame in bytes 8 to 10.
TEST(DiscReplies, FullTocDescriptorsOutOfOrder) {
    // Session 1: A0, A2, track 2 where track 1 is expected.
    std::vector<uint8_t> r(4 + 3 * 11);
    // Byte 1 holds the data length, which excludes the first two bytes: 37 - 2 = 35.
    r[1] = static_cast<uint8_t>(r.size() - 2);
    auto d3 = [&](size_t i, uint8_t point, uint8_t pm, uint8_t ps, uint8_t pf) {
        uint8_t* e = r.data() + 4 + 11 * i;
        e[0] = 1;
        e[1] = 0x10;
        e[3] = point;
        e[8] = pm;
        e[9] = ps;
        e[10] = pf;
    };
    // Point A0 names first track 1, and A2 puts the lead-out at 10:00:00. The third descriptor
    // then names track 2 with no track 1, so the result is -13.
    d3(0, 0xA0, 1, 0, 0);
    d3(1, 0xA2, 10, 0, 0);
    d3(2, 0x02, 0, 2, 0);
    DiscDescription d;
    EXPECT_EQ(applyFullToc(r, msfToLba(10, 0, 0), d).code, -13);
    // The same with track 1: a valid session of one track.
    d3(2, 0x01, 0, 2, 0);
    DiscDescription ok;
    auto res = applyFullToc(r, msfToLba(10, 0, 0), ok);
    EXPECT_EQ(res.code, 1);
    ASSERT_EQ(ok.trackCount, 1);
    EXPECT_EQ(ok.tracks[0].length, msfToLba(10, 0, 0));
    // A reply whose header claims more descriptors than arrived reads only what arrived.
    std::vector<uint8_t> cut(r.begin(), r.begin() + 4 + 2 * 11 + 5);
    cut[0] = 0xFF;
    DiscDescription partial;
    EXPECT_NE(applyFullToc(cut, msfToLba(10, 0, 0), partial).code, 1) << "a session without tracks is no disc";
}

TEST(DiscReplies, DiscInformationLimits) {
    // The reply is 34 bytes, with byte 1 = 32 bytes following the first two. An all-zero reply
    // gives -13.
    std::vector<uint8_t> r(34);
    r[1] = 32;
    DiscInformation di;
    EXPECT_EQ(parseDiscInformation(r, di), -13) << "all zero";
    r[2] = 0x0E;
    r[3] = 1;
    r[4] = 1;
    r[6] = 1;
    // Setting bytes 2, 3, 4 and 6 as shown is accepted. The value 100 in byte 6 and a reply cut to
    // 12 bytes are each refused with -13.
    EXPECT_EQ(parseDiscInformation(r, di), 1);
    r[6] = 100;
    EXPECT_EQ(parseDiscInformation(r, di), -13);
    r[6] = 1;
    EXPECT_EQ(parseDiscInformation(std::span(r).first(12), di), -13) << "too short";
}

TEST(DiscAnalysis, CopyBitOverTheFirstBlocks) {
    ToyDisc disc;
    disc.tracks = {audio(0), audio(1000), audio(2000), mode1(3000)};
    disc.sessionLeadOut = {5000};
    // Tracks 1 and 2 get control 0x2 in every block. Track 3 keeps the control from its helper,
    // and track 4 is the Mode 1 track.
    disc.tracks[0].control = 0x2;  // copy permitted throughout
    disc.tracks[1].control = 0x2;
    // Ten blocks, the even ones from 1000 to 1018, get control 0 inside track 2. The control there
    // alternates between 0x2 and 0.
    for (int b = 1000; b < 1020; b += 2) disc.blockControl[b] = 0;  // alternating: generation control
    ToyPort port(disc);
    DiscDescription d;
    ASSERT_EQ(analyseDisc(port, reader(), analysis_flag::copyFlags, d), 1);
    // The flag starts at 9, so any value written by copyFlag is visible. The expected results are
    // 0 for a steady track, 1 for the alternating one, -1 for track 3, -20 for the data track and
    // -14 for index 4, which is past the four tracks.
    int32_t flag = 9;
    EXPECT_EQ(copyFlag(port, d, 0, flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(copyFlag(port, d, 1, flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(copyFlag(port, d, 2, flag), 1);
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(copyFlag(port, d, 3, flag), -20);
    EXPECT_EQ(copyFlag(port, d, 4, flag), -14);
    EXPECT_EQ(d.tracks[1].state, 2) << "the analysis marks the alternating track";
    EXPECT_EQ(d.tracks[0].state, 0);
    // A read that fails early leaves the output as it was.
    disc.unreadable.insert(5);
    ToyPort failing(disc);
    flag = 7;
    EXPECT_EQ(copyFlag(failing, d, 0, flag), 1);
    EXPECT_EQ(flag, 7);
}
