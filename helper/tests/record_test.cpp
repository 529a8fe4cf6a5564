// Outside writers record on blank emulated discs through the preloaded shim; what they wrote
// is judged by exporting the disc and reading the export with outside readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "daemon_fixture.h"
#include "fixtures.h"
#include "medium.h"

using namespace qohelper::test;
using qohelper::MediumKind;

namespace {

// VARDO_BIN_DIR in the environment points the tests at other built binaries; otherwise the
// compile-time folder is used.
fs::path binDir() {
    const char* env = std::getenv("VARDO_BIN_DIR");
    return env ? fs::path(env) : fs::path(VARDO_BIN_DIR);
}

// A missing file on either side counts as a difference, so a writer that produced nothing cannot
// pass by accident.
bool sameFiles(const fs::path& a, const fs::path& b) {
    return fs::exists(a) && fs::exists(b) && readBytes(a) == readBytes(b);
}

// A daemon whose four recorders hold blank discs: CD-R on sg0..sg2, CD-RW on sg3.
class Recorders : public ::testing::Test {
protected:
    // Skips the whole test when any outside tool is absent. It then builds one bus.ini for targets
    // 0..11 on adapter 0, makes or saves each disc it names, builds the source image and starts
    // the daemon on a private socket. Tests refer to a disc by target: /dev/sgN and /dev/srN reach
    // device 0:N, and discN.qodisc is its medium.
    void SetUp() override {
        for (const char* t : {"wodim", "cdrdao", "cd-info", "genisoimage", "sox", "xorriso", "growisofs", "sg_raw"})
            if (!haveTool(t)) GTEST_SKIP() << t << " is not installed";
        std::string bus = "[adapter 0]\nbus = atapi\n";
        const char* kinds[] = {"cdr", "cdr", "cdr", "cdrw"};
        for (int i = 0; i < 4; ++i) {
            const std::string disc = "disc" + std::to_string(i) + ".qodisc";
            // The helper CLI creates the CD-R and CD-RW discs through the same commands a user
            // would run.
            ASSERT_EQ(helper("disc new " + std::string(kinds[i]) + " -o '" + (dir / disc).string() + "'"), 0);
            bus += "[device 0 " + std::to_string(i) +
                   "]\nvendor = PLEXTOR\nproduct = CD-R   PX-W4220T\nrevision = 1.04\nreads = cd\nwrites = cd\nmedium = " + disc + "\n";
        }
        // The audio disc pressed from the same .toc, as the reference for a recorded one.
        makeAudioToc(dir.path());
        // Target 4 holds no blank: it is pressed from the fixture's audio.toc and serves only as
        // the reference a recorded audio disc is compared with.
        ASSERT_EQ(helper("disc press '" + (dir / "audio.toc").string() + "' -o '" + (dir / "pressed.qodisc").string() + "'"), 0);
        bus += "[device 0 4]\nvendor = PLEXTOR\nproduct = CD-R   PX-W4220T\nrevision = 1.04\nreads = cd\nwrites = cd\n"
               "medium = pressed.qodisc\n";
        ASSERT_EQ(helper("disc new dvdr -o '" + (dir / "disc5.qodisc").string() + "'"), 0);
        bus += "[device 0 5]\nvendor = PIONEER\nproduct = DVD-RW  DVR-103\nrevision = 1.90\nreads = cd,dvd\nwrites = cd,dvd\n"
               "medium = disc5.qodisc\n";
        // DVD+RW (small, so that its export stays small), DVD+R, DVD-RAM, DVD-RW and DVD-RAM on sg6..sg10.
        const std::pair<MediumKind, int32_t> dvds[] = {
            {MediumKind::DvdPlusRw, 4096}, {MediumKind::DvdPlusR, 0}, {MediumKind::DvdRam, 4096}, {MediumKind::DvdRw, 0},
            {MediumKind::DvdRam, 4096}};
        for (int i = 0; i < 5; ++i) {
            const std::string disc = "disc" + std::to_string(6 + i) + ".qodisc";
            // These DVDs are made directly through Medium rather than the CLI; a non-zero capacity
            // shrinks the disc so its export stays small.
            qohelper::Medium m = qohelper::Medium::blank(dvds[i].first, dir / disc);
            if (dvds[i].second > 0) m.layout().capacity = dvds[i].second;
            std::string why;
            ASSERT_TRUE(m.save(&why)) << why;
            bus += "[device 0 " + std::to_string(6 + i) + "]\nvendor = PIONEER\nproduct = DVD-RW  DVR-103\nrevision = 1.90\n"
                   "reads = cd,dvd\nwrites = cd,dvd\nmedium = " + disc + "\n";
        }
        // A DVD-RAM as the service's own tool makes it on sg11: formatted, as the discs are sold.
        ASSERT_EQ(helper("disc new dvdram -o '" + (dir / "disc11.qodisc").string() + "'"), 0);
        bus += "[device 0 11]\nvendor = PIONEER\nproduct = DVD-RW  DVR-103\nrevision = 1.90\n"
               "reads = cd,dvd\nwrites = cd,dvd\nmedium = disc11.qodisc\n";
        writeText(dir / "bus.ini", bus);
        // More than 300 blocks, so that no writer pads the track.
        writeText(dir / "big.txt", std::string(900 * 1024, 'v'));
        // genisoimage turns the 900 KiB file into src.iso, the image every data test writes and
        // then compares against.
        ASSERT_EQ(run("cd '" + dir.path().string() + "' && genisoimage -quiet -o src.iso big.txt"), 0);
        socket = privateSocketIn(dir.path()).string();
        const ServiceProcess service = startService(binDir() / "QoHelper", dir / "bus.ini", socket);
        pid = service.pid;
        ASSERT_TRUE(service.up) << "the daemon did not start";
        // Outside tools get the daemon's socket and the preloaded shim, so their /dev/sg and
        // /dev/sr accesses reach the emulated devices.
        env = "QO_HELPER_SOCKET='" + socket + "' LD_PRELOAD='" + (binDir() / "libQoSgShim.so").string() + "' ";
    }
    void TearDown() override {
        // Stops the daemon started in SetUp, so each test begins with fresh discs and a fresh
        // service.
        stopService(pid);
    }
    int tool(const std::string& command, std::string* out = nullptr) {
        // Runs from the fixture folder so relative names such as src.iso resolve, and timeout 120
        // stops a hung writer from blocking the suite.
        return run("cd '" + dir.path().string() + "' && " + env + "timeout 120 " + command, out);
    }
    int helper(const std::string& args, std::string* out = nullptr) {
        // Runs the QoHelper CLI against the same socket but without the shim, since it talks to
        // the daemon directly.
        return run("QO_HELPER_SOCKET='" + socket + "' '" + (binDir() / "QoHelper").string() + "' " + args, out);
    }
    // The commands device 0:T was sent, one a line.
    std::string commandLog(int target) {
        std::string out;
        // The exit status is not checked; an empty log just makes the caller's find fail.
        helper("log 0:" + std::to_string(target), &out);
        return out;
    }
    std::string info(int disc) {
        std::string out;
        // Returns the CLI's text summary of the disc, which tests search for state, session and
        // track counts.
        helper("disc info '" + (dir / ("disc" + std::to_string(disc) + ".qodisc")).string() + "'", &out);
        return out;
    }
    // The first blocks of /dev/srN, as many as the source image has, read through the shim
    // by dd, equal the image.
    ::testing::AssertionResult readsBackTheImage(int disc) {
        const std::string copy = "back" + std::to_string(disc) + ".iso";
        // Only as many 2048-byte blocks as src.iso has are read back, so padding a writer added
        // after the image does not matter.
        const auto blocks = std::to_string(fs::file_size(dir / "src.iso") / 2048);
        std::string out;
        if (tool("dd if=/dev/sr" + std::to_string(disc) + " of=" + copy + " bs=2048 count=" + blocks, &out) != 0)
            return ::testing::AssertionFailure() << out;
        if (!sameFiles(dir / copy, dir / "src.iso")) return ::testing::AssertionFailure() << "the blocks differ";
        return ::testing::AssertionSuccess();
    }
    // Writes the disc's data as an ISO into the fixture folder; a second session is exported
    // alongside it with -s2 before the extension, as in multi-s2.iso.
    int exportIso(int disc, const std::string& out) {
        return helper("disc export '" + (dir / ("disc" + std::to_string(disc) + ".qodisc")).string() + "' --iso '" +
                      (dir / out).string() + "'");
    }

