// The drive service and its disc tools against hostile or careless input: planted links at
// working names, sources that lie about their length, FIFOs where files belong, a disc file
// two holders want, and clients that claim much, send little or never leave.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include <vardo/base/le_record.h>

#include "daemon_fixture.h"
#include "fixtures.h"
#include "in_process_server.h"
#include "medium.h"
#include "qohelper.h"
#include "service_commands.h"

using namespace qohelper;
using namespace qohelper::test;

namespace {

fs::path binDir() {
    const char* env = std::getenv("VARDO_BIN_DIR");
    return env ? fs::path(env) : fs::path(VARDO_BIN_DIR);
}

std::string helper(const std::string& args) { return "'" + (binDir() / "QoHelper").string() + "' " + args; }
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// A 16-bit stereo 44.1 kHz WAVE header whose data chunk claims `dataBytes`, and `actual` bytes.
void writeWave(const fs::path& file, uint32_t dataBytes, size_t actual) {
    std::vector<uint8_t> b(44 + actual, 0);
    std::memcpy(&b[0], "RIFF", 4);
    vardo::storeLe32(&b[4], dataBytes + 36);
    std::memcpy(&b[8], "WAVEfmt ", 8);
    vardo::storeLe32(&b[16], 16);
    vardo::storeLe16(&b[20], 1);
    vardo::storeLe16(&b[22], 2);
    vardo::storeLe32(&b[24], 44100);
    vardo::storeLe32(&b[28], 44100 * 4);
    vardo::storeLe16(&b[32], 4);
    vardo::storeLe16(&b[34], 16);
    std::memcpy(&b[36], "data", 4);
    vardo::storeLe32(&b[40], dataBytes);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

class DiscTools : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(binDir() / "QoHelper")) GTEST_SKIP() << "QoHelper is not built";
    }
    TempDir dir;
};

TEST_F(DiscTools, ExportAndPressWriteThroughNoPlantedLink) {
    if (!haveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
    const fs::path iso = makeIso(dir.path(), "src.iso");
    writeText(dir / "victim", "keep me");
    for (const char* name : {"disc.qodisc.sectors.part", "out.iso.part", "out.bin.part", "out_01.iso.part"})
        fs::create_symlink(dir / "victim", dir / name);
    std::string out;
    ASSERT_EQ(run(helper("disc press " + q(iso) + " -o " + q(dir / "disc.qodisc")), &out), 0) << out;
    ASSERT_EQ(run(helper("disc export " + q(dir / "disc.qodisc") + " --iso " + q(dir / "out.iso")), &out), 0) << out;
    ASSERT_EQ(run(helper("disc export " + q(dir / "disc.qodisc") + " --cue " + q(dir / "out.cue")), &out), 0) << out;
    EXPECT_EQ(readBytes(dir / "victim"), readBytes(writeText(dir / "expected", "keep me")));
    EXPECT_EQ(readBytes(iso), readBytes(dir / "out.iso")) << out;
    // Only the outputs joined the planted links: no working file stayed behind.
    std::set<std::string> left;
    for (const auto& n : namesIn(dir.path()))
        if (n.find(".part") == std::string::npos && n[0] == '.') left.insert(n);
    EXPECT_TRUE(left.empty()) << *left.begin();
}

TEST_F(DiscTools, PressRefusesLengthsThatNoFileOrMediumHolds) {
    writeWave(dir / "huge.wav", 0xFFFFFFF0u, 2352 * 4);  // a header claiming 4 GB
    writeWave(dir / "fine.wav", 2352 * 4, 2352 * 4);
    writeText(dir / "small.bin", std::string(2048 * 3, 'd'));
    struct Case {
        const char* name;
        std::string sheet;
        const char* says;
    };
    const Case cases[] = {
        {"huge.cue", "FILE \"huge.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", "huge.wav holds"},
        {"silence.toc", "CD_DA\nTRACK AUDIO\nSILENCE 2147483647\n", "larger than the medium"},
        {"datafile.toc", "CD_ROM\nTRACK MODE1\nDATAFILE \"small.bin\" 00:01:00\n", "small.bin holds"},
        {"many.toc", "CD_DA\n" + [] {
             std::string s;
             for (int i = 0; i < 20; ++i) s += "TRACK AUDIO\nSILENCE 99:00:00\n";
             return s;
         }(), "larger than the medium"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir / c.name, c.sheet);
        std::string out;
        EXPECT_NE(run(helper("disc press " + q(dir / c.name) + " -o " + q(dir / "out.qodisc")), &out), 0) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(dir / "out.qodisc.sectors"));
    }
    // What the files do hold presses.
    writeText(dir / "fine.cue", "FILE \"fine.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    std::string out;
    EXPECT_EQ(run(helper("disc press " + q(dir / "fine.cue") + " -o " + q(dir / "out.qodisc")), &out), 0) << out;
}

TEST_F(DiscTools, AnInterruptedOrKilledPressLeavesNoSectorFile) {
    // A large sparse image keeps the press busy long enough to stop it.
    {
        std::ofstream(dir / "big.iso").close();
        fs::resize_file(dir / "big.iso", 600u << 20);
    }
    for (int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal);
        fs::create_directories(dir / "out");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string line = "exec " + helper("disc press " + q(dir / "big.iso") + " -o " + q(dir / "out" / "d.qodisc")) +
                                     " >/dev/null 2>&1";
            ::execl("/bin/sh", "sh", "-c", line.c_str(), nullptr);
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the press ended before it was stopped";
        EXPECT_TRUE(namesIn(dir / "out").empty()) << *namesIn(dir / "out").begin();
        fs::remove_all(dir / "out");
    }
}

