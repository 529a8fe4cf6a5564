// Drive control: how readiness answers map to results, the tray command's immediate bit by
// class, and the battery page with a full capacity of zero.
#include <gtest/gtest.h>

#include <functional>

#include "check_condition.h"
#include "control/drive_control.h"

using namespace qo;
using qo::test::failedWith;

namespace {

// A port whose replies come from answer, which each test must set before any command is sent. It
// records every command for later checks, and pause returns at once, so waits cost no time.
struct ScriptedPort : CommandPort {
    std::function<Reply(const Command&, std::span<uint8_t>)> answer;
    std::vector<Command> sent;
    Reply send(const Command& c, std::span<uint8_t> data) override {
        sent.push_back(c);
        return answer(c, data);
    }
    void pause(uint32_t) override {}
};

}  // namespace

// Each reply must map to its result through a single command with opcode 0x00. Success gives 17,
// sense key 2 with ASC 0x04/0x01 gives 71 and with 0x3A gives 70, key 6 with 0x28 gives 82, and
// key 6 with 0x29 falls to -10 like the transport failure.
TEST(DriveControl, TestDriveResults) {
    struct Case { Reply reply; int32_t expected; };
    Reply ok;
    Reply transport;
    transport.result = -8;
    const Case cases[] = {
        {ok, 17},
        {failedWith(2, 0x04, 0x01), 71},
        {failedWith(2, 0x3A, 0x00), 70},
        {failedWith(6, 0x28, 0x00), 82},
        {failedWith(6, 0x29, 0x00), -10},
        {transport, -10},
    };
    for (const auto& c : cases) {
        ScriptedPort port;
        // The case is captured by reference, which holds because the port lives only for this
        // iteration.
        port.answer = [&](const Command&, std::span<uint8_t>) { return c.reply; };
        EXPECT_EQ(testDrive(port), c.expected);
        ASSERT_EQ(port.sent.size(), 1u);
        EXPECT_EQ(port.sent[0].opcode(), 0x00);
    }
}

// The low flag bits pick the action in the low two bits of CDB byte 4: 0x1 gives 2, 0x2 gives 3,
// 0x10 gives 1 and 0x20 gives 0. The top bit asks for the immediate bit in CDB byte 1; it is
// written as 0x80000001u cast to int32_t because it does not fit a positive int32_t literal.
TEST(DriveControl, TrayMovements) {
    struct Case { int32_t driveClass, flags; uint8_t action; bool immediate; };
    const Case cases[] = {
        {1100, 0x1, 2, false},
        {1100, static_cast<int32_t>(0x80000001u), 2, true},
        {2101, static_cast<int32_t>(0x80000001u), 2, false},  // this class is always waited for
        {1100, 0x2, 3, false},
        {1100, 0x10, 1, false},
        {1100, 0x20, 0, false},
    };
    for (const auto& c : cases) {
        ScriptedPort port;
        port.answer = [](const Command&, std::span<uint8_t>) { return Reply{}; };
        ASSERT_EQ(moveTray(port, c.driveClass, c.flags), 1);
        ASSERT_EQ(port.sent.size(), 1u);
        EXPECT_EQ(port.sent[0].cdb[0], 0x1B);
        EXPECT_EQ(port.sent[0].cdb[4] & 0x03, c.action) << std::hex << c.flags;
        EXPECT_EQ((port.sent[0].cdb[1] & 1) != 0, c.immediate) << std::hex << c.flags << " class " << std::dec << c.driveClass;
    }
    ScriptedPort none;
    none.answer = [](const Command&, std::span<uint8_t>) { return Reply{}; };
    // Flags of 0 ask for no movement: the call returns -3 and sends nothing.
    EXPECT_EQ(moveTray(none, 1100, 0), -3);
    EXPECT_TRUE(none.sent.empty());
}