    // The daemon, the discs and every file a tool writes live in this folder.
    TempDir dir;
    std::string socket, env;
    // pid stays -1 until SetUp starts the daemon.
    pid_t pid = -1;
};

}  // namespace

// Disc 0 takes a track-at-once write and disc 1 a disc-at-once write. Each must come out closed
// with one session and one track, export to exactly src.iso, and read as an ISO 9660 CD-ROM in
// cd-info.
TEST_F(Recorders, WodimTrackAtOnceAndDiscAtOnceGiveBackTheIso) {
    const std::pair<int, const char*> runs[] = {{0, "-tao"}, {1, "-dao"}};
    for (const auto& [disc, mode] : runs) {
        SCOPED_TRACE(mode);
        std::string out;
        ASSERT_EQ(tool("wodim dev=/dev/sg" + std::to_string(disc) + " gracetime=2 " + mode + " src.iso", &out), 0) << out;
        EXPECT_NE(info(disc).find("closed, 1 session(s), 1 track(s)"), std::string::npos) << info(disc);
        const std::string name = std::string("out") + mode + ".iso";
        ASSERT_EQ(exportIso(disc, name), 0);
        EXPECT_TRUE(sameFiles(dir / name, dir / "src.iso"));
        std::string toc;
        ASSERT_EQ(tool("cd-info --no-device-info --no-cddb /dev/sr" + std::to_string(disc), &toc), 0) << toc;
        EXPECT_NE(toc.find("CD-ROM with ISO 9660 filesystem"), std::string::npos) << toc;
    }
}

