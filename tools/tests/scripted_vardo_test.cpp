// vardo as scripts use it, on the drive service's emulated bus: one drive numbering across
// the commands, --json read by python3, progress only on a terminal, and drive nodes this
// user may not open named with the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_bus.h"

namespace vardo::app::test {
namespace {

class ScriptedVardo : public ServiceBusTest {
protected:
    void SetUp() override {
        if (!built({"QoHelper", "libQo.so", "libQoMas.so", "vardo", "libQoSgShim.so"}))
            GTEST_SKIP() << bin << " lacks the drive service, the engine or vardo";
    }

    // vardo's stdout alone (stderr into `errors`), with extra environment settings first.
    int vardoOut(const std::vector<std::string>& args, std::string* out, std::string* errors = nullptr,
                 const std::vector<std::string>& env = {}) {
        const auto errFile = dir / "stderr.txt";
        std::vector<std::string> argv{"sh", "-c", "\"$@\" 2>\"$0\"", errFile.string(), "env", kNoLeakCheckAtExit};
        argv.insert(argv.end(), env.begin(), env.end());
        argv.push_back((bin / "vardo").string());
        argv.insert(argv.end(), args.begin(), args.end());
        const int rc = runProgram(argv, out);
        if (errors) *errors = readText(errFile);
        return rc;
    }

    static std::string readText(const std::filesystem::path& p) {
        const auto b = readBytes(p);
        return {b.begin(), b.end()};
    }

    // A python3 expression over the JSON in `json` (as `d`), printed by repr.
    std::string python(const std::string& json, const std::string& expression) {
        std::ofstream(dir / "out.json") << json;
        std::string out;
        runProgram({"python3", "-c",
                    "import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8')); sys.stdout.write(repr((" +
                        expression + ")))",
                    (dir / "out.json").string()},
                   &out);
        return out;
    }

