// `vardo drives` against the drive service: an emulated bus of two adapters with five optical
// devices of different classes (one outside the table) and a tape drive, reached through the
// service's socket (transport 2) and, with the shim preloaded, through /dev/sr* (86) and
// /dev/sg* (3).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "commands/executor.h"
#include "daemon_fixture.h"
#include "frame/engine.h"
#include "qo_api.h"
#include "qohelper_protocol.h"

namespace {

namespace fs = std::filesystem;

const char* kBus = R"([adapter 0]
bus = atapi
[adapter 1]
bus = scsi
[device 0 0]
vendor = HP
product = CD-Writer+ 9100c
revision = 1.0a
reads = cd
writes = cd
[device 0 1]
vendor = PIONEER
product = DVD-RW  DVR-103
revision = 1.10
reads = cd,dvd
writes = cd,dvd
[device 0 3]
vendor = ACME
product = DVD-ROM X1
revision = 2 0
reads = cd,dvd
writes = none
[device 1 2]
vendor = TEAC
product = CD-R55S
revision = 1.0E
reads = cd
writes = cd
[device 1 4]
vendor = MATSHITA
product = DVD-RAM LF-D310
revision = A104
reads = cd,dvd
writes = cd,dvd
[device 1 5]
type = tape
vendor = QUANTUM
product = DLT8000
revision = 0232
)";

struct Row {
    std::string index, kind, cls, address, bus, name;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.index << " | " << r.kind << " | " << r.cls << " | " << r.address << " | " << r.bus << " | " << r.name;
}

class DriveServiceTest : public ::testing::Test {
protected:
    fs::path bin, dir, socket;
    pid_t service = -1;

    void SetUp() override {
        const char* b = std::getenv("VARDO_BIN_DIR");
        bin = b ? b : VARDO_BIN_DIR;
        for (const char* f : {"QoHelper", "vardo", "libQoSgShim.so", "libQo.so"})
            ASSERT_TRUE(fs::exists(bin / f)) << (bin / f) << " is not built";
        char tmpl[] = "/tmp/qo_service_XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        dir = tmpl;
        socket = dir / "helper.sock";
        std::ofstream(dir / "bus.ini") << kBus;

        const auto started = qohelper::test::startService(bin / "QoHelper", dir / "bus.ini", socket);
        service = started.pid;
        ASSERT_TRUE(started.up) << "the drive service did not start";
    }