// A dummy write must not change the disc: it stays blank, and no non-empty .sectors file appears
// next to it.
TEST_F(Recorders, WodimDummyWriteLeavesTheDiscBlank) {
    std::string out;
    ASSERT_EQ(tool("wodim dev=/dev/sg0 gracetime=2 -dummy -tao src.iso", &out), 0) << out;
    ASSERT_EQ(tool("wodim dev=/dev/sg1 gracetime=2 -dummy -dao src.iso", &out), 0) << out;
    for (int disc : {0, 1}) {
        EXPECT_NE(info(disc).find("blank"), std::string::npos) << info(disc);
        // A .sectors file may exist, but only empty, after a simulated write.
        EXPECT_FALSE(fs::exists(dir / ("disc" + std::to_string(disc) + ".qodisc.sectors")) &&
                     fs::file_size(dir / ("disc" + std::to_string(disc) + ".qodisc.sectors")) > 0);
    }
    // The blank disc still takes a real write afterwards.
    ASSERT_EQ(tool("wodim dev=/dev/sg0 gracetime=2 -tao src.iso", &out), 0) << out;
    EXPECT_NE(info(0).find("closed"), std::string::npos) << info(0);
}

// Two -multi writes on the same CD-R must leave an appendable disc, then one with two sessions and
// two tracks, each exporting to the source image.
TEST_F(Recorders, WodimMultiTwiceGivesTwoSessions) {
    std::string out;
    ASSERT_EQ(tool("wodim dev=/dev/sg2 gracetime=2 -multi -tao src.iso", &out), 0) << out;
    EXPECT_NE(info(2).find("appendable, 1 session(s)"), std::string::npos) << info(2);
    std::string msinfo;
    ASSERT_EQ(tool("wodim dev=/dev/sg2 -msinfo", &msinfo), 0) << msinfo;
    // The second session starts after the first one's lead-out, lead-in and pregap.
    const auto blocks = fs::file_size(dir / "src.iso") / 2048;
    // The expected start of the second session is the image's blocks plus 6750 + 4500 + 150; a
    // 460-block image would give the text 0,11860.
    EXPECT_NE(msinfo.find("0," + std::to_string(blocks + 6750 + 4500 + 150)), std::string::npos) << msinfo;
    ASSERT_EQ(tool("wodim dev=/dev/sg2 gracetime=2 -multi -tao src.iso", &out), 0) << out;
    std::string toc;
    ASSERT_EQ(tool("cd-info --no-device-info --no-cddb /dev/sr2", &toc), 0) << toc;
    EXPECT_NE(toc.find("  2: "), std::string::npos) << toc;
    EXPECT_NE(info(2).find("2 session(s), 2 track(s)"), std::string::npos) << info(2);
    ASSERT_EQ(exportIso(2, "multi.iso"), 0);
    EXPECT_TRUE(sameFiles(dir / "multi.iso", dir / "src.iso"));
    // The second session's export carries the -s2 suffix and must also equal src.iso.
    EXPECT_TRUE(sameFiles(dir / "multi-s2.iso", dir / "src.iso"));
}

