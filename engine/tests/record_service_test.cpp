// The recording engine against the drive service: several emulated recorders write one image
// at once, and each disc, exported, equals the source.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "frame/engine.h"
#include "qo_api.h"
#include "recorder_bus.h"

namespace fs = std::filesystem;
using qo::test::shell;
using qo::test::slurp;

namespace {

// Three CD recorders of different rows of the drive table, twice, each with a blank CD-R.
class RecordOnService : public ::testing::Test {
protected:
    // Six recorders, two of each table row, because i % 3 cycles through the three rows.
    static constexpr int kDiscs = 6;
    void SetUp() override {
        if (shell("command -v genisoimage") != 0) GTEST_SKIP() << "genisoimage is not installed";
        const qo::test::BusDevice rows[] = {{"PLEXTOR", "CD-R   PX-W4220T"}, {"HP", "CD-Writer+ 9100c"}, {"Aopen", "CRW1232"}};
        std::vector<qo::test::BusDevice> devices;
        for (int i = 0; i < kDiscs; ++i) devices.push_back(rows[i % 3]);
        // An empty string from start means the bus came up.
        ASSERT_EQ(bus.start(devices), "");
        dir = bus.dir();
        recorders = bus.recorders;
        // A 900 KiB file makes the image span many sectors.
        std::ofstream(dir / "big.txt") << std::string(900 * 1024, 'v');
        ASSERT_EQ(shell("cd '" + dir.string() + "' && genisoimage -quiet -o src.iso big.txt"), 0);
    }
    int helper(const std::string& args) { return bus.helper(args); }
    // Writes src.iso to three recorders from `first` and waits for the operation's end.
    int32_t writeThree(int first, int32_t flags, int32_t ctx) {
        const int32_t drives[] = {recorders[size_t(first)], recorders[size_t(first + 1)], recorders[size_t(first + 2)]};
        const std::string src = (dir / "src.iso").string();
        // The call must answer 78; the operation's result is what waitForEnd returns afterwards.
        EXPECT_EQ(Qo_WriteImageFile(ctx, 3, drives, 0, flags, 0, src.c_str()), 78);
        return bus.waitForEnd(ctx);
    }
    std::string exported(int disc) { return bus.exportIso(size_t(disc)); }

    qo::test::RecorderBus bus;
    fs::path dir;
    std::vector<int32_t> recorders;
};

}  // namespace

TEST_F(RecordOnService, ThreeRecordersWriteOneImageTrackAtOnceAndDiscAtOnce) {
    const std::string source = slurp(dir / "src.iso");
    // Discs 0 to 2 are written with flags 0x10 | 0x8, and discs 3 to 5 with 0x20.
    for (auto [first, flags] : {std::pair{0, 0x10 | 0x8}, std::pair{3, 0x20}}) {
        SCOPED_TRACE(flags);
        const int32_t ctx = Qo_NewContext();
        ASSERT_GT(ctx, 0);
        EXPECT_EQ(writeThree(first, flags, ctx), 1);
        auto c = qo::Engine::instance().contexts().get(ctx);
        for (int d = first; d < first + 3; ++d) {
            const auto err = c->error(recorders[size_t(d)]);
            // On failure, the message prints the last command byte and sense bytes 2, 12 and 13 of
            // that drive.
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
    // Flipping byte 5 of sector 20 makes the image differ from sector 20 on.
    changed[20 * 2048 + 5] ^= 0x55;
    std::ofstream(dir / "src.iso", std::ios::binary | std::ios::trunc) << changed;
    const int32_t bad = Qo_NewContext();
    EXPECT_EQ(writeThree(0, 0x80 | 0x10, bad), 1);
    auto b = qo::Engine::instance().contexts().get(bad);
    for (int d = 0; d < 3; ++d) {
        const int32_t drive = recorders[size_t(d)];
        EXPECT_EQ(b->driveStatus[size_t(drive)], -18) << "verify of disc " << d;
        const auto sense = b->error(drive).sense;
        // Sense bytes 0 to 3, read big-endian, must give the first differing sector, 20.
        EXPECT_EQ(sense[0] << 24 | sense[1] << 16 | sense[2] << 8 | sense[3], 20) << "disc " << d;
    }
}

TEST_F(RecordOnService, AWriteErrorFailsOneRecorderAndATestPassLeavesDiscsBlank) {
    const std::string source = slurp(dir / "src.iso");
    // The fault is set so that only recorders[1] fails, as the checks below expect.
    ASSERT_EQ(helper("fault 0:1 medium-error=100 --socket '" + bus.socket() + "'"), 0);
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
        std::string info;
        bus.helper("disc info '" + bus.disc(size_t(d)).string() + "'", &info);
        return info;
    };
    // Disc 0, written earlier, must not read as blank, so the blank checks that follow can tell a
    // written disc from an untouched one.
    EXPECT_EQ(infoOf(0).find("blank"), std::string::npos) << "a written disc: " << infoOf(0);
    for (int d = 3; d < 6; ++d) {
        EXPECT_EQ(t->driveStatus[size_t(recorders[size_t(d)])], 1) << "disc " << d;
        // The test pass reports full progress, equal to totalSectors, while its discs stay blank.
        EXPECT_EQ(t->progress[size_t(recorders[size_t(d)])], t->totalSectors.load()) << "disc " << d;
        EXPECT_NE(infoOf(d).find("blank"), std::string::npos) << infoOf(d);
    }
}

// Ninety-six recorders, more than one block of the service's device list holds: the engine
// lists every one, and every recorder the per-drive slots reach (the adapter takes the first
// slot) writes one image, each disc's checksum that of the image.
TEST(RecordOnManyRecorders, AllNinetySixAreListedAndThoseTheSlotsReachWriteOneImage) {
    std::vector<qo::test::BusDevice> devices(96, qo::test::BusDevice{"MATSHITA", "UJDA310", "cdr", true});
    qo::test::RecorderBus bus;
    ASSERT_EQ(bus.start(devices), "");
    // 97 entries: the 96 devices plus one more.
    EXPECT_EQ(qo::Engine::instance().drives()->size(), 97u);
    std::string image(300 * 2048, '\0');
    // Each sector gets its own byte pattern, because the sector number (i / 2048) is multiplied by
    // 31 and added to the offset.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i / 2048) * 31 + i);
    uint64_t sum = 0xcbf29ce484222325ull;
    // FNV-1a 64-bit hash over the image, printed below as 16 hex digits to match each disc's .sum
    // file.
    for (char b : image) sum = (sum ^ uint8_t(b)) * 0x100000001b3ull;
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016llx", static_cast<unsigned long long>(sum));
    const fs::path source = bus.dir() / "src.iso";
    std::ofstream(source, std::ios::binary) << image;

    std::vector<int32_t> drives;
    for (int32_t r : bus.recorders)
        if (r < 96) drives.push_back(r);
    // Only 95 of the recorders have numbers below 96, which is where the per-drive slots reach.
    ASSERT_EQ(drives.size(), 95u);
    const int32_t ctx = Qo_NewContext();
    ASSERT_EQ(Qo_WriteImageFile(ctx, int32_t(drives.size()), drives.data(), 0, 0x20, 16, source.c_str()), 78);
    EXPECT_EQ(bus.waitForEnd(ctx), 1);
    auto c = qo::Engine::instance().contexts().get(ctx);
    for (size_t i = 0; i < drives.size(); ++i) {
        EXPECT_EQ(c->driveStatus[size_t(drives[i])], 1) << "recorder " << i;
        EXPECT_EQ(slurp(bus.disc(i).string() + ".sum"), expected) << "recorder " << i;
    }
}