    // A pressed audio disc carrying a catalog number, ISRCs and CD-TEXT.
    std::filesystem::path pressedAudioDisc() {
        std::vector<char> silence(300 * 2352, 0);
        std::ofstream(dir / "audio.bin", std::ios::binary).write(silence.data(), std::streamsize(silence.size()));
        std::ofstream(dir / "album.cue") << "CATALOG 4006381333931\nTITLE \"Album\"\nPERFORMER \"Band\"\n"
                                            "FILE \"audio.bin\" BINARY\n"
                                            "  TRACK 01 AUDIO\n    TITLE \"First\"\n    ISRC JPABC0012345\n"
                                            "    INDEX 01 00:00:00\n"
                                            "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    ISRC USXYZ9900001\n"
                                            "    INDEX 01 00:02:00\n";
        std::string out;
        const auto disc = dir / "album.disc";
        EXPECT_EQ(runProgram({(bin / "QoHelper").string(), "disc", "press", (dir / "album.cue").string(), "-o",
                              disc.string()},
                             &out),
                  0)
            << out;
        return disc;
    }
};

TEST_F(ScriptedVardo, ADriveIsTheSameByNumberAndByAddressInEveryCommand) {
    const auto album = pressedAudioDisc();
    newDisc("blank.disc");
    // Adapters sit between the drives in the engine's list; the drive numbers skip them.
    serve("[adapter 0]\nbus = atapi\n[adapter 1]\nbus = scsi\n" +
          busDevice(0, 0, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank.disc").string()) +
          busDevice(1, 2, "RICOH", "CD-R/RW MP8040A", "1.20", "cd", album.string()));
    std::string list, errors;
    ASSERT_EQ(vardoOut({"drives"}, &list, &errors), 0) << list << errors;
    // The reader at 1:2 is drive 1, the second entry of the numbering every command takes.
    EXPECT_NE(list.find("\n    1  "), std::string::npos) << list;
    EXPECT_NE(list.find("by its number (column \"drive\") or by its address adapter:target"), std::string::npos) << list;

    std::string byNumber, byAddress, byLongAddress;
    ASSERT_EQ(vardoOut({"disc", "1"}, &byNumber), 0) << byNumber;
    ASSERT_EQ(vardoOut({"disc", "1:2"}, &byAddress), 0) << byAddress;
    ASSERT_EQ(vardoOut({"disc", "1:2:0"}, &byLongAddress), 0) << byLongAddress;
    EXPECT_EQ(byNumber, byAddress);
    EXPECT_EQ(byNumber, byLongAddress);
    EXPECT_NE(byNumber.find("MCN       4006381333931"), std::string::npos) << byNumber;
    // The blank recorder is drive 0, not the analysed disc.
    std::string blank;
    ASSERT_EQ(vardoOut({"disc", "0:0"}, &blank), 0) << blank;
    EXPECT_NE(blank.find("state     73 blank"), std::string::npos) << blank;

    // Wrong names fail with the usage of numbers and addresses, exit 1.
    for (const char* wrong : {"2", "1:3", "one"}) {
        std::string out;
        EXPECT_EQ(vardoOut({"disc", wrong}, &out, &errors), 1) << wrong << ": " << out;
        EXPECT_NE(errors.find("see vardo drives"), std::string::npos) << wrong << ": " << errors;
    }

    // Job files store drive numbers whichever way the drives were named.
    std::string out;
    ASSERT_EQ(vardoOut({"job", "new", "copy", "-o", (dir / "a.qoj").string(), "--reader", "1:2", "--recorders", "0:0"}, &out), 0) << out;
    ASSERT_EQ(vardoOut({"job", "show", (dir / "a.qoj").string(), "--json"}, &out), 0) << out;
    EXPECT_EQ(python(out, "d['reader'], d['recorders'], d['kindName'], d['fields']['reader']"), "(1, [0], 'copy', 1)") << out;
    EXPECT_NE(vardoOut({"job", "new", "copy", "-o", (dir / "b.qoj").string(), "--reader", "7:7"}, &out), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "b.qoj"));
}

TEST_F(ScriptedVardo, JsonOfDrivesDiscAndImageParsesAndCarriesCatalogIsrcAndCdText) {
    const auto album = pressedAudioDisc();
    serve("[adapter 0]\nbus = atapi\n" +
          busDevice(0, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", album.string()));
    std::string out, errors;
    ASSERT_EQ(vardoOut({"drives", "--json"}, &out, &errors), 0) << out << errors;
    std::ofstream(dir / "drives.json") << out;
    EXPECT_EQ(runProgram({"sh", "-c", "python3 -m json.tool <\"$0\" >/dev/null", (dir / "drives.json").string()}), 0) << out;
    EXPECT_EQ(python(out, "[(e['drive'], e['address'], e['kindText']) for e in d['entries']]"),
              "[(None, '0:0', 'adapter'), (0, '0:1', 'CD-RW')]")
        << out;
    EXPECT_EQ(python(out, "d['transport'], d['closedNodes'], d['serviceProblem']"), "(2, [], None)") << out;

    ASSERT_EQ(vardoOut({"disc", "0:1", "--json"}, &out), 0) << out;
    const std::string facts = "d['mcn'], [(t['number'], t['mode'], t['isrc'], t.get('titles')) for t in d['tracks']], "
                              "d['cdText']";
    const std::string expected = "('4006381333931', [(1, 'audio', 'JPABC0012345', 'First'), "
                                 "(2, 'audio', 'USXYZ9900001', 'Second')], {'titles': 'Album', 'performers': 'Band'})";
    EXPECT_EQ(python(out, facts), expected) << out;
    EXPECT_EQ(python(out, "d['drive'], d['address']"), "(0, '0:1')") << out;

    // The disc read into a global image keeps them, and image-info shows them without a drive.
    const auto image = dir / "album.gi";
    ASSERT_EQ(vardoOut({"read", "0", "-o", image.string()}, &out, &errors), 0) << out << errors;
    // No drive service from here on.
    qohelper::test::stopService(service);
    service = -1;
    ::setenv("QO_HELPER_SOCKET", (dir / "gone.sock").c_str(), 1);
    ASSERT_EQ(vardoOut({"image-info", image.string(), "--json"}, &out, &errors), 0) << out << errors;
    EXPECT_EQ(python(out, facts), expected) << out;
    EXPECT_EQ(python(out, "d['type'], d['kind'], len(d['tracks'])"), "('global image', 161, 2)") << out;
    ASSERT_EQ(vardoOut({"image-info", image.string()}, &out), 0) << out;
    for (const char* shown : {"MCN       4006381333931", "  JPABC0012345\n", "  USXYZ9900001\n", "CD-TEXT titles:",
                              "disc      Album", "track 2   Second", "CD-TEXT performers:"})
        EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
}

TEST_F(ScriptedVardo, ProgressShowsOnATerminalOnly) {
    const auto album = pressedAudioDisc();
    serve("[adapter 0]\nbus = atapi\n" + busDevice(0, 0, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", album.string()));
    std::string out, errors;
    ASSERT_EQ(vardoOut({"read", "0:0", "-o", (dir / "piped.gi").string()}, &out, &errors), 0) << errors;
    EXPECT_EQ(errors.find('\r'), std::string::npos) << errors;
    EXPECT_EQ(errors.find('%'), std::string::npos) << errors;
    EXPECT_EQ(out, (dir / "piped.gi").string() + "\n");
    if (!haveProgram("script")) GTEST_SKIP() << "script(1) is not installed";
    // Under a pseudo-terminal the same command rewrites a progress line.
    const std::string command = "env " + std::string(kNoLeakCheckAtExit) + " '" + (bin / "vardo").string() +
                                "' read 0:0 -o '" + (dir / "terminal.gi").string() + "'";
    ASSERT_EQ(runProgram({"script", "-qec", command, "/dev/null"}, &out), 0) << out;
    EXPECT_NE(out.find("\rreading: "), std::string::npos) << out;
    EXPECT_NE(out.find("100% ("), std::string::npos) << out;
}

TEST_F(ScriptedVardo, ADriveNodeTheUserMayNotOpenIsNamedWithTheReason) {
    newDisc("a.disc");
    newDisc("b.disc");
    serve("[adapter 0]\nbus = atapi\n" +
          busDevice(0, 0, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "a.disc").string()) +
          busDevice(0, 1, "RICOH", "CD-R/RW MP8040A", "1.20", "cd", (dir / "b.disc").string()));
    // The shim shows the service's drives as /dev/sr0 and /dev/sr1; sr0 is closed to this user.
    const std::vector<std::string> env{"LD_PRELOAD=" + (bin / "libQoSgShim.so").string(),
                                       "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0", "QO_SHIM_CLOSED=0"};
    std::string out, errors;
    ASSERT_EQ(vardoOut({"drives", "--transport", "86"}, &out, &errors, env), 0) << out << errors;
    EXPECT_NE(errors.find("/dev/sr0: Permission denied (only members of the group \"cdrom\" may open it)"),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("/dev/sr1"), std::string::npos) << errors;
    EXPECT_NE(out.find("RICOH"), std::string::npos) << out;
    EXPECT_EQ(out.find("PLEXTOR"), std::string::npos) << out;
    ASSERT_EQ(vardoOut({"drives", "--transport", "86", "--json"}, &out, &errors, env), 0) << out << errors;
    EXPECT_EQ(python(out, "[(c['path'], c['group']) for c in d['closedNodes'] if c['path'].startswith('/dev/sr')]"),
              "[('/dev/sr0', 'cdrom')]")
        << out;

    // Every node closed: the list is empty, and vardo says why instead of listing nothing.
    std::vector<std::string> allClosed = env;
    allClosed.back() = "QO_SHIM_CLOSED=0,1";
    EXPECT_EQ(vardoOut({"drives", "--transport", "86"}, &out, &errors, allClosed), 1) << out << errors;
    EXPECT_NE(errors.find("/dev/sr0: Permission denied"), std::string::npos) << errors;
    EXPECT_NE(errors.find("/dev/sr1: Permission denied"), std::string::npos) << errors;
    EXPECT_NE(errors.find("no drive was found"), std::string::npos) << errors;
}

}  // namespace
}  // namespace vardo::app::test
