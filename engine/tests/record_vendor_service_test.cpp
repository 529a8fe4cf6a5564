// The vendor recorder classes on emulated recorders of their own models, judged by outside
// readers: a CD-Extra copied as each class can write it, CD-TEXT in the lead-in of the 0xE1
// family, and class 2300 finding its next track without a TOC.
#include <gtest/gtest.h>

#include <sstream>

#include "image/global_image.h"
#include "qo_api.h"
#include "track_list_bench.h"

using qo::test::BenchDevice;
using qo::test::index01;
using qo::test::kCloseSession;
using qo::test::kDiscAtOnce;
using qo::test::kVerify;
using qo::test::kWavTrack;
using qo::test::textOf;
using qo::test::waitForEnd;
namespace fs = std::filesystem;

namespace {

// The track-list bench (three standard recorders first) with the vendor-class recorders a
// test names after them; `v` below counts those from 0.
class VendorClasses : public qo::test::TrackLists {
protected:
    static constexpr size_t kFirst = 3;
    // Each device gets a blank CD-R unless it names a disc.
    void startWith(std::vector<BenchDevice> devices) {
        for (size_t v = 0; v < devices.size(); ++v)
            if (devices[v].disc.empty()) devices[v].disc = bench.blank("cdr", vendorDisc(v));
        ASSERT_NO_FATAL_FAILURE(start(devices));
    }
    std::string vendorDisc(size_t v) const { return (bench.dir() / ("vendor" + std::to_string(v) + ".qodisc")).string(); }
    std::string log(size_t v) {
        sh("'" + bench.helper() + "' log 0:" + std::to_string(kFirst + v) + " --socket '" + bench.socket() + "' > log.txt");
        return textOf(at("log.txt"));
    }
    std::string discInfo(size_t v) {
        sh("'" + bench.helper() + "' disc info '" + vendorDisc(v) + "' > info.txt");
        return textOf(at("info.txt"));
    }
    std::string cdInfo(size_t v) {
        shimmed("cd-info --no-header --no-device-info --no-cddb /dev/sr" + std::to_string(kFirst + v) + " > cdinfo.txt 2>&1");
        return textOf(at("cdinfo.txt"));
    }
    std::string dev(size_t v) const { return "/dev/sr" + std::to_string(kFirst + v); }
    int32_t status(int32_t drive) { return Qo_GetDriveStatus(ctx, drive, nullptr, nullptr); }
};

// The line of cd-info's track list for track `n`, or empty.
std::string trackLine(const std::string& info, int n) {
    const std::string key = (n < 10 ? "  " : " ") + std::to_string(n) + ": ";
    const size_t at = info.find(key);
    return at == std::string::npos ? std::string() : info.substr(at, info.find('\n', at) - at);
}

// The commands of a log that failed, one a line.
std::string failures(const std::string& log) {
    std::string out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(" CHECK ") != std::string::npos) out += line + "\n";
    return out;
}

// The lines of a command log from the last that starts with `op` on.
std::string from(const std::string& log, const std::string& op) {
    const size_t at = log.rfind("\n" + op);
    return at == std::string::npos ? std::string() : log.substr(at + 1);
}

}  // namespace

