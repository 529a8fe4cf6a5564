// Write errors as recorders report them, and what the disc says afterwards: a failed or
// starved write never leaves a disc that claims to be complete.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <vardo/base/le_record.h>

#include "cd_math.h"
#include "fixtures.h"
#include "medium.h"
#include "qohelper.h"
#include "service_commands.h"

using namespace qohelper;
using namespace qohelper::test;

namespace {

Reply send(Service& s, uint8_t t, std::vector<uint8_t> cdb, uint32_t alloc = 0, std::vector<uint8_t> out = {}) {
    return qohelper::test::send(s, 0, t, std::move(cdb), alloc, std::move(out));
}

std::vector<uint8_t> write10(int32_t lba, uint16_t count) {
    const auto a = static_cast<uint32_t>(lba);
    return {0x2A, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, uint8_t(count >> 8), uint8_t(count), 0};
}

// Track-at-once, Mode 1 blocks of 2048 bytes; `bufe` turns underrun protection on.
std::vector<uint8_t> page5(bool bufe, bool multisession = false) {
    std::vector<uint8_t> p(8 + 52, 0);
    p[8] = 0x05;
    p[9] = 0x32;
    p[10] = static_cast<uint8_t>(0x01 | (bufe ? 0x40 : 0));
    p[11] = static_cast<uint8_t>(0x04 | (multisession ? 0xC0 : 0));
    p[12] = 0x08;
    return p;
}

class WriteErrors : public ::testing::Test {
protected:
    void SetUp() override {
        // A short blank CD-R, so that its end is in reach of a test.
        for (const char* name : {"a.qodisc", "b.qodisc"}) {
            Medium m = Medium::blank(MediumKind::CdR, dir / name);
            m.layout().capacity = 64;
            std::string why;
            ASSERT_TRUE(m.save(&why)) << why;
        }
        std::string why;
        service = Service::fromBusText(
            "[adapter 0]\nbus = atapi\n"
            "[device 0 0]\nvendor = PLEXTOR\nproduct = CD-R   PX-W4220T\nrevision = 1.04\nreads = cd\nwrites = cd\nmedium = a.qodisc\nspin-up = 0\n"
            "[device 0 1]\nvendor = PLEXTOR\nproduct = CD-R   PX-W4220T\nrevision = 1.04\nreads = cd\nwrites = cd\nmedium = b.qodisc\nspin-up = 0\n"
            "time-scale = 0.05\n",
            dir.path(), &why);
        ASSERT_TRUE(service) << why;
        for (uint8_t t : {0, 1}) send(*service, t, {0x00, 0, 0, 0, 0, 0});  // the new disc's attention
    }
    Reply select(uint8_t t, bool bufe, bool multi = false) {
        auto p = page5(bufe, multi);
        return send(*service, t, {0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(p.size()), 0}, 0, p);
    }
    Reply write(uint8_t t, int32_t lba, uint16_t count) {
        return send(*service, t, write10(lba, count), 0, std::vector<uint8_t>(size_t(count) * 2048, 0x5A));
    }
    // Disc status of READ DISC INFORMATION: 0 blank, 1 appendable, 2 complete.
    int discStatus(uint8_t t) {
        Reply r = send(*service, t, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34);
        return r.data.size() > 2 ? r.data[2] & 0x03 : -1;
    }
    Reply closeSession(uint8_t t) { return send(*service, t, {0x5B, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}); }
    bool fault(uint8_t t, const std::string& f) { return control(*service, 0, t, ControlAction::Fault, f); }

    TempDir dir;
    std::unique_ptr<Service> service;
};

}  // namespace

TEST_F(WriteErrors, AddressesOutsideTheNextWritableOneAreRefused) {
    ASSERT_EQ(select(0, false).sense(), "");
    EXPECT_EQ(write(0, 10, 4).sense(), "5/21/02");  // not the next writable address of a blank disc
    ASSERT_EQ(write(0, 0, 32).sense(), "");
    EXPECT_EQ(write(0, 40, 4).sense(), "5/21/02");  // a hole after what was written
    EXPECT_EQ(write(0, 32, 40).sense(), "5/21/00");  // past the end of the disc
    EXPECT_EQ(discStatus(0), 0) << "an open session shows nothing complete";
    ASSERT_EQ(closeSession(0).sense(), "");
    EXPECT_EQ(discStatus(0), 2);
    EXPECT_EQ(write(0, 11432, 1).sense(), "5/21/02");  // a closed disc takes nothing more
}