// A written CD-RW accepts blank=fast and turns blank again. The same command on a written CD-R
// must fail and leave that disc closed.
TEST_F(Recorders, WodimBlankFastBlanksACdRwButNotACdR) {
    std::string out;
    ASSERT_EQ(tool("wodim dev=/dev/sg3 gracetime=2 -tao src.iso", &out), 0) << out;
    EXPECT_NE(info(3).find("closed"), std::string::npos) << info(3);
    ASSERT_EQ(tool("wodim dev=/dev/sg3 gracetime=2 blank=fast", &out), 0) << out;
    EXPECT_NE(info(3).find("blank"), std::string::npos) << info(3);
    ASSERT_EQ(tool("wodim dev=/dev/sg0 gracetime=2 -tao src.iso", &out), 0) << out;
    EXPECT_NE(tool("wodim dev=/dev/sg0 gracetime=2 blank=fast", &out), 0) << out;
    EXPECT_NE(info(0).find("closed"), std::string::npos) << info(0);
}

// The same .toc through the session-at-once driver and through the raw one (page 5 write
// type 3, sub-channel with every block): both discs read like the pressed one.
class CdrdaoDrivers : public Recorders, public ::testing::WithParamInterface<const char*> {};

// Writes audio.toc to disc 0 through cdrdao's default driver or, with the parameter, through the
// raw one. The recorded disc is then compared with the pressed disc on target 4 through cdrdao,
// cd-info and a byte-level cue export.
TEST_P(CdrdaoDrivers, WriteAudioWithPregapsIsrcMcnAndCdTextAsPressed) {
    std::string out;
    ASSERT_EQ(tool(std::string("cdrdao write --device /dev/sg0 ") + GetParam() + " -n --force audio.toc", &out), 0) << out;
    if (std::string(GetParam()).find("raw") != std::string::npos) {
        EXPECT_NE(out.find("sub-channel data mode"), std::string::npos) << "cdrdao did not write raw:\n" << out;
    }
    // The recorded disc and the disc pressed from the same .toc read alike in outside readers.
    std::string written, pressed;
    ASSERT_EQ(tool("cdrdao read-toc --device /dev/sg0 written.toc", &out), 0) << out;
    ASSERT_EQ(tool("cdrdao read-toc --device /dev/sg4 pressed.toc", &out), 0) << out;
    auto body = [&](const char* name) {
        std::string text;
        // The toc texts are compared without their // lines, and with the data file names replaced
        // by DATA, since each read-toc names its own data file.
        run("grep -v '^//' '" + (dir / name).string() + "' | sed 's/pressed.bin\\|written.bin\\|again.bin/DATA/'", &text);
        return text;
    };
    EXPECT_EQ(body("written.toc"), body("pressed.toc"));
    // These CD-TEXT, ISRC, catalog and flag strings from audio.toc must have survived the write.
    for (const char* text : {"Test Album", "Vardo Ensemble", "Second", "Carol", "JPABC2600002", "0123456789012", "PRE_EMPHASIS"})
        EXPECT_NE(body("written.toc").find(text), std::string::npos) << text << " missing from\n" << body("written.toc");
    ASSERT_EQ(tool("cd-info --no-device-info --no-cddb /dev/sr0", &written), 0) << written;
    ASSERT_EQ(tool("cd-info --no-device-info --no-cddb /dev/sr4", &pressed), 0) << pressed;
    EXPECT_NE(written.find("Test Album"), std::string::npos) << written;
    // Only the part from Track List onward is compared, because the headers above it describe the
    // drive and differ between the two discs.
    EXPECT_EQ(written.substr(written.find("Track List")), pressed.substr(pressed.find("Track List")));
    // The exported audio equals the pressed disc's, sample for sample.
    ASSERT_EQ(helper("disc export '" + (dir / "disc0.qodisc").string() + "' --cue '" + (dir / "w.cue").string() + "'"), 0);
    ASSERT_EQ(helper("disc export '" + (dir / "pressed.qodisc").string() + "' --cue '" + (dir / "p.cue").string() + "'"), 0);
    EXPECT_TRUE(sameFiles(dir / "w.bin", dir / "p.bin"));
    // A raw P-W recording keeps its R-W sub-channel, and the .toc export carries it for cdrdao.
    if (std::string(GetParam()).find("raw") != std::string::npos) {
        ASSERT_EQ(helper("disc export '" + (dir / "disc0.qodisc").string() + "' --toc '" + (dir / "rw.toc").string() + "'"), 0);
        std::string toc;
        run("cat '" + (dir / "rw.toc").string() + "'", &toc);
        EXPECT_NE(toc.find("TRACK AUDIO RW_RAW"), std::string::npos) << toc;
        // Raw blocks carry 96 sub-channel bytes after their 2352 audio bytes, so 1000 audio blocks
        // of 2352000 bytes become 2448000.
        EXPECT_EQ(fs::file_size(dir / "rw.bin"), fs::file_size(dir / "w.bin") / 2352 * 2448);
        ASSERT_EQ(tool("cdrdao show-toc rw.toc", &out), 0) << out;
        // The raw export presses again, into a disc the outside readers take for the written one.
        const std::string again = (dir / "again.qodisc").string();
        ASSERT_EQ(helper("disc press '" + (dir / "rw.toc").string() + "' -o '" + again + "'", &out), 0) << out;
        // Replaces disc 1 with the disc pressed from the raw export; each test has its own
        // fixture, so no other test sees this change.
        ASSERT_EQ(helper("eject 0:1", &out), 0) << out;
        ASSERT_EQ(helper("load 0:1 '" + again + "'", &out), 0) << out;
        // Polls TEST UNIT READY up to 100 times, 100 ms apart, until the freshly loaded disc
        // answers.
        for (int i = 0; i < 100 && tool("sg_turs /dev/sg1", &out) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(tool("cdrdao read-toc --device /dev/sg1 again.toc", &out), 0) << out;
        EXPECT_EQ(body("again.toc"), body("written.toc"));
        std::string pressedAgain;
        ASSERT_EQ(tool("cd-info --no-device-info --no-cddb /dev/sr1", &pressedAgain), 0) << pressedAgain;
        EXPECT_EQ(pressedAgain.substr(pressedAgain.find("Track List")), written.substr(written.find("Track List")));
        // The audio and the R-W sub-channel come through the round trip byte for byte.
        ASSERT_EQ(helper("disc export '" + again + "' --toc '" + (dir / "rw-again.toc").string() + "'"), 0);
        EXPECT_TRUE(sameFiles(dir / "rw-again.bin", dir / "rw.bin"));
    }
}

// The empty parameter runs cdrdao's default driver, and the other one runs its raw driver.
INSTANTIATE_TEST_SUITE_P(SessionAtOnceAndRaw, CdrdaoDrivers, ::testing::Values("", "--driver generic-mmc-raw"));

// A disc-at-once DVD-R write through xorriso's cdrecord mode must close the disc with one session
// holding the image, followed only by zero padding.
TEST_F(Recorders, XorrisoWritesADvdRDiscAtOnce) {
    std::string out;
    ASSERT_EQ(tool("xorriso -as cdrecord -v dev=/dev/sr5 src.iso", &out), 0) << out;
    EXPECT_NE(info(5).find("dvdr, closed, 1 session(s), 1 track(s)"), std::string::npos) << info(5);
    ASSERT_EQ(exportIso(5, "dvd.iso"), 0);
    // The writer pads its track (to whole 32 KiB ECC blocks and more); the image comes first.
    const auto written = readBytes(dir / "dvd.iso"), source = readBytes(dir / "src.iso");
    ASSERT_GE(written.size(), source.size());
    EXPECT_TRUE(std::equal(source.begin(), source.end(), written.begin()));
    EXPECT_TRUE(std::all_of(written.begin() + std::ptrdiff_t(source.size()), written.end(), [](uint8_t b) { return b == 0; }));
    // xorriso reads the written disc back as a closed DVD-R holding the image.
    ASSERT_EQ(tool("xorriso -indev /dev/sr5 -toc", &out), 0) << out;
    EXPECT_NE(out.find("is written , is closed"), std::string::npos) << out;
}

// The image comes first in an export; a writer's padding after it is zeros.
::testing::AssertionResult holdsImage(const std::vector<uint8_t>& written, const std::vector<uint8_t>& image) {
    if (written.size() < image.size()) return ::testing::AssertionFailure() << "only " << written.size() << " bytes";
    if (!std::equal(image.begin(), image.end(), written.begin())) return ::testing::AssertionFailure() << "the image differs";
    if (!std::all_of(written.begin() + std::ptrdiff_t(image.size()), written.end(), [](uint8_t b) { return b == 0; }))
        return ::testing::AssertionFailure() << "non-zero bytes after the image";
    return ::testing::AssertionSuccess();
}

// Two incremental passes must leave the DVD-R appendable with two sessions, and xorriso must see
// the second ISO session; each session's export holds the image.
TEST_F(Recorders, XorrisoWritesADvdRIncrementallyInTwoSessions) {
    std::string out;
    for (int pass = 0; pass < 2; ++pass) ASSERT_EQ(tool("xorriso -as cdrecord -v dev=/dev/sr5 -tao -multi src.iso", &out), 0) << out;
    EXPECT_NE(info(5).find("dvdr, appendable, 2 session(s), 2 track(s)"), std::string::npos) << info(5);
    ASSERT_EQ(tool("xorriso -indev /dev/sr5 -toc", &out), 0) << out;
    EXPECT_NE(out.find("is written , is appendable"), std::string::npos) << out;
    EXPECT_NE(out.find("ISO session  :   2"), std::string::npos) << out;
    ASSERT_EQ(exportIso(5, "inc.iso"), 0);
    const auto source = readBytes(dir / "src.iso");
    EXPECT_TRUE(holdsImage(readBytes(dir / "inc.iso"), source));
    EXPECT_TRUE(holdsImage(readBytes(dir / "inc-s2.iso"), source));
}

// On the 4096-block DVD+RW, growisofs must first pre-format the blank disc, then write. The disc
// must read back through dd, and a later write anywhere on it must land in place.
TEST_F(Recorders, GrowisofsWritesADvdPlusRwThatReadsBackAndTakesWritesAnywhere) {
    std::string out;
    // A blank DVD+RW: growisofs formats it first, then writes.
    ASSERT_EQ(tool("growisofs -use-the-force-luke=notray -dvd-compat -Z /dev/sr6=src.iso", &out), 0) << out;
    EXPECT_NE(out.find("pre-formatting blank DVD+RW"), std::string::npos) << out;
    EXPECT_NE(info(6).find("dvdplusrw, closed"), std::string::npos) << info(6);
    EXPECT_TRUE(readsBackTheImage(6));
    // Any block of it can be written again, here by dd through the block device.
    auto patch = std::vector<uint8_t>(20 * 2048);
    // The pattern value is cut to a byte, so block contents differ from the zero padding and from
    // the text image.
    for (size_t i = 0; i < patch.size(); ++i) patch[i] = static_cast<uint8_t>(i * 7 + 3);
    writeText(dir / "patch.bin", std::string(patch.begin(), patch.end()));
    ASSERT_EQ(tool("dd if=patch.bin of=/dev/sr6 bs=2048 seek=300 conv=notrunc", &out), 0) << out;
    ASSERT_EQ(exportIso(6, "plusrw.iso"), 0);
    auto expect = readBytes(dir / "src.iso");
    // The 20 patched blocks cover 300..319, inside the image's at least 450 blocks, so the
    // expected export is src.iso with those bytes replaced.
    std::copy(patch.begin(), patch.end(), expect.begin() + 300 * 2048);
    EXPECT_TRUE(holdsImage(readBytes(dir / "plusrw.iso"), expect));
}

// growisofs on a DVD+R must finalize it: closed with one session, holding the image, and reported
// as closed by xorriso.
TEST_F(Recorders, GrowisofsFinalizesADvdPlusR) {
    std::string out;
    ASSERT_EQ(tool("growisofs -use-the-force-luke=notray -dvd-compat -Z /dev/sr7=src.iso", &out), 0) << out;
    EXPECT_NE(info(7).find("dvdplusr, closed, 1 session(s)"), std::string::npos) << info(7);
    ASSERT_EQ(exportIso(7, "plusr.iso"), 0);
    EXPECT_TRUE(holdsImage(readBytes(dir / "plusr.iso"), readBytes(dir / "src.iso")));
    ASSERT_EQ(tool("xorriso -indev /dev/sr7 -toc", &out), 0) << out;
    EXPECT_NE(out.find("is written , is closed"), std::string::npos) << out;
}

// The DVD-RAM on target 8 starts unformatted. growisofs must fail on it until a FORMAT UNIT sent
// through sg_raw formats it, after which the write succeeds and the disc reports 4000 blocks used.
TEST_F(Recorders, ADvdRamFormattedByFormatUnitTakesGrowisofs) {
    std::string out;
    // Unformatted, the disc refuses the data instead of losing it.
    EXPECT_NE(tool("growisofs -use-the-force-luke=notray -Z /dev/sr8=src.iso", &out), 0) << out;
    // FORMAT UNIT, full format of 4000 blocks, from sg3-utils.
    writeText(dir / "format.bin", std::string("\x00\x82\x00\x08\x00\x00\x0f\xa0\x00\x00\x08\x00", 12));
    ASSERT_EQ(tool("sg_raw -s 12 -i format.bin /dev/sg8 04 11 00 00 00 00", &out), 0) << out;
    ASSERT_EQ(tool("growisofs -use-the-force-luke=notray -Z /dev/sr8=src.iso", &out), 0) << out;
    EXPECT_TRUE(readsBackTheImage(8));
    EXPECT_NE(info(8).find("dvdram, closed, 1 session(s), 1 track(s), 4000 blocks used"), std::string::npos) << info(8);
}

// Disc 11, made by the CLI, starts formatted with 2236704 blocks used, so growisofs must write it
// without the device ever logging a FORMAT UNIT.
TEST_F(Recorders, ANewDvdRamTakesGrowisofsWithoutBeingFormattedFirst) {
    EXPECT_NE(info(11).find("dvdram, closed, 1 session(s), 1 track(s), 2236704 blocks used"), std::string::npos) << info(11);
    std::string out;
    ASSERT_EQ(tool("growisofs -use-the-force-luke=notray -Z /dev/sr11=src.iso", &out), 0) << out;
    EXPECT_EQ(commandLog(11).find("FORMAT UNIT"), std::string::npos) << commandLog(11);
    EXPECT_TRUE(readsBackTheImage(11));
    // The bare disc stays at hand for format tests; no other medium has a second form.
    ASSERT_EQ(helper("disc new dvdram --unformatted -o '" + (dir / "bare.qodisc").string() + "'"), 0);
    helper("disc info '" + (dir / "bare.qodisc").string() + "'", &out);
    EXPECT_NE(out.find("dvdram, blank, 0 session(s)"), std::string::npos) << out;
    // --unformatted must be refused for a CD-R, and its message must name dvdram as the only kind
    // it applies to.
    EXPECT_NE(helper("disc new cdr --unformatted -o '" + (dir / "x.qodisc").string() + "'", &out), 0);
    EXPECT_NE(out.find("--unformatted applies to dvdram only"), std::string::npos) << out;
}

// With no CD-TEXT, cdrdao's raw driver sends 2368-byte blocks. The recorded disc 1 must match a
// disc pressed from the same plain.toc in layout, ISRC and audio bytes.
TEST_F(Recorders, CdrdaoRawWithPqSubchannelGivesThePressedLayoutAndBytes) {
    // Without CD-TEXT cdrdao sends 2368-byte blocks: 2352 of audio and 16 of P-Q.
    writeText(dir / "plain.toc", "CD_DA\nCATALOG \"0123456789012\"\nTRACK AUDIO\nISRC \"JPABC2600001\"\nFILE \"t1.wav\" 0\n"
                                 "TRACK AUDIO\nPREGAP 00:02:00\nFILE \"t2.wav\" 0\n");
    std::string out;
    ASSERT_EQ(tool("cdrdao write --device /dev/sg1 --driver generic-mmc-raw -n --force plain.toc", &out), 0) << out;
    EXPECT_NE(out.find("16 byte P-Q sub-channel"), std::string::npos) << out;
    ASSERT_EQ(helper("disc press '" + (dir / "plain.toc").string() + "' -o '" + (dir / "plain.qodisc").string() + "'"), 0);
    std::string pressed;
    helper("disc info '" + (dir / "plain.qodisc").string() + "'", &pressed);
    // Tracks, pregaps, ISRC and MCN alike; only the medium differs.
    const std::string written = info(1);
    // The info text is compared from , closed onward, skipping the medium kind in front, which
    // differs between a recorded CD-R and a pressed disc.
    EXPECT_EQ(written.substr(written.find(", closed")), pressed.substr(pressed.find(", closed")));
    EXPECT_NE(written.find("ISRC JPABC2600001"), std::string::npos) << written;
    ASSERT_EQ(helper("disc export '" + (dir / "disc1.qodisc").string() + "' --cue '" + (dir / "raw.cue").string() + "'"), 0);
    ASSERT_EQ(helper("disc export '" + (dir / "plain.qodisc").string() + "' --cue '" + (dir / "plain.cue").string() + "'"), 0);
    EXPECT_TRUE(sameFiles(dir / "raw.bin", dir / "plain.bin"));
}

// A DVD-RW written with -multi must return to blank with zero sessions after blank=fast. A dummy
// write to the DVD-R on target 5 must leave it blank, with no non-empty .sectors file.
TEST_F(Recorders, XorrisoBlanksADvdRwItWroteAndASimulationLeavesADvdRBlank) {
    std::string out;
    ASSERT_EQ(tool("xorriso -as cdrecord -v dev=/dev/sr9 -tao -multi src.iso", &out), 0) << out;
    EXPECT_NE(info(9).find("dvdrw, appendable, 1 session(s)"), std::string::npos) << info(9);
    ASSERT_EQ(tool("xorriso -as cdrecord -v dev=/dev/sr9 blank=fast", &out), 0) << out;
    EXPECT_NE(info(9).find("dvdrw, blank, 0 session(s)"), std::string::npos) << info(9);
    ASSERT_EQ(tool("xorriso -as cdrecord -v dev=/dev/sr5 -dummy src.iso", &out), 0) << out;
    EXPECT_NE(info(5).find("dvdr, blank, 0 session(s)"), std::string::npos) << info(5);
    EXPECT_FALSE(fs::exists(dir / "disc5.qodisc.sectors") && fs::file_size(dir / "disc5.qodisc.sectors") > 0);
}

// Disc 10 is an unformatted DVD-RAM. xorriso must send FORMAT UNIT on its own before writing, and
// the image must then read back.
TEST_F(Recorders, XorrisoFormatsAnUnformattedDvdRamAndWritesIt) {
    std::string out;
    ASSERT_EQ(tool("xorriso -as cdrecord -v dev=/dev/sr10 src.iso", &out), 0) << out;
    EXPECT_NE(commandLog(10).find("FORMAT UNIT"), std::string::npos) << commandLog(10);
    EXPECT_TRUE(readsBackTheImage(10));
}