TEST_F(DiscTools, LoadersRefuseAFifoInsteadOfWaitingOnIt) {
    writeText(dir / "bus.ini", "[adapter 0]\nbus = atapi\n[device 0 0]\nmedium = fifo.qodisc\n");
    for (const char* name : {"fifo.qodisc", "fifo.cue", "fifo.toc", "fifo.wav", "fifo.bus"})
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
    writeText(dir / "wave.cue", "FILE \"fifo.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    const std::string commands[] = {
        "disc info " + q(dir / "fifo.qodisc"),
        "disc press " + q(dir / "fifo.cue") + " -o " + q(dir / "x.qodisc"),
        "disc press " + q(dir / "fifo.toc") + " -o " + q(dir / "x.qodisc"),
        "disc press " + q(dir / "wave.cue") + " -o " + q(dir / "x.qodisc"),
        "serve --bus " + q(dir / "fifo.bus") + " --socket " + q(dir / "s.sock"),
        "serve --bus " + q(dir / "bus.ini") + " --socket " + q(dir / "s.sock"),
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c);
        std::string out;
        // A loader that waits on the FIFO would be ended by the time-out (124).
        const int rc = run("timeout 20 " + helper(c), &out);
        EXPECT_NE(rc, 0) << out;
        EXPECT_NE(rc, 124) << "it waited on the FIFO";
        EXPECT_NE(out.find("regular file"), std::string::npos) << out;
    }
}

TEST_F(DiscTools, ADiscFileHasOneHolder) {
    ASSERT_EQ(run(helper("disc new cdr -o " + q(dir / "one.qodisc"))), 0);
    ASSERT_EQ(run(helper("disc new cdr -o " + q(dir / "two.qodisc"))), 0);
    const std::string device = "vendor = PLEXTOR\nproduct = CD-R   PX-W4220T\nrevision = 1.04\nreads = cd\nwrites = cd\n";
    std::string why;
    // Two devices of one bus may not hold one disc.
    EXPECT_FALSE(Service::fromBusText("[adapter 0]\nbus = atapi\n[device 0 0]\n" + device + "medium = one.qodisc\n[device 0 1]\n" +
                                          device + "medium = one.qodisc\n",
                                      dir.path(), &why));
    EXPECT_NE(why.find("already in a drive"), std::string::npos) << why;

    auto service = Service::fromBusText("[adapter 0]\nbus = atapi\n[device 0 0]\n" + device + "medium = one.qodisc\n[device 0 1]\n" +
                                            device + "medium = two.qodisc\n",
                                        dir.path(), &why);
    ASSERT_TRUE(service) << why;
    // Nor may a second service, nor a load into the other device.
    EXPECT_FALSE(Service::fromBusText("[adapter 0]\nbus = atapi\n[device 0 0]\n" + device + "medium = one.qodisc\n", dir.path(), &why));
    EXPECT_FALSE(control(*service, 0, 1, ControlAction::Load, (dir / "one.qodisc").string()));
    // New and press refuse a disc in a drive: the drive would write its own back at eject.
    std::string out;
    EXPECT_NE(run(helper("disc new cdrw -o " + q(dir / "one.qodisc")), &out), 0);
    EXPECT_NE(out.find("is in a drive"), std::string::npos) << out;
    // The hold survives the drive's own saves (a new disc file takes the old one's place).
    ASSERT_TRUE(control(*service, 0, 0, ControlAction::Eject));
    ASSERT_TRUE(control(*service, 0, 0, ControlAction::Load, (dir / "one.qodisc").string()));
    EXPECT_TRUE(control(*service, 0, 0, ControlAction::Load, (dir / "one.qodisc").string())) << "reloading its own disc";
    std::string flushed;
    ASSERT_TRUE(service->flushAll(&flushed)) << flushed;
    EXPECT_FALSE(control(*service, 0, 1, ControlAction::Load, (dir / "one.qodisc").string()));
    // Out of the drive, the disc is free again.
    ASSERT_TRUE(control(*service, 0, 0, ControlAction::Eject));
    EXPECT_TRUE(control(*service, 0, 1, ControlAction::Load, (dir / "one.qodisc").string()));
}