TEST_F(WriteErrors, InjectedMediumErrorAndUnderrunLoseTheSessionNotTheDisc) {
    ASSERT_EQ(select(0, false).sense(), "");
    ASSERT_TRUE(fault(0, "medium-error=5"));
    Reply r = write(0, 0, 8);
    EXPECT_EQ(r.sense(), "3/0C/00");
    EXPECT_EQ(r.info, 5);
    EXPECT_EQ(closeSession(0).sense(), "5/2C/00");
    EXPECT_EQ(discStatus(0), 0);

    ASSERT_TRUE(fault(0, "clear"));
    ASSERT_TRUE(fault(0, "underrun"));
    EXPECT_EQ(write(0, 0, 8).sense(), "3/0C/09");
    EXPECT_EQ(discStatus(0), 0);
    // The blank disc still records in full afterwards.
    ASSERT_EQ(write(0, 0, 8).sense(), "");
    ASSERT_EQ(closeSession(0).sense(), "");
    EXPECT_EQ(discStatus(0), 2);
}

TEST_F(WriteErrors, AStarvedDriveUnderrunsUnlessUnderrunProtectionIsOn) {
    // Device 1 writes in (scaled) real time: a host that stops sending lets its buffer run dry.
    ASSERT_EQ(select(1, true).sense(), "");
    ASSERT_EQ(write(1, 0, 4).sense(), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(write(1, 4, 4).sense(), "") << "protected by BUFE";
    ASSERT_EQ(select(1, false).sense(), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(write(1, 8, 4).sense(), "3/0C/09");
    EXPECT_EQ(discStatus(1), 0);
}

TEST_F(WriteErrors, PowerCalibrationFailureIsReported) {
    EXPECT_EQ(send(*service, 0, {0x54, 1, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "");
    ASSERT_TRUE(fault(0, "opc-failure"));
    EXPECT_EQ(send(*service, 0, {0x54, 1, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "3/73/03");
    // A host that skips SEND OPC meets the same failure at its first write; nothing is written.
    ASSERT_EQ(select(0, false).sense(), "");
    EXPECT_EQ(write(0, 0, 8).sense(), "3/73/03");
    EXPECT_EQ(closeSession(0).sense(), "5/2C/00");
    EXPECT_EQ(discStatus(0), 0);
    ASSERT_TRUE(fault(0, "clear"));
    ASSERT_EQ(write(0, 0, 8).sense(), "");
    ASSERT_EQ(closeSession(0).sense(), "");
    EXPECT_EQ(discStatus(0), 2);
}

TEST_F(WriteErrors, ClearingTheTestBitEndsASimulationLeftOpen) {
    // A host that simulates a track, flushes and never closes it (as before a real pass)
    // must find the disc blank once it turns the test bit off.
    auto p = page5(false);
    p[10] |= 0x10;
    ASSERT_EQ(send(*service, 0, {0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(p.size()), 0}, 0, p).sense(), "");
    ASSERT_EQ(write(0, 0, 16).sense(), "");
    ASSERT_EQ(send(*service, 0, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "");
    ASSERT_EQ(select(0, false).sense(), "");
    EXPECT_EQ(write(0, 16, 4).sense(), "5/21/02") << "the simulated track is gone";
    ASSERT_EQ(write(0, 0, 16).sense(), "");
    ASSERT_EQ(closeSession(0).sense(), "");
    EXPECT_EQ(discStatus(0), 2);
}

TEST_F(WriteErrors, AHostThatGoesAwayTakesItsSimulationAndItsTrayLockWithIt) {
    // Host 7 simulates a track and locks the tray, then dies; host 8 simulates on the other
    // recorder and lives. Only what host 7 left is forgotten.
    auto p = page5(true);
    p[10] |= 0x10;
    for (uint8_t t : {0, 1}) {
        const uint64_t host = 7 + t;
        ASSERT_EQ(qohelper::test::send(*service, 0, t, {0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(p.size()), 0}, 0, p, host).sense(), "");
        ASSERT_EQ(qohelper::test::send(*service, 0, t, write10(0, 16), 0, std::vector<uint8_t>(16 * 2048, 0x5A), host).sense(), "");
        ASSERT_EQ(qohelper::test::send(*service, 0, t, {0x1E, 0, 0, 0, 1, 0}, 0, {}, host).sense(), "");
    }
    service->hostGone(7);
    service->hostGone(99);  // a host that never sent a command changes nothing
    // Track-at-once starts again at 0 on the first recorder, which also opens again.
    Reply r = send(*service, 0, {0x52, 0x01, 0, 0, 0, 0xFF, 0, 0, 28, 0}, 28);
    ASSERT_EQ(r.sense(), "");
    EXPECT_EQ(vardo::loadBe32(&r.data[12]), 0u) << "next writable address";
    EXPECT_EQ(discStatus(0), 0);
    EXPECT_EQ(send(*service, 0, {0x1B, 0, 0, 0, 0x02, 0}).sense(), "");
    // The living host's simulation goes on where it was.
    EXPECT_EQ(qohelper::test::send(*service, 0, 1, write10(16, 4), 0, std::vector<uint8_t>(4 * 2048, 0x5A), 8).sense(), "");
    EXPECT_EQ(send(*service, 1, {0x1B, 0, 0, 0, 0x02, 0}).sense(), "5/53/02");
}

TEST_F(WriteErrors, RawWritingStartsAtTheLeadInAndNeedsTheHostsLeadOut) {
    // Page 5: raw (write type 3), data block type 1 (2352 bytes and 16 of P-Q).
    auto p = page5(false);
    p[10] = 0x03;
    p[12] = 0x01;
    ASSERT_EQ(send(*service, 0, {0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(p.size()), 0}, 0, p).sense(), "");
    // Blocks whose Q says track `tno` (BCD), index `index`.
    auto blocks = [](uint16_t count, uint8_t tno, uint8_t index) {
        std::vector<uint8_t> b(size_t(count) * 2368, 0x11);
        for (size_t i = 0; i < count; ++i) {
            uint8_t* q = &b[i * 2368 + 2352];
            std::fill(q, q + 16, 0);
            q[0] = 0x01;
            q[1] = tno;
            q[2] = index;
        }
        return b;
    };
    EXPECT_EQ(send(*service, 0, write10(0, 4), 0, blocks(4, 1, 1)).sense(), "5/21/02") << "not where a session begins";
    EXPECT_EQ(write(0, -150, 4).sense(), "5/64/00") << "2048-byte blocks in raw mode";
    ASSERT_EQ(send(*service, 0, write10(-150, 150), 0, blocks(150, 1, 0)).sense(), "");
    ASSERT_EQ(send(*service, 0, write10(0, 10), 0, blocks(10, 1, 1)).sense(), "");
    EXPECT_EQ(send(*service, 0, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "");
    EXPECT_EQ(discStatus(0), 0) << "no lead-out yet: nothing is closed";
    EXPECT_EQ(closeSession(0).sense(), "5/2C/00");
    EXPECT_EQ(discStatus(0), 0);

    // From the first pregap again, this time with the lead-out (track AA).
    ASSERT_EQ(send(*service, 0, write10(-150, 150), 0, blocks(150, 1, 0)).sense(), "");
    ASSERT_EQ(send(*service, 0, write10(0, 10), 0, blocks(10, 1, 1)).sense(), "");
    ASSERT_EQ(send(*service, 0, write10(10, 6), 0, blocks(6, 2, 1)).sense(), "");
    EXPECT_EQ(send(*service, 0, write10(16, 4), 0, blocks(4, 4, 1)).sense(), "") << "a track number skipped shows at the end";
    ASSERT_EQ(send(*service, 0, write10(20, 2), 0, blocks(2, 0xAA, 1)).sense(), "");
    EXPECT_EQ(send(*service, 0, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "3/0C/00");
    EXPECT_EQ(discStatus(0), 0);
    ASSERT_EQ(send(*service, 0, write10(-150, 150), 0, blocks(150, 1, 0)).sense(), "");
    ASSERT_EQ(send(*service, 0, write10(0, 10), 0, blocks(10, 1, 1)).sense(), "");
    ASSERT_EQ(send(*service, 0, write10(10, 6), 0, blocks(6, 2, 1)).sense(), "");
    ASSERT_EQ(send(*service, 0, write10(16, 2), 0, blocks(2, 0xAA, 1)).sense(), "");
    ASSERT_EQ(send(*service, 0, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "");
    EXPECT_EQ(discStatus(0), 2);
    Reply toc = send(*service, 0, {0x43, 0, 0, 0, 0, 0, 0, 0, 64, 0}, 64);
    ASSERT_EQ(toc.data.size(), 4u + 3 * 8);
    EXPECT_EQ(vardo::loadBe32(&toc.data[4 + 8 + 4]), 10u) << "track 2 starts where its Q said";
    EXPECT_EQ(vardo::loadBe32(&toc.data[4 + 16 + 4]), 16u) << "the lead-out where the host wrote it";
}

TEST_F(WriteErrors, RawWritingAfterACueSheetRefusesSubchannelThatContradictsIt) {
    // Page 5: raw (write type 3), data block type 1 (2352 bytes and 16 of P-Q).
    auto p = page5(false);
    p[10] = 0x03;
    p[12] = 0x01;
    ASSERT_EQ(send(*service, 0, {0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(p.size()), 0}, 0, p).sense(), "");
    // One audio track: its pregap from -150, index 1 at 0, index 2 at 6; the lead-out at 10.
    const std::vector<uint8_t> cue = {
        0x01, 0x00, 0x00, 0x00, 0x00, 0, 0, 0,  0x01, 0x01, 0x00, 0x00, 0x00, 0, 0, 0,
        0x01, 0x01, 0x01, 0x00, 0x00, 0, 2, 0,  0x01, 0x01, 0x02, 0x00, 0x00, 0, 2, 6,
        0x01, 0xAA, 0x01, 0x00, 0x00, 0, 2, 10,
    };
    ASSERT_EQ(send(*service, 0, {0x5D, 0, 0, 0, 0, 0, 0, 0, uint8_t(cue.size()), 0}, 0, cue).sense(), "");

    // Raw blocks whose Q says what the cue sheet puts there; `change` spoils one thing.
    struct Q {
        uint8_t track = 0x01, index = 0;
        int32_t relative = 0, absolute = 0;
        bool badCrc = false;
    };
    auto blocks = [](int32_t lba, uint16_t count, const std::function<Q(int32_t)>& q) {
        std::vector<uint8_t> b(size_t(count) * 2368, 0x22);
        for (size_t i = 0; i < count; ++i) {
            const Q at = q(lba + int32_t(i));
            uint8_t* sub = &b[i * 2368 + 2352];
            std::fill(sub, sub + 16, 0);
            sub[0] = 0x01;
            sub[1] = at.track;
            sub[2] = at.index;
            const Msf rel = framesToMsf(at.relative), abs = framesToMsf(at.absolute);
            sub[3] = toBcd(rel.m), sub[4] = toBcd(rel.s), sub[5] = toBcd(rel.f);
            sub[7] = toBcd(abs.m), sub[8] = toBcd(abs.s), sub[9] = toBcd(abs.f);
            const uint16_t crc = subchannelCrc(std::span<const uint8_t>(sub, 10));
            sub[10] = static_cast<uint8_t>(crc >> 8);
            sub[11] = static_cast<uint8_t>(at.badCrc ? ~crc : crc);
        }
        return b;
    };
    auto track = [](int32_t lba) {
        const uint8_t index = lba < 0 ? 0 : lba < 6 ? 1 : 2;
        return Q{0x01, index, lba < 0 ? -lba - 1 : lba, lba + 150};
    };
    auto leadOut = [](int32_t lba) { return Q{0xAA, 0x01, lba - 10, lba + 150}; };
    auto spoilt = [&](int32_t lba, std::function<void(Q&)> change) {
        return blocks(lba, 1, [&](int32_t at) {
            Q q = track(at);
            change(q);
            return q;
        });
    };
    const struct {
        const char* what;
        std::function<void(Q&)> change;
        const char* sense;
    } bad[] = {
        {"index 1 in the pregap", [](Q& q) { q.index = 1; }, "5/64/00"},
        {"index 100 (not BCD)", [](Q& q) { q.index = 0xA0; }, "5/64/00"},
        {"another track", [](Q& q) { q.track = 0x02; }, "5/64/00"},
        {"relative time off by one", [](Q& q) { q.relative -= 1; }, "5/64/00"},
        {"absolute time elsewhere", [](Q& q) { q.absolute += 1; }, "5/21/02"},
        {"a broken check word", [](Q& q) { q.badCrc = true; }, "5/64/00"},
    };
    for (const auto& b : bad) EXPECT_EQ(send(*service, 0, write10(-150, 1), 0, spoilt(-150, b.change)).sense(), b.sense) << b.what;
    EXPECT_EQ(send(*service, 0, write10(-150, 1), 0, std::vector<uint8_t>(2352)).sense(), "5/64/00") << "no sub-channel";

    ASSERT_EQ(send(*service, 0, write10(-150, 150), 0, blocks(-150, 150, track)).sense(), "");
    EXPECT_EQ(send(*service, 0, write10(0, 10), 0, blocks(0, 10, [](int32_t lba) { return Q{0x01, 0x01, lba, lba + 150}; })).sense(),
              "5/64/00")
        << "index 2 of the cue sheet missing from Q";
    ASSERT_EQ(send(*service, 0, write10(0, 10), 0, blocks(0, 10, track)).sense(), "");
    EXPECT_EQ(send(*service, 0, write10(10, 1), 0, blocks(10, 1, track)).sense(), "5/64/00") << "track 1 in the lead-out";
    ASSERT_EQ(send(*service, 0, write10(10, 6000), 0, blocks(10, 6000, leadOut)).sense(), "");
    EXPECT_EQ(send(*service, 0, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "");
    EXPECT_EQ(discStatus(0), 0) << "750 blocks of the lead-out still to come";
    EXPECT_EQ(send(*service, 0, write10(6010, 751), 0, blocks(6010, 751, leadOut)).sense(), "5/21/00") << "past the lead-out";
    ASSERT_EQ(send(*service, 0, write10(6010, 750), 0, blocks(6010, 750, leadOut)).sense(), "");
    ASSERT_EQ(send(*service, 0, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "");
    EXPECT_EQ(discStatus(0), 2);

    // The disc is the cue sheet's, its index 2 included, with the audio as sent.
    std::string why;
    auto disc = Medium::load(dir / "a.qodisc", &why);
    ASSERT_TRUE(disc) << why;
    ASSERT_EQ(disc->layout().tracks.size(), 1u);
    const Track& t = disc->layout().tracks[0];
    EXPECT_EQ(t.start, 0);
    EXPECT_EQ(t.end, 10);
    EXPECT_EQ(t.indexes, std::vector<int32_t>{6});
    std::vector<uint8_t> sector(2352);
    ASSERT_TRUE(disc->readStored(t, 9, sector));
    EXPECT_EQ(sector, std::vector<uint8_t>(2352, 0x22));
}

TEST_F(WriteErrors, ReadBufferCapacityShowsWhatTheDriveHasYetToWrite) {
    // A drive writing in real time at 1x: 75 blocks a second.
    std::string why;
    ASSERT_TRUE(Medium::blank(MediumKind::CdR, dir / "c.qodisc").save(&why)) << why;
    auto realTime = Service::fromBusText("[adapter 0]\nbus = atapi\n[device 0 0]\nreads = cd\nwrites = cd\nmedium = c.qodisc\n"
                                         "spin-up = 0\ntime-scale = 1\nspeed = 1\n",
                                         dir.path(), &why);
    ASSERT_TRUE(realTime) << why;
    send(*realTime, 0, {0x00, 0, 0, 0, 0, 0});
    auto capacity = [&] {
        Reply r = send(*realTime, 0, {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
        return r.data.size() == 12 ? std::pair<uint32_t, uint32_t>{vardo::loadBe32(&r.data[4]), vardo::loadBe32(&r.data[8])}
                                   : std::pair<uint32_t, uint32_t>{};
    };
    EXPECT_EQ(capacity(), (std::pair<uint32_t, uint32_t>{4u << 20, 4u << 20}));
    auto p = page5(true);
    ASSERT_EQ(send(*realTime, 0, {0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(p.size()), 0}, 0, p).sense(), "");
    // 24 blocks: 320 ms of writing, held in the buffer meanwhile.
    ASSERT_EQ(send(*realTime, 0, write10(0, 24), 0, std::vector<uint8_t>(24 * 2048, 0x5A)).sense(), "");
    const auto [length, blank] = capacity();
    EXPECT_LT(blank, length);
    EXPECT_GE(blank, length - 24 * 2352);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(capacity().second, 4u << 20) << "written out";
}