TEST(DriveControl, BatteryPage) {
    // Writes v big-endian at at and at+1; in the fields below, bit 15 marks a value as valid and
    // the low bits hold the number.
    auto be = [](std::vector<uint8_t>& p, size_t at, uint16_t v) {
        p[at] = uint8_t(v >> 8);
        p[at + 1] = uint8_t(v);
    };
    std::vector<uint8_t> page(44, 0);
    be(page, 4, 0x8000 | 30);
    be(page, 6, 0x8000 | 120);
    be(page, 8, 0x8000 | 45);
    be(page, 10, 0);  // not valid
    page[12] = 0x06;
    page[13] = 0x03;
    page[14] = 0x01;
    be(page, 15, 0x8000 | 10);
    // Traced with the flag false: slot 0 is -1, and slot 1 is 30 out of a full 120, which is 25
    // percent. The 45 at byte 8 becomes 2700 and the 10 at byte 15 becomes 600, each times 60.
    // Byte 10 lacks bit 15, so slot 3 is -1, and bytes 12 to 14 come out as 2, 3 and 1.
    auto v = parseBatteryPage(page, false);
    EXPECT_EQ(v, (std::array<int32_t, 8>{-1, 25, 2700, -1, 2, 3, 1, 600}));

    // A drive that claims a full capacity of 0 gets no percentage instead of a division by 0.
    be(page, 6, 0x8000 | 0);
    v = parseBatteryPage(page, false);
    EXPECT_EQ(v[1], -1);
    // A short page leaves what it lacks invalid.
    v = parseBatteryPage(std::span(page).first(9), true);
    EXPECT_EQ(v, (std::array<int32_t, 8>{1800, -1, -1, -1, -1, -1, -1, -1}));
}

// The scripted MODE SENSE(10) answers with page 0x2A after the 8-byte header, and bytes 20 and 21
// of the page hold 704, which is 176 times 4. A disc not marked erasable gives -20. On a CD-RW,
// 704 becomes 4, while the same bytes on a DVD-RW give 1, so the divisor follows the medium.
TEST(DriveControl, ReadSpeedOfRewritableDisc) {
    DiscDescription disc;
    ScriptedPort port;
    port.answer = [](const Command& c, std::span<uint8_t> data) {
        Reply r;
        if (c.opcode() == 0x5A) {
            std::fill(data.begin(), data.end(), 0);
            data[8] = 0x2A;
            data[9] = 20;
            data[8 + 20] = uint8_t((176 * 4) >> 8);
            data[8 + 21] = uint8_t(176 * 4);
            r.transferred = 8 + 22;
        }
        return r;
    };
    EXPECT_EQ(readSpeedOfRewritable(port, disc), -20) << "not erasable";
    disc.erasable = 1;
    disc.medium = medium::cdRw;
    EXPECT_EQ(readSpeedOfRewritable(port, disc), 4);
    disc.medium = medium::dvdRw;
    EXPECT_EQ(readSpeedOfRewritable(port, disc), 1);
}

// The sensed page 0x30 always has bit 5 of byte 3 opposite to the expected one, which proves the
// bit written back is chosen by the speed and not copied: it is cleared for kVendorMaximumSpeed
// and set for 8 and for 0. SET CD SPEED (0xBB) then carries 0xFFFF for the maximum and for 0, and
// 8 * 176 + 10 = 1418 for speed 8.
TEST(DriveControl, SpeedWithTheVendorPage) {
    struct Case { int32_t speed; bool pageBit; uint16_t kbs; };
    const Case cases[] = {{kVendorMaximumSpeed, false, 0xFFFF}, {8, true, 8 * 176 + 10}, {0, true, 0xFFFF}};
    for (const auto& c : cases) {
        ScriptedPort port;
        std::vector<uint8_t> selected;
        port.answer = [&](const Command& cmd, std::span<uint8_t> data) {
            Reply r;
            if (cmd.opcode() == 0x5A) {  // MODE SENSE(10) of page 0x30: bit 5 of byte 3 as given
                std::fill(data.begin(), data.end(), 0);
                data[8] = 0x30;
                data[9] = 6;
                data[8 + 3] = c.pageBit ? 0x00 : 0x20;
                r.transferred = 16;
            } else if (cmd.opcode() == 0x55) {
                selected.assign(data.begin(), data.end());
            }
            return r;
        };
        DriveTraits drive;
        drive.vendorSpeedPage = true;
        ASSERT_EQ(setDriveSpeed(port, drive, c.speed), 1);
        ASSERT_EQ(selected.size(), 16u) << "the page is written back";
        EXPECT_EQ((selected[8 + 3] & 0x20) != 0, c.pageBit) << c.speed;
        // The speed command must be the last one sent, after the page has been written back.
        const Command& speed = port.sent.back();
        ASSERT_EQ(speed.opcode(), 0xBB);
        EXPECT_EQ((speed.cdb[2] << 8) | speed.cdb[3], c.kbs) << c.speed;
    }
    // A class 2300 drive gets no command at all, yet the call still returns 1.
    ScriptedPort plain;
    plain.answer = [](const Command&, std::span<uint8_t>) { return Reply{}; };
    DriveTraits old;
    old.driveClass = 2300;
    EXPECT_EQ(setDriveSpeed(plain, old, 4), 1);
    EXPECT_TRUE(plain.sent.empty()) << "class 2300 takes no speed command";
}
