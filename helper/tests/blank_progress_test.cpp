// BLANK on a paced drive takes time in proportion to the disc, and an immediate BLANK leaves
// the unit not ready (04/07) with its progress in the sense-key specific bytes, as real
// recorders report it, until the blank is done.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fixtures.h"
#include "medium.h"
#include "qohelper.h"
#include "service_commands.h"

using namespace qohelper;
using namespace qohelper::test;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint8_t kPaced = 0, kUnpaced = 1;

class BlankProgress : public ::testing::Test {
protected:
    void SetUp() override {
        // A CD-RW of 360000 blocks at 4x: a full blank takes 1200 s of drive time, 1.5 s at this
        // scale, whatever a pressed image filled of it.
        for (const char* name : {"paced.qodisc", "unpaced.qodisc"}) {
            Medium m = Medium::blank(MediumKind::CdRw, dir / name);
            m.layout().capacity = 9000;
            std::string why;
            ASSERT_TRUE(m.save(&why)) << why;
        }
        const std::string writer = "vendor = PLEXTOR\nproduct = CD-R   PX-W4824A\nrevision = 1.04\nreads = cd\nwrites = cd\n"
                                   "spin-up = 0\nspeed = 4\n";
        std::string why;
        service = Service::fromBusText("[adapter 0]\nbus = atapi\n"
                                       "[device 0 0]\n" + writer + "medium = paced.qodisc\ntime-scale = 0.00125\n"
                                       "[device 0 1]\n" + writer + "medium = unpaced.qodisc\ntime-scale = 0\n",
                                       dir.path(), &why);
        ASSERT_TRUE(service) << why;
        for (uint8_t t : {kPaced, kUnpaced}) cmd(t, {0x00, 0, 0, 0, 0, 0});  // the new disc's attention
    }
    Reply cmd(uint8_t t, std::vector<uint8_t> cdb, uint32_t alloc = 0) { return send(*service, 0, t, std::move(cdb), alloc); }
    Reply blank(uint8_t t, bool full, bool immediate) {
        return cmd(t, {0xA1, uint8_t((immediate ? 0x10 : 0) | (full ? 0 : 1)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    // The progress in percent from REQUEST SENSE (the 14 bytes of autosense stop short of
    // the sense-key specific field), -1 when the field is not valid.
    int progressNow(uint8_t t) {
        Reply s = cmd(t, {0x03, 0, 0, 0, 18, 0}, 18);
        EXPECT_EQ(s.data.size(), 18u);
        if (s.data.size() < 18 || !(s.data[15] & 0x80)) return -1;
        EXPECT_EQ(s.data[2] & 0x0F, 2);
        EXPECT_EQ(s.data[12], 0x04);
        EXPECT_EQ(s.data[13], 0x07);
        return (s.data[16] << 8 | s.data[17]) * 100 / 65536;
    }

    TempDir dir;
    std::unique_ptr<Service> service;
};

}  // namespace

TEST_F(BlankProgress, ImmediateFullBlankReportsRisingProgressUntilReady) {
    const auto started = Clock::now();
    ASSERT_EQ(blank(kPaced, true, true).sense(), "");
    std::vector<int> seen;
    Reply r;
    while ((r = cmd(kPaced, {0x00, 0, 0, 0, 0, 0})).sense() == "2/04/07" && Clock::now() - started < std::chrono::seconds(10)) {
        seen.push_back(progressNow(kPaced));
        // READ DISC INFORMATION, which hosts poll, says the same.
        EXPECT_EQ(cmd(kPaced, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34).sense(), "2/04/07");
        EXPECT_GE(progressNow(kPaced), seen.back());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(r.sense(), "") << "ready once the blank is done";
    EXPECT_GE(took, 1.4);
    EXPECT_LT(took, 5.0);
    ASSERT_GE(seen.size(), 5u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.front(), 0);
    EXPECT_LT(seen.front(), 20);
    EXPECT_GT(seen.back(), 70);
    EXPECT_LT(seen.back(), 100);
}

TEST_F(BlankProgress, QuickBlankIsShorterAndUnpacedDrivesAnswerAtOnce) {
    // Without the immediate bit the command itself takes the time (a twenty-fourth of 1.5 s).
    auto started = Clock::now();
    ASSERT_EQ(blank(kPaced, false, false).sense(), "");
    const double quick = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_GE(quick, 0.05);
    EXPECT_LT(quick, 1.0);
    EXPECT_EQ(cmd(kPaced, {0x00, 0, 0, 0, 0, 0}).sense(), "");

    started = Clock::now();
    ASSERT_EQ(blank(kUnpaced, true, true).sense(), "");
    EXPECT_EQ(cmd(kUnpaced, {0x00, 0, 0, 0, 0, 0}).sense(), "");
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 0.5);
}

TEST_F(BlankProgress, EjectEndsTheBlankingState) {
    ASSERT_EQ(blank(kPaced, true, true).sense(), "");
    EXPECT_EQ(cmd(kPaced, {0x00, 0, 0, 0, 0, 0}).sense(), "2/04/07");
    ASSERT_TRUE(control(*service, 0, kPaced, ControlAction::Eject));
    ASSERT_TRUE(control(*service, 0, kPaced, ControlAction::Load, (dir / "paced.qodisc").string()));
    cmd(kPaced, {0x00, 0, 0, 0, 0, 0});  // attention of the disc going in
    EXPECT_EQ(cmd(kPaced, {0x00, 0, 0, 0, 0, 0}).sense(), "") << "a disc put back in is not still blanking";
}