TEST_F(VendorClasses, Class2300TakesItsNextTrackFromItsTrackTableWhenTheTocIsNotWrittenYet) {
    ASSERT_NO_FATAL_FAILURE(startWith({{"T230", "TEAC", "CD-R55S", "cd", "cd", ""}}));
    const int32_t rec = bench.drive("T230");
    bench.writeBytes("a.bin", 320 * 2048, 21);
    bench.writeBytes("b.bin", 300 * 2048, 22);
    // A global image of the two files as track-at-once Mode 1 tracks of one session.
    qo::DiscDescription d{};
    d.discKind = qo::disc_kind::mode1Dao;
    d.medium = qo::medium::cdR;
    d.discState = qo::disc_state::closed;
    d.trackAtOnce = true;
    d.trackCount = 2;
    const int32_t lengths[] = {320, 300};
    for (size_t i = 0; i < 2; ++i) {
        qo::TrackEntry& t = d.tracks[i];
        t.session = 1;
        t.start = i == 0 ? 0 : 470;
        t.length = lengths[i];
        t.mode = qo::track_mode::mode1;
        t.present = true;
    }
    d.pregaps[1] = 150;
    qo::image::GlobalImageWriter w;
    ASSERT_EQ(w.create(at("two.gi")), 1);
    ASSERT_EQ(w.writeDescription(d), 1);
    for (int i = 0; i < 2; ++i) {
        const std::string bytes = textOf(at(i == 0 ? "a.bin" : "b.bin"));
        ASSERT_EQ(w.beginTrack(d, i), 1);
        ASSERT_EQ(w.appendSectors(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())), 1);
    }
    ASSERT_EQ(w.finish(), 1);
    ASSERT_EQ(Qo_WriteImage(ctx, 1, &rec, 0, kCloseSession, 16, at("two.gi").c_str()), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    const std::string commands = log(0);
    EXPECT_EQ(status(rec), 1) << commands.substr(0, 4000);

    // The second track's start: the full TOC is refused with 8/94/00, and the table follows.
    const size_t refused = commands.find(" CHECK 8/94/00  READ TOC");
    ASSERT_NE(refused, std::string::npos) << commands;
    const size_t table = commands.find("\nC4", refused);
    ASSERT_NE(table, std::string::npos) << commands;
    EXPECT_NE(commands.find(" GOOD", table), std::string::npos);
    EXPECT_NE(discInfo(0).find("1 session(s), 2 track(s)"), std::string::npos) << textOf(at("info.txt"));

    // The disc as cd-info reads it: the second track after the first and its 150-block pregap.
    const std::string toc = cdInfo(0);
    EXPECT_NE(toc.find("  2: 00:08:20  000470 data"), std::string::npos) << toc;
    ASSERT_TRUE(sh("'" + bench.helper() + "' disc export '" + vendorDisc(0) + "' --iso two.iso"));
    const std::string iso = textOf(at("two.iso"));
    ASSERT_EQ(iso.size(), size_t(320 + 300) * 2048) << "the tracks' user data, one after the other";
    EXPECT_TRUE(iso.compare(0, 320 * 2048, textOf(at("a.bin"))) == 0);
    EXPECT_TRUE(iso.compare(size_t(320) * 2048, 300 * 2048, textOf(at("b.bin"))) == 0);

    // A verify pass reads each track from its own start: the second one after its pregap.
    ASSERT_EQ(Qo_WriteImage(ctx, 1, &rec, 0, kCloseSession | kVerify, 16, at("two.gi").c_str()), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_EQ(status(rec), 1) << failures(log(0));
}

TEST_F(VendorClasses, Class2300TakesATrackListOnTheBlankDiscItReportsWithoutAToc) {
    // The emulated model answers READ TOC on a blank disc with the standard 5/24/00.
    ASSERT_NO_FATAL_FAILURE(startWith({{"T230", "TEAC", "CD-R55S", "cd", "cd", ""}}));
    const int32_t rec = bench.drive("T230");
    int32_t kind = 0, medium = 0;
    ASSERT_EQ(Qo_GetDiscInfo(ctx, rec, 0, &kind, &medium, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(kind, qo::disc_kind::blank);
    EXPECT_EQ(medium, qo::medium::cdR);
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 one.wav synth 5 sine 440"));
    ASSERT_EQ(Qo_BeginTracks(ctx, 1, &rec, 0, kDiscAtOnce | kCloseSession), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, at("one.wav").c_str(), kWavTrack, 150, ""), 1);
    ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_EQ(status(rec), 1) << failures(log(0));
    const std::string info = cdInfo(0);
    EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;

    // Verify reads the audio back with the family's CD-DA command, from the track's start.
    ASSERT_EQ(Qo_GetDiscInfo(ctx, rec, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(Qo_BeginTracks(ctx, 1, &rec, 0, kDiscAtOnce | kCloseSession | kVerify), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, at("one.wav").c_str(), kWavTrack, 150, ""), 1);
    ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    const std::string commands = log(0);
    EXPECT_EQ(status(rec), 1) << failures(commands);
    EXPECT_NE(from(commands, "D8").find("READ CD-DA"), std::string::npos) << commands.substr(commands.size() > 3000 ? commands.size() - 3000 : 0);
}

TEST_F(VendorClasses, TheVendorWriteFamilyPutsCdTextIntoTheLeadIn) {
    // Classes 2101 and 2104: disc-at-once data through 0xE1, the lead-in's CD-TEXT as well.
    ASSERT_NO_FATAL_FAILURE(startWith({{"H821", "HP", "CD-Writer+ 8200", "cd", "cd", ""}, {"H950", "HP", "CD-Writer+ 9500", "cd", "cd", ""}}));
    const int32_t recs[] = {bench.drive("H821"), bench.drive("H950")};
    ASSERT_EQ(Qo_GetDriveClass(recs[0]), 2101);
    ASSERT_EQ(Qo_GetDriveClass(recs[1]), 2104);
    for (int32_t r : recs) ASSERT_EQ(Qo_GetCDTextSupport(r), 85) << "the emulated recorder reads and writes CD-TEXT";
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 one.wav synth 4 sine 440 && sox -n -r 44100 -b 16 -c 2 two.wav synth 5 sine 550"));
    ASSERT_EQ(Qo_GetDiscInfo(ctx, recs[0], 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(Qo_SetCDText(ctx, recs[0], "Vendor Album\r\nFirst Song\r\nSecond Song\r\n", "Vardo Duo\r\nAki\r\nBen\r\n", nullptr),
              1);
    ASSERT_EQ(Qo_BeginTracks(ctx, 2, recs, 0, kDiscAtOnce | kCloseSession), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, at("one.wav").c_str(), kWavTrack, 150, ""), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, at("two.wav").c_str(), kWavTrack, 150, ""), 1);
    ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    for (size_t d = 0; d < 2; ++d) {
        SCOPED_TRACE("recorder " + std::to_string(d));
        const std::string commands = log(d);
        EXPECT_EQ(status(recs[d]), 1) << failures(commands);
        EXPECT_EQ(from(commands, "5D").find("\n2A"), std::string::npos) << "the lead-in went out with 0xE1, not WRITE(10)";
        const std::string info = cdInfo(d);
        for (const char* text : {"TITLE: Vendor Album", "TITLE: Second Song", "PERFORMER: Vardo Duo", "PERFORMER: Aki"})
            EXPECT_NE(info.find(text), std::string::npos) << text << " missing from\n" << info;
    }
}

namespace {

// A CD-Extra pressed from a cue sheet: two audio tracks of 4 and 5 seconds in session 1, and
// in session 2 an ISO image made for the address the press gives it (after the lead-out of
// 675 blocks, 11400 blocks on).
constexpr int32_t kDataSessionStart = 675 + 11400;

}  // namespace

TEST_F(VendorClasses, ACdExtraIsCopiedAsTheFirstRecordersClassCanWriteIt) {
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 -t raw -e signed -L one.raw synth 4 sine 440"));
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 -t raw -e signed -L two.raw synth 5 sine 660"));
    ASSERT_TRUE(sh("mkdir -p extra && printf 'liner notes\\n' > extra/NOTES.TXT && head -c 200000 /dev/urandom > extra/VIDEO.BIN"));
    ASSERT_TRUE(sh("genisoimage -quiet -V EXTRA -C 0," + std::to_string(kDataSessionStart) + " -o extra.iso extra 2>/dev/null"));
    bench.write("extra.cue", "REM SESSION 01\nFILE \"one.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                             "FILE \"two.raw\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                             "REM SESSION 02\nFILE \"extra.iso\" BINARY\n  TRACK 03 MODE1/2048\n    INDEX 01 00:00:00\n");
    const std::string source = bench.press("extra.cue", "extra.qodisc");
    ASSERT_FALSE(source.empty());
    // Class 2100: the audio session as the source has it, the data session track-at-once in a
    // pass of its own, 2 blocks shorter. Class 2102 (as 1060, 2101-2104 and 2130): both
    // sessions track-at-once, every track 2 blocks shorter. Class 2701: track-at-once, the data track 152 shorter.
    ASSERT_NO_FATAL_FAILURE(startWith({{"H750", "HP", "CD-Writer+ 7500", "cd", "cd", ""},
                                   {"H82A", "HP", "CD-Writer+ 8200a", "cd", "cd", ""},
                                   {"J270", "JVC", "XR-W4080", "cd", "cd", ""},
                                   {"H810", "HP", "CD-Writer+ 8100", "cd", "cd", ""},
                                   {"SRCX", "PLEXTOR", "CD-R   PX-W4220T", "cd", "cd", source}}));
    const int32_t src = bench.drive("SRCX");
    int32_t kind = 0;
    ASSERT_EQ(Qo_GetDiscInfo(ctx, src, 0x2, &kind, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(kind, 164) << "a CD-Extra";
    int32_t session = 0, start = 0;
    ASSERT_EQ(Qo_GetTrackInfo(ctx, 2, &session, nullptr, nullptr, &start, nullptr), 1);
    ASSERT_EQ(start, kDataSessionStart) << "the ISO image was made for where the press puts it";

    struct Copy {
        const char* tag;
        int32_t driveClass;
        bool firstSessionAtOnce;
        int32_t audioCut, dataCut;  // blocks left off the end of each track
    };
    const Copy copies[] = {
        {"H750", 2100, true, 0, 2}, {"H82A", 2102, false, 2, 2}, {"J270", 2701, false, 0, 152}};
    for (size_t d = 0; d < 3; ++d) {
        const Copy& c = copies[d];
        SCOPED_TRACE(c.tag);
        const int32_t rec = bench.drive(c.tag);
        ASSERT_EQ(Qo_GetDriveClass(rec), c.driveClass);
        ASSERT_EQ(Qo_GetDiscInfo(ctx, src, 0x2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
        ASSERT_EQ(Qo_CopyDisc(ctx, src, 1, &rec, 0, 0, 16), 78);
        ASSERT_EQ(waitForEnd(ctx), 1);
        const std::string commands = log(d);
        ASSERT_EQ(status(rec), 1) << commands.substr(0, 4000);
        // One cue sheet at most: the first session's, on class 2100 only.
        const size_t cues = commands.find("\n5D");
        EXPECT_EQ(cues != std::string::npos, c.firstSessionAtOnce) << commands.substr(0, 4000);

        // cd-info reads both sessions: two audio tracks, then the data track.
        const std::string info = cdInfo(d);
        EXPECT_NE(trackLine(info, 1).find("audio"), std::string::npos) << info;
        EXPECT_NE(trackLine(info, 2).find("audio"), std::string::npos) << info;
        EXPECT_NE(trackLine(info, 3).find("data"), std::string::npos) << info;
        EXPECT_NE(discInfo(d).find("2 session(s), 3 track(s)"), std::string::npos) << textOf(at("info.txt"));

        // Each audio track is the source's, less the blocks cut from its end.
        const std::string name = "copy" + std::to_string(d);
        ASSERT_TRUE(sh("'" + bench.helper() + "' disc export '" + vendorDisc(d) + "' --iso " + name + ".iso"));
        ASSERT_TRUE(sh("'" + bench.helper() + "' disc export '" + vendorDisc(d) + "' --cue " + name + ".cue"));
        const std::string bin = textOf(at(name + ".bin"));
        const auto starts = index01(textOf(at(name + ".cue")));
        ASSERT_EQ(starts.size(), 3u) << textOf(at(name + ".cue"));
        for (size_t t = 0; t < 2; ++t) {
            const std::string audio = textOf(at(t == 0 ? "one.raw" : "two.raw"));
            const size_t kept = audio.size() - size_t(c.audioCut) * 2352, from = size_t(starts[t]) * 2352;
            ASSERT_GE(bin.size(), from + kept);
            EXPECT_TRUE(bin.compare(from, kept, audio, 0, kept) == 0) << "track " << t + 1;
        }

        // The data session holds the source's image, less the cut blocks at its end.
        const std::string iso = textOf(at("extra.iso"));
        const std::string copied = textOf(at(fs::exists(at(name + "-s2.iso")) ? name + "-s2.iso" : name + ".iso"));
        const size_t data = iso.size() - size_t(c.dataCut) * 2048;
        EXPECT_EQ(copied.size(), data) << "the data track ends where the drive's run-out begins";
        ASSERT_GE(copied.size(), data);
        EXPECT_TRUE(copied.compare(0, data, iso, 0, data) == 0) << "session 2";
        if (c.firstSessionAtOnce) {
            // At the source's address, its file system reads back whole through the device.
            ASSERT_TRUE(shimmed("xorriso -osirrox on -indev " + dev(d) + " -return_with FAILURE 32 -extract / tree" +
                                std::to_string(d) + " > x.txt 2>&1"))
                << textOf(at("x.txt"));
            EXPECT_EQ(textOf(at("tree" + std::to_string(d) + "/NOTES.TXT")), "liner notes\n");
            EXPECT_TRUE(textOf(at("tree" + std::to_string(d) + "/VIDEO.BIN")) == textOf(at("extra/VIDEO.BIN")));
        }
    }

    // The same disc read into a global image and written from it to another class 2100
    // recorder: one pass a session here too, and the file system reads back whole.
    const size_t v = 3;
    const int32_t rec = bench.drive("H810");
    ASSERT_EQ(Qo_GetDriveClass(rec), 2100);
    ASSERT_EQ(Qo_GetDiscInfo(ctx, src, 0x2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(Qo_ReadDiscToImage(ctx, src, at("extra.gi").c_str(), 0), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    ASSERT_EQ(Qo_WriteImage(ctx, 1, &rec, 0, 0, 16, at("extra.gi").c_str()), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    ASSERT_EQ(status(rec), 1) << failures(log(v));
    EXPECT_NE(discInfo(v).find("2 session(s), 3 track(s)"), std::string::npos) << textOf(at("info.txt"));
    ASSERT_TRUE(shimmed("xorriso -osirrox on -indev " + dev(v) + " -return_with FAILURE 32 -extract / imaged > x.txt 2>&1"))
        << textOf(at("x.txt"));
    EXPECT_EQ(textOf(at("imaged/NOTES.TXT")), "liner notes\n");
    EXPECT_TRUE(textOf(at("imaged/VIDEO.BIN")) == textOf(at("extra/VIDEO.BIN")));
}
