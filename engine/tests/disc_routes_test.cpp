// The analysis routes of the double-density CD recorders and of the class 3500 DVD writer,
// against a scripted drive: how each tells its media apart and what it reports for them.
#include <gtest/gtest.h>

#include "disc/analysis.h"
#include "toy_drive.h"

using namespace qo;
using namespace qo::test;

namespace {

// Class 1100 recorder that writes CD-R, CD-RW and DDCD; every case in the first test is analysed
// on it.
DriveTraits ddcdRecorder() {
    DriveTraits t;
    t.driveClass = 1100;
    t.writesCdR = t.writesCdRw = t.writesDdcd = true;
    return t;
}

// Class 3500 writer that writes CD-R and CD-RW and reads DVD-ROM, with typeBit12 set as well.
DriveTraits class3500Writer() {
    DriveTraits t;
    t.driveClass = 3500;
    t.writesCdR = t.writesCdRw = t.readsDvdRom = t.typeBit12 = true;
    return t;
}

// A data track at the given start, in session 1 unless a session is passed; the other fields stay
// as written here.
ToyTrack data(int32_t start, int session = 1) { return {session, start, true, false, 0, ""}; }

// One expected analysis: the disc it runs on, the kind, medium and state analyseDisc must report,
// and the tracks in order. The ToyDisc is held by value, so a case keeps the disc as it was when
// pushed, even when the test changes it afterwards.
struct Case {
    std::string what;
    ToyDisc disc;
    int32_t kind, medium, state;
    std::vector<std::tuple<int, int32_t, int32_t, int>> tracks;  // session, start, length, mode
};

// Each case gets a fresh ToyPort over its own disc, so no state carries from one case to the next,
// and SCOPED_TRACE names the case in any failure. A result other than 1 or a wrong track count is
// fatal: the ASSERT returns from run, and the remaining cases go unchecked.
void run(const DriveTraits& drive, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ToyPort port(c.disc);
        DiscDescription d;
        ASSERT_EQ(analyseDisc(port, drive, 0, d), 1);
        EXPECT_EQ(d.discKind, c.kind);
        EXPECT_EQ(d.medium, c.medium);
        EXPECT_EQ(d.discState, c.state);
        ASSERT_EQ(d.trackCount, static_cast<int>(c.tracks.size()));
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            auto [session, start, length, mode] = c.tracks[i];
            EXPECT_EQ(d.tracks[i].session, session) << "track " << i + 1;
            EXPECT_EQ(d.tracks[i].start, start) << "track " << i + 1;
            EXPECT_EQ(d.tracks[i].length, length) << "track " << i + 1;
            EXPECT_EQ(d.tracks[i].mode, mode) << "track " << i + 1;
            // Mode-1 tracks must also report a pregap of 150; the pregaps of other modes are not
            // checked.
            if (mode == track_mode::mode1) {
                EXPECT_EQ(d.pregaps[i], 150) << "track " << i + 1;
            }
        }
    }
}

// Status 0 and no tracks; the erasable flag is what later cases use to tell RW media from R media.
ToyDisc blank(bool erasable) {
    ToyDisc d;
    d.status = 0;
    d.erasable = erasable;
    return d;
}

// A single data track at 0 ending at lead-out 2000. With status 1 the disc is appendable, and the
// appendable cases expect the two run-out blocks 1998 and 1999 cut from the track: 2000 - 2 gives
// their length of 1998. Closed discs (status 2) report all 2000 blocks.
ToyDisc oneDataTrack(int status) {
    ToyDisc d;
    d.tracks = {data(0)};
    d.sessionLeadOut = {2000};
    d.status = status;
    if (status == 1) {
        d.runOutBlocks = {1998, 1999};
        d.nextWritable = 2000 + 6900;
    }
    return d;
}

}  // namespace

TEST(DdcdRoute, MediumFromPointF0OrTheAtip) {
    std::vector<Case> cases;
    ToyDisc d = blank(false);
    // A blank disc still reports one track: session 1, start 0, length 0, mode 69.
    cases.push_back({"blank CD-R", d, disc_kind::blank, medium::cdR, disc_state::blank, {{1, 0, 0, 69}}});
    // The cases build on the same disc: the ATIP flag alone turns the blank CD-R into a DDCD-R,
    // and adding erasable makes it a DDCD-RW.
    d.ddcdAtip = true;
    cases.push_back({"blank DDCD-R by its ATIP", d, disc_kind::blank, medium::ddcdR, disc_state::blank, {{1, 0, 0, 69}}});
    d.erasable = true;
    cases.push_back({"blank DDCD-RW by its ATIP", d, disc_kind::blank, medium::ddcdRw, disc_state::blank, {{1, 0, 0, 69}}});

    d = oneDataTrack(1);
    cases.push_back({"appendable CD-R", d, disc_kind::mode1MultiOpen, medium::cdR, disc_state::appendable,
                     {{1, 0, 1998, 1}, {2, 0, 0, 69}}});
    // On a written disc the medium comes from ddcdPointF0 instead: 0x10 gives DDCD-R and 0x20
    // gives DDCD-RW.
    d.ddcdPointF0 = 0x10;
    cases.push_back({"appendable DDCD-R", d, disc_kind::mode1MultiOpen, medium::ddcdR, disc_state::appendable,
                     {{1, 0, 1998, 1}, {2, 0, 0, 69}}});
    d.ddcdPointF0 = 0x20;
    cases.push_back({"appendable DDCD-RW", d, disc_kind::mode1MultiOpen, medium::ddcdRw, disc_state::appendable,
                     {{1, 0, 1998, 1}, {2, 0, 0, 69}}});
    // The erasable flag outranks the point value: 0x10 with erasable set is reported as DDCD-RW.
    d.ddcdPointF0 = 0x10;
    d.erasable = true;
    cases.push_back({"erasable DDCD-R is a DDCD-RW", d, disc_kind::mode1MultiOpen, medium::ddcdRw, disc_state::appendable,
                     {{1, 0, 1998, 1}, {2, 0, 0, 69}}});

    // A closed disc is a DAO mode-1 disc with the full 2000-block track; 0x30 at the point makes
    // it a pressed DDCD.
    d = oneDataTrack(2);
    cases.push_back({"closed CD", d, disc_kind::mode1Dao, medium::cdRom, disc_state::closed, {{1, 0, 2000, 1}}});
    d.ddcdPointF0 = 0x30;
    cases.push_back({"pressed DDCD", d, disc_kind::mode1Dao, medium::ddcdRom, disc_state::closed, {{1, 0, 2000, 1}}});
    run(ddcdRecorder(), cases);
}