    void TearDown() override {
        qohelper::test::stopService(service);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Runs `vardo drives` with the given environment and arguments; the rows it prints.
    std::vector<Row> drives(const std::string& env, const std::string& args, std::string* header = nullptr) {
        // The audio library's codec dependencies keep start-up allocations in statics that
        // vanish when Qo_End unloads it, which a sanitizer build of vardo reports as leaks at
        // exit; the engine's own leaks are checked in-process by the engine's tests.
        std::string errors = (dir / "vardo.err").string();
        std::string cmd = "env QO_HELPER_SOCKET='" + socket.string() + "' ASAN_OPTIONS=detect_leaks=0 " + env + " '" +
                          (bin / "vardo").string() + "' drives " + args + " 2>'" + errors + "'";
        FILE* p = ::popen(cmd.c_str(), "r");
        EXPECT_TRUE(p);
        if (!p) return {};
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        std::stringstream err;
        err << std::ifstream(errors).rdbuf();
        EXPECT_EQ(::pclose(p), 0) << out << err.str();
        std::istringstream in(out);
        std::string line;
        std::getline(in, line);
        if (header) *header = line;
        std::getline(in, line);  // column titles
        std::vector<Row> rows;
        while (std::getline(in, line) && !line.empty()) {  // the drive manager's view follows a blank line
            // drive number, kind code and word, class, address, bus, then the name to the end
            std::istringstream f(line);
            Row r;
            std::string kindWord;
            f >> r.index >> r.kind >> kindWord >> r.cls >> r.address >> r.bus;
            r.kind += " " + kindWord;
            std::getline(f >> std::ws, r.name);
            rows.push_back(r);
        }
        return rows;
    }

    std::string shimEnv() const {
        // The shim comes first in the preload list; a sanitizer build must be told that is fine.
        return "LD_PRELOAD='" + (bin / "libQoSgShim.so").string() +
               "' ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0";
    }
};

TEST_F(DriveServiceTest, ListsTheBusInOrderWithNamesKindsAndClasses) {
    std::string header;
    auto rows = drives("", "--transport 2", &header);
    EXPECT_EQ(header, "transport 2, 8 entries");
    std::vector<Row> expected = {
        // The drive number every command takes; adapters and the tape drive have none.
        {"-", "14 adapter", "0", "0:0", "ATAPI", ""},
        {"0", "6 CD-RW", "1050", "0:0", "ATAPI", "HP CD-Writer+ 9100c 1.0a"},
        {"1", "6 CD-RW", "1302", "0:1", "ATAPI", "PIONEER DVD-RW DVR-103 1.10"},
        {"2", "7 DVD-ROM", "0", "0:3", "ATAPI", "ACME DVD-ROM X1 2_0_"},
        {"-", "14 adapter", "0", "1:0", "SCSI", ""},
        {"3", "5 CD-R", "2300", "1:2", "SCSI", "TEAC CD-R55S 1.0E"},
        // The program has no drive class for the DVD-RAM drive's abilities, so it has no number.
        {"-", "8 DVD-R", "1303", "1:4", "ATAPI", "MATSHITA DVD-RAM LF-D310 A104"},
        {"-", "87 tape", "3100", "1:5", "SCSI", "QUANTUM DLT8000 0232"},
    };
    ASSERT_EQ(rows.size(), 8u) << header;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << "row " << i << ": " << rows[i].name;
}

TEST_F(DriveServiceTest, ShimTransportsGiveTheSameOpticalDevices) {
    auto viaService = drives("", "--transport 2");
    // The shim shows optical devices only, so the tape drive is not among them.
    std::vector<Row> optical;
    for (const Row& r : viaService)
        if (r.kind != "87 tape") optical.push_back(r);
    for (const char* transport : {"86", "3"}) {
        std::string header;
        auto rows = drives(shimEnv(), std::string("--transport ") + transport, &header);
        EXPECT_EQ(header, std::string("transport ") + transport + ", 7 entries");
        ASSERT_EQ(rows.size(), optical.size()) << transport;
        for (size_t i = 0; i < rows.size(); ++i) {
            Row a = rows[i], b = optical[i];
            // Linux reports a host's bus through sysfs, which the shim does not emulate; the
            // table rows set the bus of every device but the unknown one and the adapters.
            if (b.name.empty() || b.name.rfind("ACME", 0) == 0) a.bus = b.bus;
            EXPECT_EQ(a, b) << "transport " << transport << " row " << i;
        }
    }
}

// The engine itself on the service: claims, a check condition and a command that hangs.
class EngineOnServiceTest : public DriveServiceTest {
protected:
    void TearDown() override {
        std::vector<int32_t> ids;
        qo::Engine::instance().contexts().forEach([&](int32_t id, const qo::OperationContext&) { ids.push_back(id); });
        for (int32_t id : ids) Qo_FreeContext(id);
        Qo_End();
        DriveServiceTest::TearDown();
    }
    // Brings the engine up on the service with a short grace time, so a hang ends quickly.
    void bringUp(uint32_t graceMs) {
        auto t = qo::openHelperTransport(socket.string(), graceMs);
        ASSERT_TRUE(t);
        ASSERT_EQ(qo::Engine::instance().initWith(t), 2);
        ASSERT_EQ(Qo_ScanDrives(), 8);
    }
    int run(const std::string& args) {
        std::string cmd = "'" + (bin / "QoHelper").string() + "' " + args + " --socket '" + socket.string() + "' >/dev/null 2>&1";
        return std::system(cmd.c_str());
    }
};

TEST_F(EngineOnServiceTest, InitFindsTheServiceThroughTheEnvironment) {
    ::setenv("QO_HELPER_SOCKET", socket.c_str(), 1);
    EXPECT_EQ(Qo_Init(2), 2);
    EXPECT_EQ(Qo_ScanDrives(), 8);
    EXPECT_EQ(Qo_End(), 1);
    ::setenv("QO_HELPER_SOCKET", (dir / "nothing.sock").c_str(), 1);
    EXPECT_EQ(Qo_Init(2), -1) << "no service there";
    ::unsetenv("QO_HELPER_SOCKET");
}

TEST_F(EngineOnServiceTest, ClaimHoldsTheDeviceAgainstOthersUntilReleased) {
    bringUp(20000);
    qohelper::Client other(socket.string());
    qohelper::ClaimBlock hp{0, 0, 0};
    EXPECT_EQ(Qo_ClaimDrive(1, 1), 1);
    EXPECT_EQ(Qo_ClaimDrive(1, 1), 1);
    EXPECT_EQ(other.claim(hp, true, 2000), qohelper::Client::Result::TransportError);
    EXPECT_EQ(other.lastStatus(), qohelper::FrameStatus::Busy);
    EXPECT_EQ(Qo_ClaimDrive(1, 0), 1);
    EXPECT_EQ(Qo_ClaimDrive(1, 0), 1);
    EXPECT_EQ(other.claim(hp, true, 2000), qohelper::Client::Result::Ok);
    EXPECT_EQ(Qo_ClaimDrive(1, 1), -8) << "now another program holds it";
    EXPECT_EQ(Qo_ClaimDrive(0, 1), -3) << "an adapter cannot be claimed";
}

TEST_F(EngineOnServiceTest, CheckConditionAndHangThroughTheService) {
    bringUp(300);
    int32_t ctx = Qo_NewContext();
    uint8_t tur[6] = {0x00, 0, 0, 0, 0, 0};
    EXPECT_EQ(Qo_ExecuteCommand(ctx, 1, 6, tur, 0, nullptr, 0, 10000), -10) << "no disc in the drive";
    uint8_t last[12], sense[14];
    ASSERT_EQ(Qo_GetDriveError(ctx, 1, last, sense), 1);
    EXPECT_EQ(last[0], 0x00);
    EXPECT_EQ(sense[2] & 0x0F, 2);
    EXPECT_EQ(sense[12], 0x3A);

    ASSERT_EQ(run("fault 0:1 hang=0x12"), 0);
    uint8_t inq[6] = {0x12, 0, 0, 0, 36, 0};
    uint8_t data[36];
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Qo_ExecuteCommand(ctx, 2, 6, inq, 36, data, 1, 200), -9);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // Time-out plus grace; the socket counts its own time-out on a coarser clock than ours,
    // so the wait may end a millisecond short of 500 on this one.
    EXPECT_GE(waited, 495);
    EXPECT_LT(waited, 5000);
    ASSERT_EQ(Qo_GetDriveError(ctx, 2, last, sense), 1);
    EXPECT_EQ(last[0], 0x12);
    EXPECT_EQ(Qo_ExecuteCommand(ctx, 1, 6, inq, 36, data, 1, 2000), 1) << "other drives still answer";
}

}  // namespace
