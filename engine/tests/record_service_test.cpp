// The recording engine against the drive service: several emulated recorders write one image
// at once, and each disc, exported, equals the source.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "frame/engine.h"
#include "qo_api.h"
#include "transport/transport.h"

namespace fs = std::filesystem;

namespace {

fs::path binDir() {
    const char* env = std::getenv("VARDO_BIN_DIR");
    return env ? fs::path(env) : fs::path(VARDO_BIN_DIR);
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Three CD recorders of different rows of the drive table on one adapter, a blank CD-R in
// each of the devices listed.
class RecordOnService : public ::testing::Test {
protected:
    static constexpr int kDiscs = 6;
    void SetUp() override {
        if (shell("command -v genisoimage") != 0) GTEST_SKIP() << "genisoimage is not installed";
        char tmpl[] = "/tmp/qo_record_XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        dir = tmpl;
        const char* rows[][3] = {{"PLEXTOR", "CD-R   PX-W4220T", "1.04"},
                                 {"HP", "CD-Writer+ 9100c", "1.0a"},
                                 {"Aopen", "CRW1232", "1.00"}};
        std::string bus = "[adapter 0]\nbus = atapi\n";
        for (int i = 0; i < kDiscs; ++i) {
            const std::string disc = (dir / ("disc" + std::to_string(i) + ".qodisc")).string();
            ASSERT_EQ(helper("disc new cdr -o '" + disc + "'"), 0);
            const auto& r = rows[i % 3];
            bus += "[device 0 " + std::to_string(i) + "]\nvendor = " + r[0] + "\nproduct = " + r[1] + "\nrevision = " +
                   r[2] + "\nreads = cd\nwrites = cd\ntime-scale = 0\nmedium = " + disc + "\n";
        }
        std::ofstream(dir / "bus.ini") << bus;
        std::ofstream(dir / "big.txt") << std::string(900 * 1024, 'v');
        ASSERT_EQ(shell("cd '" + dir.string() + "' && genisoimage -quiet -o src.iso big.txt"), 0);
        fs::create_directory(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
        socket = (dir / "run" / "h.sock").string();
        pid = fork();
        if (pid == 0) {
            std::string exe = (binDir() / "QoHelper").string(), b = (dir / "bus.ini").string();
            execl(exe.c_str(), exe.c_str(), "serve", "--bus", b.c_str(), "--socket", socket.c_str(), nullptr);
            _exit(127);
        }
        for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(fs::exists(socket)) << "the drive service did not start";
        auto t = qo::openHelperTransport(socket, 2000);
        ASSERT_TRUE(t);
        const int32_t up = qo::Engine::instance().initWith(t);
        ASSERT_EQ(up, 2);
        ASSERT_GT(Qo_ScanDrives(), 0);
        auto list = qo::Engine::instance().drives();
        for (size_t i = 0; i < list->size(); ++i)
            if (!(*list)[i].isAdapter) recorders.push_back(static_cast<int32_t>(i));
        ASSERT_EQ(recorders.size(), size_t(kDiscs));
    }
    void TearDown() override {
        std::vector<int32_t> ids;
        qo::Engine::instance().contexts().forEach([&](int32_t id, const qo::OperationContext&) { ids.push_back(id); });
        for (int32_t id : ids) {
            // The poller's read of the final status releases the finished operation's thread.
            Qo_GetStatus(id, 0, nullptr, nullptr);
            qo::Engine::instance().contexts().remove(id);
        }
        Qo_End();
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    int helper(const std::string& args) {
        return shell("QO_HELPER_SOCKET='" + socket + "' '" + (binDir() / "QoHelper").string() + "' " + args);
    }
    // Writes src.iso to three recorders from `first` and waits for the operation's end.
    int32_t writeThree(int first, int32_t flags, int32_t ctx) {
        const int32_t drives[] = {recorders[size_t(first)], recorders[size_t(first + 1)], recorders[size_t(first + 2)]};
        const std::string src = (dir / "src.iso").string();
        EXPECT_EQ(Qo_WriteImageFile(ctx, 3, drives, 0, flags, 0, src.c_str()), 78);
        auto c = qo::Engine::instance().contexts().get(ctx);
        for (int i = 0; i < 6000 && c->status == 80; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return c->status;
    }
    std::string exported(int disc) {
        const fs::path out = dir / ("out" + std::to_string(disc) + ".iso");
        const int r = helper("disc export '" + (dir / ("disc" + std::to_string(disc) + ".qodisc")).string() + "' --iso '" +
                             out.string() + "'");
        return r == 0 ? slurp(out) : std::string();
    }

    fs::path dir;
    std::string socket;
    pid_t pid = -1;
    std::vector<int32_t> recorders;
};

}  // namespace

TEST_F(RecordOnService, ThreeRecordersWriteOneImageTrackAtOnceAndDiscAtOnce) {
    const std::string source = slurp(dir / "src.iso");
    for (auto [first, flags] : {std::pair{0, 0x10 | 0x8}, std::pair{3, 0x20}}) {
        SCOPED_TRACE(flags);
        const int32_t ctx = Qo_NewContext();
        ASSERT_GT(ctx, 0);
        EXPECT_EQ(writeThree(first, flags, ctx), 1);
        auto c = qo::Engine::instance().contexts().get(ctx);
        for (int d = first; d < first + 3; ++d) {
            const auto err = c->error(recorders[size_t(d)]);
            EXPECT_EQ(c->driveStatus[size_t(recorders[size_t(d)])], 1)
                << "disc " << d << " command " << std::hex << int(err.lastCommand[0]) << " sense " << int(err.sense[2])
                << "/" << int(err.sense[12]) << "/" << int(err.sense[13]);
            EXPECT_TRUE(exported(d) == source) << "disc " << d;
        }
    }
    // A verify pass reads every disc back and finds it equal to the source.
    const int32_t check = Qo_NewContext();
    EXPECT_EQ(writeThree(0, 0x80 | 0x10, check), 1);
    auto v = qo::Engine::instance().contexts().get(check);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(v->driveStatus[size_t(recorders[size_t(d)])], 1) << "verify of disc " << d;

    // Against a source that differs from sector 20 on, every drive fails with -18 and the address.
    std::string changed = source;
    changed[20 * 2048 + 5] ^= 0x55;
    std::ofstream(dir / "src.iso", std::ios::binary | std::ios::trunc) << changed;
    const int32_t bad = Qo_NewContext();
    EXPECT_EQ(writeThree(0, 0x80 | 0x10, bad), 1);
    auto b = qo::Engine::instance().contexts().get(bad);
    for (int d = 0; d < 3; ++d) {
        const int32_t drive = recorders[size_t(d)];
        EXPECT_EQ(b->driveStatus[size_t(drive)], -18) << "verify of disc " << d;
        const auto sense = b->error(drive).sense;
        EXPECT_EQ(sense[0] << 24 | sense[1] << 16 | sense[2] << 8 | sense[3], 20) << "disc " << d;
    }
}

TEST_F(RecordOnService, AWriteErrorFailsOneRecorderAndATestPassLeavesDiscsBlank) {
    const std::string source = slurp(dir / "src.iso");
    ASSERT_EQ(helper("fault 0:1 medium-error=100 --socket '" + socket + "'"), 0);
    const int32_t ctx = Qo_NewContext();
    EXPECT_EQ(writeThree(0, 0x10 | 0x8, ctx), 1) << "the operation ends well although one recorder failed";
    auto c = qo::Engine::instance().contexts().get(ctx);
    EXPECT_LT(c->driveStatus[size_t(recorders[1])], 0);
    for (int d : {0, 2}) {
        EXPECT_EQ(c->driveStatus[size_t(recorders[size_t(d)])], 1) << "disc " << d;
        EXPECT_TRUE(exported(d) == source) << "disc " << d;
    }

    const int32_t test = Qo_NewContext();
    EXPECT_EQ(writeThree(3, 0x20 | 0x1, test), 1);
    auto t = qo::Engine::instance().contexts().get(test);
    auto infoOf = [&](int d) {
        const std::string info = (dir / "info.txt").string();
        std::system(("QO_HELPER_SOCKET='" + socket + "' '" + (binDir() / "QoHelper").string() + "' disc info '" +
                     (dir / ("disc" + std::to_string(d) + ".qodisc")).string() + "' > '" + info + "'").c_str());
        return slurp(info);
    };
    EXPECT_EQ(infoOf(0).find("blank"), std::string::npos) << "a written disc: " << infoOf(0);
    for (int d = 3; d < 6; ++d) {
        EXPECT_EQ(t->driveStatus[size_t(recorders[size_t(d)])], 1) << "disc " << d;
        EXPECT_EQ(t->progress[size_t(recorders[size_t(d)])], t->totalSectors.load()) << "disc " << d;
        EXPECT_NE(infoOf(d).find("blank"), std::string::npos) << infoOf(d);
    }
}