TEST(Class3500Route, RewritableDvdsAndCds) {
    std::vector<Case> cases;
    // Without the dvd flag, the class 3500 route treats the disc the way the recorder does and
    // reports a CD-RW.
    cases.push_back({"blank CD-RW: a CD goes the recorder's way", blank(true), disc_kind::blank, medium::cdRw,
                     disc_state::blank, {{1, 0, 0, 69}}});
    ToyDisc d = blank(true);
    d.dvd = true;
    d.currentProfile = 0x001A;
    cases.push_back({"unformatted DVD+RW", d, disc_kind::blank, medium::dvdOfClass3500, disc_state::blank, {{1, 0, 0, 69}}});
    // Status 2 over a 1000-block lead-out, but no recognised content: the route calls it a blank,
    // formatted disc with medium dvdOnTypeBits rather than a closed one.
    d = oneDataTrack(2);
    d.sessionLeadOut = {1000};
    d.dvd = true;
    d.erasable = true;
    d.currentProfile = 0x001A;
    cases.push_back({"formatted DVD+RW without data", d, disc_kind::blank, medium::dvdOnTypeBits, disc_state::formatted,
                     {{1, 0, 0, 69}}});
    // Content at block 256 turns the same disc into a closed one with a single 1000-block track.
    d.userText[256] = "\x02";  // a UDF anchor: data
    d.userTextOffset[256] = 0;
    cases.push_back({"formatted DVD+RW with data", d, disc_kind::dvdClosed, medium::dvdOfClass3500, disc_state::closed,
                     {{1, 0, 1000, 1}}});
    d = blank(false);
    d.dvd = true;
    d.currentProfile = 0x0011;
    d.erasable = false;
    cases.push_back({"blank DVD-R", d, disc_kind::blank, medium::dvdR, disc_state::blank, {{1, 0, 0, 69}}});

    // An appendable DVD+RW keeps the CD-like track list: 1998 blocks in session 1, then an empty
    // track opening session 2.
    d = oneDataTrack(1);
    d.dvd = true;
    d.erasable = true;
    d.currentProfile = 0x001A;
    cases.push_back({"appendable DVD+RW", d, disc_kind::dvdAppendable, medium::dvdOfClass3500, disc_state::appendable,
                     {{1, 0, 1998, 1}, {2, 0, 0, 69}}});
    d = oneDataTrack(2);
    d.dvd = true;
    d.erasable = true;
    d.currentProfile = 0x001A;
    d.userText[16] = "CD001";  // an ISO 9660 volume descriptor
    d.userTextOffset[16] = 1;
    cases.push_back({"one closed border on DVD+RW", d, disc_kind::dvdClosed, medium::dvdOfClass3500, disc_state::closed,
                     {{1, 0, 2000, 1}}});
    // A disc that is not erasable, with profile 0x0010, gives DVD-ROM; the following cases add a
    // second layer.
    d.erasable = false;
    d.currentProfile = 0x0010;
    cases.push_back({"DVD-ROM", d, disc_kind::dvdClosed, medium::dvdRom, disc_state::closed, {{1, 0, 2000, 1}}});
    // Layer count and path change only the medium, not the single 2000-block track; dvdOpposite
    // picks between the opposite and parallel media.
    d.dvdLayers = 2;
    d.dvdOpposite = true;
    d.dvdEndLayer0 = 0x30000 + 700;
    cases.push_back({"two-layer DVD-ROM, opposite path", d, disc_kind::dvdClosed, medium::dvdRomOpposite, disc_state::closed,
                     {{1, 0, 2000, 1}}});
    d.dvdOpposite = false;
    cases.push_back({"two-layer DVD-ROM, parallel path", d, disc_kind::dvdClosed, medium::dvdRomParallel, disc_state::closed,
                     {{1, 0, 2000, 1}}});
    run(class3500Writer(), cases);
}

// With no medium the analysis returns -10 after sending exactly one command, so it stops at that
// first failure.
TEST(Class3500Route, NoMediumIsTheCommandsResult) {
    ToyDisc d = blank(true);
    d.dvd = true;
    ToyPort port(d);
    port.noMedium = true;
    DiscDescription out;
    EXPECT_EQ(analyseDisc(port, class3500Writer(), 0, out), -10);
    EXPECT_EQ(port.opcodes.size(), 1u) << "nothing after the failed DVD structure";
}
