// Outside programs against the running QoHelper daemon through the preloaded shim: the
// judges are sg3-utils, cdrdao, wodim/readom, and the daemon's own resilience.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "daemon_fixture.h"
#include "fixtures.h"
#include "press.h"
#include "qohelper_protocol.h"

using namespace qohelper;
using namespace qohelper::test;

namespace {

fs::path binDir() {
    const char* env = std::getenv("VARDO_BIN_DIR");
    return env ? fs::path(env) : fs::path(VARDO_BIN_DIR);
}

// Swaps each pair of bytes, turning 16-bit little-endian samples big-endian; an odd last byte
// stays put. The vector is taken by value, so the caller's copy is untouched.
std::vector<uint8_t> swapped(std::vector<uint8_t> b) {
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}

class Daemon : public ::testing::Test {
protected:
    // Runs once per suite. missing keeps the last absent tool found, and every test skips on it in
    // SetUp.
    static void SetUpTestSuite() {
        for (const char* tool : {"sg_inq", "sg_modes", "sg_raw", "cdrdao", "wodim", "readom", "sox", "genisoimage"})
            if (!haveTool(tool)) missing = tool;
    }
    void SetUp() override {
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
        std::string why;
        // Presses four discs: the audio toc, the ISO twice, and a mixed cue. The mixed disc has
        // the ISO as track 1, followed by audio with PREGAP 00:02:00.
        iso = makeIso(dir.path(), "data");
        auto plan = planFromToc(makeAudioToc(dir.path()), &why);
        ASSERT_TRUE(plan && pressPlan(*plan, dir / "audio.qodisc", &why)) << why;
        plan = planFromIso(iso, &why);
        ASSERT_TRUE(plan && pressPlan(*plan, dir / "data.qodisc", &why)) << why;
        // A disc file is in one drive at a time: a second pressing to load into another.
        ASSERT_TRUE(pressPlan(*plan, dir / "data2.qodisc", &why)) << why;
        makeWav(dir / "mix.wav", 2, 700);
        writeText(dir / "mixed.cue", "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                     "FILE \"mix.wav\" WAVE\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
        plan = planFromCue(dir / "mixed.cue", &why);
        ASSERT_TRUE(plan && pressPlan(*plan, dir / "mixed.qodisc", &why)) << why;
        // Two adapters, one ATAPI and one SCSI, with three drives: a CD writer with the audio
        // disc, a DVD writer with the data disc, and a DVD reader with the mixed disc. The section
        // numbers are the adapter:device pairs the helper commands take, such as 0:1 and 1:2.
        writeText(dir / "bus.ini",
                  "[adapter 0]\nbus = atapi\n[adapter 1]\nbus = scsi\n"
                  "[device 0 0]\nvendor = PLEXTOR\nproduct = CD-R   PX-W4220T\nrevision = 1.04\nreads = cd\nwrites = cd\n"
                  "medium = audio.qodisc\n"
                  "[device 0 1]\nvendor = PIONEER\nproduct = DVD-RW  DVR-103\nrevision = 1.90\nreads = cd,dvd\n"
                  "writes = cd,dvd\nmedium = data.qodisc\n"
                  "[device 1 2]\nvendor = TOSHIBA\nproduct = DVD-ROM SD-R1002\nrevision = 1010\nreads = cd,dvd\n"
                  "writes = none\nmedium = mixed.qodisc\n");
        socket = privateSocketIn(dir.path()).string();
        const ServiceProcess service = startService(binDir() / "QoHelper", dir / "bus.ini", socket);
        // pid is stored before the up check, so TearDown still stops the process if the ASSERT
        // below ends SetUp.
        pid = service.pid;
        ASSERT_TRUE(service.up) << "the daemon did not start";
        // Prefix for every outside program. It names the socket the shim talks to and preloads the
        // shim, so the program's /dev/sg and /dev/sr accesses reach the daemon.
        env = "QO_HELPER_SOCKET='" + socket + "' LD_PRELOAD='" + (binDir() / "libQoSgShim.so").string() + "' ";
    }
    void TearDown() override {
        if (pid > 0) {
            const int status = stopService(pid);
            // A non-zero or signalled exit fails the test that just ran.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the daemon did not stop cleanly";
        }
    }
    // Runs an outside program with the shim; its output in `out`.
    int tool(const std::string& command, std::string* out = nullptr) {
        // Runs in the temp dir, so relative output files such as read.toc land there. timeout 120
        // bounds a program stuck on the daemon.
        return run("cd '" + dir.path().string() + "' && " + env + "timeout 120 " + command, out);
    }
    int helper(const std::string& args, std::string* out = nullptr) {
        // Runs QoHelper itself as a command-line client on the same socket. It runs without the
        // shim and from the test's own working directory.
        return run("QO_HELPER_SOCKET='" + socket + "' '" + (binDir() / "QoHelper").string() + "' " + args, out);
    }
    // waitpid with WNOHANG returns 0 only while the child is still running.
    bool daemonAlive() { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

    static inline std::string missing;
    TempDir dir;
    fs::path iso;
    std::string socket, env;
    pid_t pid = -1;
};

}  // namespace

TEST_F(Daemon, SgInqAndSgModesShowTheBusStringsAndCapabilitiesPage) {
    const std::pair<const char*, const char*> devices[] = {
        {"/dev/sg0", "PLEXTOR"}, {"/dev/sg1", "DVD-RW  DVR-103"}, {"/dev/sg2", "DVD-ROM SD-R1002"}};
    // Every drive's inquiry must show its bus strings and a cd/dvd device type.
    for (const auto& [dev, text] : devices) {
        std::string out;
        ASSERT_EQ(tool(std::string("sg_inq ") + dev, &out), 0) << out;
        EXPECT_NE(out.find(text), std::string::npos) << out;
        EXPECT_NE(out.find("cd/dvd"), std::string::npos) << out;
    }
    std::string rec, reader;
    ASSERT_EQ(tool("sg_modes -p 0x2a /dev/sg1", &rec), 0) << rec;
    // The writer is queried as /dev/sg1 and the reader under its /dev/sr2 name.
    ASSERT_EQ(tool("sg_modes -p 0x2a /dev/sr2", &reader), 0) << reader;
    // Page 2A: byte 2 reads (DVD bits on both), byte 3 writes (none on the reader).
    EXPECT_NE(rec.find("2a 1e 3f 17"), std::string::npos) << rec;
    EXPECT_NE(reader.find("2a 1e 3f 00"), std::string::npos) << reader;
}

TEST_F(Daemon, CdrdaoReadTocGivesAnEquivalentToc) {
    std::string out;
    ASSERT_EQ(tool("cdrdao read-toc --device /dev/sg0 read.toc", &out), 0) << out;
    std::ifstream in(dir / "read.toc");
    std::string toc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // What the source .toc said, in the order cdrdao writes it back.
    const char* expected[] = {"CATALOG \"0123456789012\"", "TITLE \"Test Album\"", "PERFORMER \"Vardo Ensemble\"",
                              "// Track 1", "NO COPY", "ISRC \"JPABC2600001\"", "TITLE \"First\"",
                              "// Track 2", "\nCOPY", "ISRC \"JPABC2600002\"", "TITLE \"Second\"", "START 00:02:00",
                              "INDEX 00:02:00", "// Track 3", "\nPRE_EMPHASIS", "PERFORMER \"Carol\"", "START 00:00:30"};
    // Each string is searched from where the previous one was found, so they must appear in this
    // order. \nCOPY starts a line so that NO COPY cannot match it. START 00:02:00 is track 2's
    // 150-block pregap and START 00:00:30 track 3's 30 blocks.
    size_t at = 0;
    for (const char* e : expected) {
        size_t found = toc.find(e, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << e << "\n" << toc;
        at = found;
    }
}

TEST_F(Daemon, CdrdaoReadCdAndReadomReturnTheSourceBytes) {
    std::string out;
    ASSERT_EQ(tool("cdrdao read-cd --device /dev/sg0 --datafile copy.bin copy.toc", &out), 0) << out;
    // cdrdao writes audio big-endian: the WAVE sources swapped, the pregap silence, and
    // the raw big-endian source as it is; the 4.5 s track is padded to whole blocks.
    auto t1 = readBytes(dir / "t1.wav");
    // The first 44 bytes of each WAVE file are its header and are skipped. Track 1 is then
    // followed by 150 blocks of silence, the pregap of track 2.
    std::vector<uint8_t> expect = swapped(std::vector<uint8_t>(t1.begin() + 44, t1.end()));
    expect.resize(expect.size() + 150 * 2352, 0);
    auto t2wav = readBytes(dir / "t2.wav");
    auto t2 = swapped(std::vector<uint8_t>(t2wav.begin() + 44, t2wav.end()));
    // Pads track 2 to 338 whole blocks of 2352 bytes.
    t2.resize(338 * 2352, 0);
    expect.insert(expect.end(), t2.begin(), t2.end());
    auto t3 = readBytes(dir / "t3.raw");
    expect.insert(expect.end(), t3.begin(), t3.end());
    auto got = readBytes(dir / "copy.bin");
    // Sizes are compared first so that a length mismatch fails plainly. EXPECT_TRUE on == avoids
    // printing both large vectors.
    ASSERT_EQ(got.size(), expect.size());
    EXPECT_TRUE(got == expect);

    ASSERT_EQ(tool("wodim dev=/dev/sg1 -toc", &out), 0) << out;
    // The ISO fills the data disc, so its block count is the lead-out LBA.
    const auto blocks = fs::file_size(iso) / 2048;
    EXPECT_NE(out.find("track:   1 lba:         0"), std::string::npos) << out;
    // wodim right-aligns the lead-out LBA in a 10-character field, hence the spaces before the
    // number.
    EXPECT_NE(out.find("track:lout lba:" + std::string(10 - std::to_string(blocks).size(), ' ') + std::to_string(blocks)),
              std::string::npos)
        << out;
    ASSERT_EQ(tool("readom dev=/dev/sg1 f=back.iso", &out), 0) << out;
    EXPECT_TRUE(readBytes(dir / "back.iso") == readBytes(iso));
    // The data track of the mixed-mode disc reads back the same through the block device.
    ASSERT_EQ(tool("dd if=/dev/sr2 of=mixed-track.iso bs=2048 count=" + std::to_string(blocks), &out), 0) << out;
    EXPECT_TRUE(readBytes(dir / "mixed-track.iso") == readBytes(iso));
}

TEST_F(Daemon, CdInfoReadsTheDiscsThroughTheCdromRequests) {
    if (!haveTool("cd-info")) GTEST_SKIP() << "cd-info missing";
    std::string audio, data;
    // /dev/sr0 is the drive with the audio disc and /dev/sr1 the drive with the data disc.
    ASSERT_EQ(tool("cd-info --no-header /dev/sr0", &audio), 0) << audio;
    EXPECT_NE(audio.find("2: 00:07:00  000375 audio"), std::string::npos) << audio;
    EXPECT_NE(audio.find("000863 leadout"), std::string::npos) << audio;
    EXPECT_NE(audio.find("Media Catalog Number (MCN): 0123456789012"), std::string::npos) << audio;
    EXPECT_NE(audio.find("TRACK  2 ISRC: JPABC2600002"), std::string::npos) << audio;
    EXPECT_NE(audio.find("PERFORMER: Carol"), std::string::npos) << audio;
    ASSERT_EQ(tool("cd-info --no-header /dev/sr1", &data), 0) << data;
    EXPECT_NE(data.find("VARDOTEST"), std::string::npos) << data;
}

TEST_F(Daemon, InjectedFaultsReachOutsideProgramsAsSenseData) {
    std::string out;
    // The fault names 100. The raw READ(10) below asks device 0:1 for one block at LBA 0x64, which
    // is 100, with 2048 bytes back.
    ASSERT_EQ(helper("fault 0:1 medium-error=100", &out), 0) << out;
    tool("sg_raw -r 2048 /dev/sg1 28 00 00 00 00 64 00 00 01 00", &out);
    EXPECT_NE(out.find("Medium Error"), std::string::npos) << out;
    EXPECT_NE(out.find("Unrecovered read error"), std::string::npos) << out;
    // With not-ready=1, the first TEST UNIT READY reports the drive becoming ready and the next
    // one succeeds.
    ASSERT_EQ(helper("fault 0:1 not-ready=1", &out), 0) << out;
    tool("sg_turs -v /dev/sg1", &out);
    EXPECT_NE(out.find("becoming ready"), std::string::npos) << out;
    EXPECT_EQ(tool("sg_turs /dev/sg1", &out), 0) << out;
    // gone on device 1:2, /dev/sg2, makes even an inquiry fail.
    ASSERT_EQ(helper("fault 1:2 gone", &out), 0) << out;
    EXPECT_NE(tool("sg_inq /dev/sg2", &out), 0) << out;
    // An unknown fault name is refused by the helper, which says why.
    EXPECT_NE(helper("fault 0:1 melt", &out), 0);
    EXPECT_NE(out.find("unknown fault"), std::string::npos) << out;
}

TEST_F(Daemon, ServesTwoClientsAtOnceAndSurvivesClientsThatDie) {
    std::string out;
    // Makes opcode 0x25, READ CAPACITY(10), hang on device 0:0.
    ASSERT_EQ(helper("fault 0:0 hang=0x25", &out), 0) << out;
    // A client process stuck in a command that never completes...
    pid_t stuck = fork();
    // The child speaks the protocol through Client directly. It sends a 10-byte CDB with opcode
    // 0x25 and reads 8 bytes, with a 60 s timeout, then exits if the call ever returns.
    if (stuck == 0) {
        Client c(socket);
        CommandRequest r;
        r.cdbLength = 10;
        r.cdb[0] = 0x25;
        r.direction = Direction::FromDevice;
        r.dataLength = 8;
        uint8_t buf[8];
        c.execute(r, buf, 60000);
        _exit(0);
    }
    // Gives the child time to connect and send its command before the other clients start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // ...does not keep a second client from the same and another device.
    ASSERT_EQ(tool("sg_inq /dev/sg1", &out), 0) << out;
    ASSERT_EQ(tool("sg_readcap /dev/sg0", &out), 0) << out;
    // SIGKILL drops the stuck client mid-command, and waitpid reaps it before the next step.
    kill(stuck, SIGKILL);
    waitpid(stuck, nullptr, 0);
    // A client that sends half a frame and dies, and one that sends garbage.
    for (const std::string& junk : {std::string("QOHP\x3f\x20\x22", 7), std::string(64, '\xAB')}) {
        pid_t p = fork();
        if (p == 0) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strcpy(a.sun_path, socket.c_str());
            // (void)! discards write's result without a warn-unused-result warning.
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) (void)!write(fd, junk.data(), junk.size());
            _exit(0);
        }
        waitpid(p, nullptr, 0);
    }
    EXPECT_TRUE(daemonAlive());
    EXPECT_EQ(tool("sg_readcap /dev/sg0", &out), 0) << out;
    std::vector<DeviceEntry> list;
    // The daemon must still answer the device list within 2000 ms, with five entries.
    EXPECT_EQ(Client(socket).listDevices(list, 2000), Client::Result::Ok);
    EXPECT_EQ(list.size(), 5u);
}

TEST_F(Daemon, LoadAndEjectMoveDiscsAndWriteThemBack) {
    struct stat before{}, after{};
    // The inode is read before the eject so the test can tell a file rewritten in place from one
    // replaced.
    ASSERT_EQ(stat((dir / "mixed.qodisc").c_str(), &before), 0);
    std::string out;
    ASSERT_EQ(helper("eject 1:2", &out), 0) << out;
    ASSERT_EQ(stat((dir / "mixed.qodisc").c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);  // replaced whole on the way out
    tool("sg_turs -v /dev/sg2", &out);
    EXPECT_NE(out.find("tray open"), std::string::npos) << out;
    // The helper runs from the test's own working directory, not the temp dir, so the relative
    // data2.qodisc is not found there. The load must fail with exit status 1.
    ASSERT_EQ(helper("load 1:2 data2.qodisc --socket '" + socket + "'", &out), 1) << out;  // relative to our cwd
    ASSERT_EQ(helper("load 1:2 '" + (dir / "data2.qodisc").string() + "'", &out), 0) << out;
    // The disc another drive holds stays there.
    EXPECT_NE(helper("load 1:2 '" + (dir / "data.qodisc").string() + "'", &out), 0);
    EXPECT_NE(out.find("already in a drive"), std::string::npos) << out;
    tool("sg_turs -v /dev/sg2", &out);
    // After a successful load the drive reports becoming ready, not tray open.
    EXPECT_NE(out.find("becoming ready"), std::string::npos) << out;
    // A missing disc file is refused, and the message must name it.
    EXPECT_NE(helper("load 1:2 '" + (dir / "nothere.qodisc").string() + "'", &out), 0);
    EXPECT_NE(out.find("nothere"), std::string::npos) << out;
}