TEST_F(DiscTools, NewRefusesToBlankAWrittenDiscUnlessForced) {
    if (!haveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
    const fs::path iso = makeIso(dir.path(), "src.iso");
    ASSERT_EQ(run(helper("disc press " + q(iso) + " -o " + q(dir / "d.qodisc"))), 0);
    std::string out;
    EXPECT_NE(run(helper("disc new cdr -o " + q(dir / "d.qodisc")), &out), 0);
    EXPECT_NE(out.find("--force"), std::string::npos) << out;
    ASSERT_EQ(run(helper("disc info " + q(dir / "d.qodisc")), &out), 0);
    EXPECT_EQ(out.find("blank"), std::string::npos) << out;
    EXPECT_EQ(run(helper("disc new cdr -o " + q(dir / "d.qodisc") + " --force"), &out), 0) << out;
    // A blank one is simply made again.
    EXPECT_EQ(run(helper("disc new cdr -o " + q(dir / "d.qodisc")), &out), 0) << out;
}

// The server in-process with small limits, and raw clients that misbehave.
class ServerLimits : public InProcessServer {
protected:
    void start(Server::Limits limits) {
        serve("[adapter 0]\nbus = atapi\n[device 0 0]\nvendor = VARDO\nproduct = CD\n", limits);
    }
    // True when the service answers a device list on a fresh client.
    bool answers() {
        Client c(socket.string());
        std::vector<DeviceEntry> list;
        return c.listDevices(list, 3000) == Client::Result::Ok && list.size() == 2;
    }
    // Whether the service closed `fd` within `ms`.
    static bool closedWithin(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char b;
        return ::recv(fd, &b, 1, MSG_DONTWAIT) == 0;
    }
    static long residentKb() {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return 0;
    }
};

TEST_F(ServerLimits, HeadersThatClaimMuchCostOnlyWhatArrives) {
    start({});
    const long before = residentKb();
    std::vector<int> clients;
    // Each announces a full command request with 16 MiB of data, and sends 4 KiB of it.
    FrameHeader h{static_cast<uint32_t>(Request::Execute), uint32_t(kCommandRequestSize), kMaxDataLength};
    const auto header = encodeFrameHeader(h);
    std::vector<uint8_t> some(kCommandRequestSize + 4096, 0);
    for (int i = 0; i < 60; ++i) {
        const int fd = connectRaw();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, header.data(), header.size(), 0), ssize_t(header.size()));
        ASSERT_EQ(::send(fd, some.data(), some.size(), 0), ssize_t(some.size()));
        clients.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(answers());
    // 60 x 16 MiB would be close to 1 GB; what arrived is a few hundred kB.
    EXPECT_LT(residentKb() - before, 200 * 1024) << "kB";
    for (int fd : clients) ::close(fd);
}

TEST_F(ServerLimits, ClientsAboveTheCapAreTurnedAwayAndIdleOnesDropped) {
    start({4, 800});
    std::vector<int> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(connectRaw());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int fifth = connectRaw();
    EXPECT_TRUE(closedWithin(fifth, 2000)) << "a fifth client was served";
    ::close(fifth);
    // The silent four are dropped after the idle time, and room is made for others.
    for (int fd : clients) {
        EXPECT_TRUE(closedWithin(fd, 3000));
        ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // reaped at the next poll round
    EXPECT_TRUE(answers());
    // A client of the engine whose idle connection was dropped just connects again.
    Client c(socket.string());
    std::vector<DeviceEntry> list;
    ASSERT_EQ(c.listDevices(list, 3000), Client::Result::Ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(c.listDevices(list, 3000), Client::Result::Ok) << c.lastError();
}

TEST_F(ServerLimits, RunningOutOfDescriptorsNeitherSpinsNorStops) {
    start({});
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    // Use up every descriptor but a few, then lower the limit to what is open.
    std::vector<int> hogs;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) hogs.push_back(fd);
    rusage a{}, b{};
    ::getrusage(RUSAGE_SELF, &a);
    const auto t0 = std::chrono::steady_clock::now();
    // Clients come while the service has no descriptor to take them with: refused, not spun on.
    std::vector<int> waiting;
    for (int i = 0; i < 3; ++i) {
        ::close(hogs.back());
        hogs.pop_back();
        waiting.push_back(connectRaw());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::getrusage(RUSAGE_SELF, &b);
    const auto cpu = [](const rusage& r) { return r.ru_utime.tv_sec * 1000.0 + r.ru_utime.tv_usec / 1000.0 + r.ru_stime.tv_sec * 1000.0 + r.ru_stime.tv_usec / 1000.0; };
    const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    for (int fd : hogs) ::close(fd);
    for (int fd : waiting)
        if (fd >= 0) ::close(fd);
    EXPECT_LT(cpu(b) - cpu(a), wallMs * 0.5) << "the service spun on the listening socket";
    EXPECT_TRUE(answers());
}

}  // namespace
