// Overwritable DVDs, streaming, host-sent DVD structures and the battery report, through the
// in-process drive service.
#include <gtest/gtest.h>

#include <thread>

#include <vardo/base/le_record.h>

#include "export.h"
#include "fixtures.h"
#include "medium.h"
#include "qohelper.h"
#include "service_commands.h"

using namespace qohelper;
using namespace qohelper::test;
using vardo::loadBe16;
using vardo::loadBe32;

namespace {

// Targets on adapter 0, in the order SetUp declares its devices; kCd is also the highest target,
// which SetUp's attention loop relies on.
constexpr uint8_t kPlusRw = 0, kPlusRwSlow = 1, kRam = 2, kDashR = 3, kCd = 4;

// Builds a 10-byte READ(10) or WRITE(10) CDB with the LBA big-endian in bytes 2-5 and the block
// count in bytes 7-8; lba 1000 gives bytes 0, 0, 0x03, 0xE8.
std::vector<uint8_t> rw10(uint8_t op, uint32_t lba, uint16_t count) {
    return {op, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, uint8_t(count >> 8), uint8_t(count), 0};
}

// FORMAT UNIT parameter list: header (IMMED), one descriptor of `blocks`, `type`, last byte.
std::vector<uint8_t> formatList(uint32_t blocks, uint8_t type, uint8_t last = 0) {
    // Bytes 2-3 give the descriptor length of 8, and byte 8 holds the format type in its upper six
    // bits; type 0x26 becomes 0x98.
    return {0x00, 0x02, 0x00, 0x08, uint8_t(blocks >> 24), uint8_t(blocks >> 16), uint8_t(blocks >> 8), uint8_t(blocks),
            uint8_t(type << 2), 0, 0, last};
}

// Each test gets five blank discs in a fresh folder and one ATAPI bus with a drive holding each.
class DvdRecording : public ::testing::Test {
protected:
    void SetUp() override {
        const std::pair<const char*, MediumKind> discs[] = {{"plusrw.qodisc", MediumKind::DvdPlusRw},
                                                            {"slow.qodisc", MediumKind::DvdPlusRw},
                                                            {"ram.qodisc", MediumKind::DvdRam},
                                                            {"dashr.qodisc", MediumKind::DvdR},
                                                            {"cdr.qodisc", MediumKind::CdR}};
        for (const auto& [name, kind] : discs) {
            Medium m = Medium::blank(kind, dir / name);
            // The slow disc is large so that its background format runs long enough to be watched;
            // every other disc holds 1024 blocks.
            m.layout().capacity = std::string(name) == "slow.qodisc" ? 20000 : 1024;
            std::string why;
            ASSERT_TRUE(m.save(&why)) << why;
        }
        const std::string writer = "vendor = PIONEER\nproduct = DVD-RW  DVR-103\nrevision = 1.90\nreads = cd,dvd\nwrites = cd,dvd\nspin-up = 0\n";
        std::string why;
        // Only target 1 sets time-scale, so its format takes real time, while target 0 reports the
        // same format as complete at once; only targets 3 and 4 set battery, which the battery
        // test relies on.
        service = Service::fromBusText("[adapter 0]\nbus = atapi\n"
                                       "[device 0 0]\n" + writer + "medium = plusrw.qodisc\n"
                                       "[device 0 1]\n" + writer + "medium = slow.qodisc\ntime-scale = 1\n"
                                       "[device 0 2]\n" + writer + "medium = ram.qodisc\n"
                                       "[device 0 3]\n" + writer + "medium = dashr.qodisc\nbattery = 0\n"
                                       "[device 0 4]\n" + writer + "medium = cdr.qodisc\nbattery = 57\n",
                                       dir.path(), &why);
        ASSERT_TRUE(service) << why;
        // TEST UNIT READY takes each drive's pending attention for its newly loaded disc, so the
        // tests' first commands see their own sense.
        for (uint8_t t = 0; t <= kCd; ++t) cmd(t, {0x00, 0, 0, 0, 0, 0});  // the new disc's attention
    }
    // alloc is the number of bytes expected back and out is the data sent to the drive; every
    // command goes to adapter 0.
    Reply cmd(uint8_t t, std::vector<uint8_t> cdb, uint32_t alloc = 0, std::vector<uint8_t> out = {}) {
        return send(*service, 0, t, std::move(cdb), alloc, std::move(out));
    }
    // FORMAT UNIT with byte 1 set to 0x11: FmtData plus format code 1, so a parameter list
    // follows.
    Reply format(uint8_t t, std::vector<uint8_t> list) { return cmd(t, {0x04, 0x11, 0, 0, 0, 0}, 0, std::move(list)); }
    Reply write(uint8_t t, uint32_t lba, uint16_t count, uint8_t fill) {
        // Blocks are 2048 bytes, so count blocks of fill are sent.
        return cmd(t, rw10(0x2A, lba, count), 0, std::vector<uint8_t>(size_t(count) * 2048, fill));
    }
    std::vector<uint8_t> read(uint8_t t, uint32_t lba, uint16_t count) {
        Reply r = cmd(t, rw10(0x28, lba, count), uint32_t(count) * 2048);
        // EXPECT rather than ASSERT, so a failed read still returns whatever data came back.
        EXPECT_EQ(r.sense(), "");
        return r.data;
    }
    Reply formatCapacities(uint8_t t) { return cmd(t, {0x23, 0, 0, 0, 0, 0, 0, 0, 0xFC, 0}, 0xFC); }
    // READ DISC INFORMATION: disc status (byte 2, bits 0-1) and background format status (byte 7).
    std::pair<int, int> discAndFormatStatus(uint8_t t) {
        Reply r = cmd(t, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34);
        // A reply shorter than 8 bytes gives {-1, -1}, which matches no real status.
        return r.data.size() >= 8 ? std::pair<int, int>{r.data[2] & 3, r.data[7] & 3} : std::pair<int, int>{-1, -1};
    }
    bool control(uint8_t t, ControlAction action, const std::string& argument = {}) {
        return qohelper::test::control(*service, 0, t, action, argument);
    }

    // dir is declared before service, so the service is destroyed before its folder is removed.
    TempDir dir;
    std::unique_ptr<Service> service;
};

}  // namespace

TEST_F(DvdRecording, DvdPlusRwIsFormattedThenTakesWritesAnywhere) {
    Reply before = formatCapacities(kPlusRw);
    ASSERT_EQ(before.sense(), "");
    // A 4-byte header plus two 8-byte descriptors.
    ASSERT_EQ(before.data.size(), 4u + 16u);  // the current capacity and the one format it offers
    EXPECT_EQ(loadBe32(&before.data[4]), 1024u);
    // Bits 0-1 of the current descriptor's byte 8 give its type: 1 before formatting, 2 after.
    EXPECT_EQ(before.data[8] & 3, 1) << "unformatted";
    // Byte 16 is byte 4 of the second descriptor, whose upper six bits carry the format type
    // offered.
    EXPECT_EQ(before.data[12 + 4] >> 2, 0x26);
    EXPECT_EQ(write(kPlusRw, 0, 16, 1).sense(), "2/30/10") << "not formatted yet";
    // Disc status 0 and background format status 0 before any format.
    EXPECT_EQ(discAndFormatStatus(kPlusRw), (std::pair<int, int>{0, 0}));

    ASSERT_EQ(format(kPlusRw, formatList(0xFFFFFFFF, 0x26)).sense(), "");
    // Disc status 2 with format status 3 on target 0, whose format ends at once.
    EXPECT_EQ(discAndFormatStatus(kPlusRw), (std::pair<int, int>{2, 3}));
    Reply after = formatCapacities(kPlusRw);
    EXPECT_EQ(after.data[8] & 3, 2) << "formatted";
    EXPECT_EQ(read(kPlusRw, 1000, 1), std::vector<uint8_t>(2048, 0)) << "a formatted block reads zeros";

    // Out of order and over itself, as a file system writes.
    ASSERT_EQ(write(kPlusRw, 100, 16, 0xAA).sense(), "");
    ASSERT_EQ(write(kPlusRw, 16, 16, 0xBB).sense(), "");
    // Blocks 108-111 fall inside the 100-115 run, so at100 holds 0xCC at offset 8 blocks and 0xAA
    // again from block 112.
    ASSERT_EQ(write(kPlusRw, 108, 4, 0xCC).sense(), "");
    auto at100 = read(kPlusRw, 100, 16);
    EXPECT_EQ(at100[0], 0xAA);
    EXPECT_EQ(at100[8 * 2048], 0xCC);
    EXPECT_EQ(at100[12 * 2048], 0xAA);
    // 1020 + 16 runs past the 1024 blocks.
    EXPECT_EQ(write(kPlusRw, 1020, 16, 1).sense(), "5/21/00");
    EXPECT_EQ(cmd(kPlusRw, {0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "5/30/05") << "formatted, never blanked";
    EXPECT_EQ(format(kPlusRw, formatList(0, 0x00)).sense(), "5/26/00") << "DVD+RW knows only its own format";
    ASSERT_TRUE(control(kPlusRw, ControlAction::Fault, "medium-error=200"));
    // The write covers blocks 196-211, so it reaches the faulted block and the info field reports
    // 200.
    Reply bad = write(kPlusRw, 196, 16, 0xEE);
    EXPECT_EQ(bad.sense(), "3/0C/00");
    EXPECT_EQ(bad.info, 200);
    // Clearing the fault keeps it from reaching the eject and export below.
    ASSERT_TRUE(control(kPlusRw, ControlAction::Fault, "clear"));

    // What was written survives the disc's round trip and its export.
    ASSERT_TRUE(control(kPlusRw, ControlAction::Eject));
    std::string why;
    auto m = Medium::load(dir / "plusrw.qodisc", &why);
    ASSERT_TRUE(m) << why;
    ASSERT_EQ(exportIso(*m, dir / "plusrw.iso", &why).size(), 1u) << why;
    auto iso = readBytes(dir / "plusrw.iso");
    // The image spans all 1024 blocks, written or not.
    ASSERT_EQ(iso.size(), 1024u * 2048);
    EXPECT_EQ(iso[16 * 2048], 0xBB);
    EXPECT_EQ(iso[108 * 2048], 0xCC);
    // Block 99 was never written and keeps the zeros of the format.
    EXPECT_EQ(iso[99 * 2048], 0x00);
}

TEST_F(DvdRecording, BackgroundFormatShowsProgressStopsAndRestartsWithoutLosingData) {
    ASSERT_EQ(format(kPlusRwSlow, formatList(20000, 0x26)).sense(), "");
    EXPECT_EQ(discAndFormatStatus(kPlusRwSlow).second, 2) << "running in the background";
    // REQUEST SENSE: byte 2 holds the sense key, bytes 12-13 the ASC and ASCQ, byte 15 the valid
    // bit and bytes 16-17 the progress.
    Reply s = cmd(kPlusRwSlow, {0x03, 0, 0, 0, 18, 0}, 18);
    ASSERT_EQ(s.data.size(), 18u);
    EXPECT_EQ(s.data[2] & 0x0F, 0) << "the unit stays ready";
    EXPECT_EQ(s.data[12], 0x04);
    EXPECT_EQ(s.data[13], 0x04);
    EXPECT_TRUE(s.data[15] & 0x80) << "progress indication valid";
    EXPECT_LT(loadBe16(&s.data[16]), 0xFFFF);
    // The host writes while the drive formats, then stops the format by closing.
    ASSERT_EQ(write(kPlusRwSlow, 32, 16, 0x5A).sense(), "");
    // CLOSE TRACK/SESSION ends the running format, which leaves format status 1.
    ASSERT_EQ(cmd(kPlusRwSlow, {0x5B, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0}).sense(), "");
    EXPECT_EQ(discAndFormatStatus(kPlusRwSlow), (std::pair<int, int>{2, 1})) << "stopped short";
    // The disc remembers it outside the drive.
    ASSERT_TRUE(control(kPlusRwSlow, ControlAction::Eject));
    std::string why;
    auto out = Medium::load(dir / "slow.qodisc", &why);
    ASSERT_TRUE(out) << why;
    EXPECT_TRUE(out->layout().formatIncomplete);
    ASSERT_TRUE(control(kPlusRwSlow, ControlAction::Load, (dir / "slow.qodisc").string()));
    // Clears the new disc's attention, as SetUp does.
    cmd(kPlusRwSlow, {0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(discAndFormatStatus(kPlusRwSlow).second, 1);
    // A restart picks up the format and keeps the data.
    ASSERT_EQ(format(kPlusRwSlow, formatList(0, 0x26, 0x01)).sense(), "");
    EXPECT_EQ(discAndFormatStatus(kPlusRwSlow).second, 2);
    // Block 40 is inside blocks 32-47, written during the first format.
    EXPECT_EQ(read(kPlusRwSlow, 40, 1), std::vector<uint8_t>(2048, 0x5A));
    // 20000 blocks at 16x take about 1.8 s; the format ends on its own.
    for (int i = 0; i < 100 && discAndFormatStatus(kPlusRwSlow).second == 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(discAndFormatStatus(kPlusRwSlow).second, 3);
}

TEST_F(DvdRecording, DvdRamIsFormattedToTheSizeAskedAndWrittenAnywhere) {
    Reply offers = formatCapacities(kRam);
    ASSERT_EQ(offers.sense(), "");
    // A 4-byte header plus at least three 8-byte descriptors.
    ASSERT_GE(offers.data.size(), 4u + 24u);
    EXPECT_EQ(offers.data[12 + 4] >> 2, 0x00);
    EXPECT_EQ(write(kRam, 0, 1, 1).sense(), "2/30/10");
    ASSERT_EQ(format(kRam, formatList(1000, 0x00)).sense(), "");
    EXPECT_EQ(loadBe32(&formatCapacities(kRam).data[4]), 1000u);
    EXPECT_EQ(discAndFormatStatus(kRam), (std::pair<int, int>{2, 0})) << "no background format on DVD-RAM";
    ASSERT_EQ(write(kRam, 999, 1, 0x77).sense(), "");
    ASSERT_EQ(write(kRam, 0, 2, 0x66).sense(), "");
    EXPECT_EQ(read(kRam, 999, 1)[2047], 0x77);
    // 999 + 2 exceeds the 1000 blocks formatted, though the disc holds 1024.
    EXPECT_EQ(write(kRam, 999, 2, 1).sense(), "5/21/00");
    EXPECT_EQ(format(kRam, formatList(1025, 0x00)).sense(), "5/26/00") << "larger than the disc";
    EXPECT_EQ(format(kDashR, formatList(1024, 0x00)).sense(), "5/30/06") << "DVD-R cannot be formatted";
}

TEST_F(DvdRecording, GetPerformanceAndSetStreamingAgree) {
    // Write speed descriptors: 16x first on DVD, each 16 bytes, capped by the count asked.
    Reply speeds = cmd(kDashR, {0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0x03, 0}, 8 + 8 * 16);
    ASSERT_EQ(speeds.sense(), "");
    const size_t n = (speeds.data.size() - 8) / 16;
    ASSERT_GE(n, 2u);
    // The length field counts the bytes after its own four.
    EXPECT_EQ(loadBe32(&speeds.data[0]) + 4, speeds.data.size());
    // Bytes 12-15 of the first descriptor hold its write speed in kB/s; 16 x 1385 is 22160.
    EXPECT_EQ(loadBe32(&speeds.data[8 + 12]), 16u * 1385);
    for (size_t i = 1; i < n; ++i) EXPECT_LT(loadBe32(&speeds.data[8 + i * 16 + 12]), loadBe32(&speeds.data[8 + (i - 1) * 16 + 12]));
    EXPECT_EQ(cmd(kDashR, {0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x03, 0}, 64).data.size(), 8u + 16u);
    auto readPerformance = [&] {
        // Type 0x00 performance; the 0x10 in byte 1 differs from the 0x14 of the write query below
        // by the 0x04 bit, which asks for write rather than read performance.
        Reply r = cmd(kDashR, {0xAC, 0x10, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 0}, 24);
        return r.data.size() == 24 ? loadBe32(&r.data[8 + 4]) : 0u;
    };
    EXPECT_EQ(readPerformance(), 16u * 1385);

    // A stream of 4x: 5540 kB a second.
    std::vector<uint8_t> stream(28, 0);
    // Streaming descriptor: end LBA in bytes 8-11, then read size and read time, then write size
    // and write time.
    vardo::storeBe32(&stream[8], 4095);
    vardo::storeBe32(&stream[12], 4 * 1385);
    vardo::storeBe32(&stream[16], 1000);
    vardo::storeBe32(&stream[20], 4 * 1385);
    vardo::storeBe32(&stream[24], 1000);
    vardo::storeBe32(&stream[20], 2 * 1385);  // and writes at 2x
    // SET STREAMING with the 28-byte list length in byte 10.
    ASSERT_EQ(cmd(kDashR, {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}, 0, stream).sense(), "");
    EXPECT_EQ(readPerformance(), 4u * 1385);
    Reply writing = cmd(kDashR, {0xAC, 0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 0}, 24);
    ASSERT_EQ(writing.data.size(), 24u);
    EXPECT_EQ(writing.data[4] & 0x02, 0x02) << "write performance";
    EXPECT_EQ(loadBe32(&writing.data[8 + 4]), 2u * 1385);
    auto restore = stream;
    restore[0] = 0x04;  // restore the drive's defaults
    ASSERT_EQ(cmd(kDashR, {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}, 0, restore).sense(), "");
    EXPECT_EQ(readPerformance(), 16u * 1385);
    auto noTime = stream;
    vardo::storeBe32(&noTime[16], 0);
    // A zero read time is refused as an invalid field in the parameter list.
    EXPECT_EQ(cmd(kDashR, {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}, 0, noTime).sense(), "5/26/00");
    // Performance type 0x09 is refused as an invalid field in the CDB.
    EXPECT_EQ(cmd(kDashR, {0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x09, 0}, 64).sense(), "5/24/00");
}

TEST_F(DvdRecording, SentDvdStructuresReadBackUntilTheDiscLeaves) {
    // Bytes 0-1 give the length of what follows them: 6 more header bytes plus 14 characters make
    // 20, or 0x14.
    std::vector<uint8_t> stamp = {0x00, 0x14, 0, 0, 0, 0, 0, 0};
    const std::string when = "20261213120000";
    stamp.insert(stamp.end(), when.begin(), when.end());
    // SEND DISC STRUCTURE with format code 0x0F in byte 7 and the list length in byte 9.
    const std::vector<uint8_t> send0F = {0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, uint8_t(stamp.size()), 0, 0};
    ASSERT_EQ(cmd(kDashR, send0F, 0, stamp).sense(), "");
    // READ DISC STRUCTURE of the same format returns exactly the bytes sent.
    Reply back = cmd(kDashR, {0xAD, 0, 0, 0, 0, 0, 0, 0x0F, 0, 64, 0, 0}, 64);
    ASSERT_EQ(back.sense(), "");
    EXPECT_EQ(back.data, stamp);

    auto letters = stamp;
    // Byte 12 lies inside the characters, so a letter there is refused.
    letters[12] = 'X';
    EXPECT_EQ(cmd(kDashR, send0F, 0, letters).sense(), "5/26/00");
    auto unknown = send0F;
    unknown[7] = 0x99;
    EXPECT_EQ(cmd(kDashR, unknown, 0, stamp).sense(), "5/24/00");
    auto tooLong = stamp;
    tooLong[1] = 0x40;  // says more than the list holds
    // A length field larger than the list sent is refused as a parameter list length error.
    EXPECT_EQ(cmd(kDashR, send0F, 0, tooLong).sense(), "5/1A/00");
    EXPECT_EQ(cmd(kCd, send0F, 0, stamp).sense(), "2/30/00") << "no DVD structures on a CD";

    ASSERT_TRUE(control(kDashR, ControlAction::Eject));
    ASSERT_TRUE(control(kDashR, ControlAction::Load, (dir / "dashr.qodisc").string()));
    cmd(kDashR, {0x00, 0, 0, 0, 0, 0});
    // After the disc is ejected and reloaded, the sent structure is gone and the format is
    // refused.
    EXPECT_EQ(cmd(kDashR, {0xAD, 0, 0, 0, 0, 0, 0, 0x0F, 0, 64, 0, 0}, 64).sense(), "5/24/00");
}

TEST_F(DvdRecording, PortableDrivesReportTheirBatteryAndOthersDoNotKnowTheCommand) {
    // Values with their validity bit: charge, full charge, minutes left, minutes to full.
    const struct {
        uint8_t target;
        uint16_t level, minutesLeft;
    } cases[] = {{kDashR, 0, 0}, {kCd, 57, 68}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // A 44-byte reply is asked for through allocation length 44.
        Reply r = cmd(c.target, {0xE3, 0, 0x01, 0, 0, 0, 0, 0, 42, 0}, 44);
        ASSERT_EQ(r.sense(), "");
        ASSERT_EQ(r.data.size(), 44u);
        EXPECT_EQ(loadBe16(&r.data[4]), 0x8000 | c.level);
        EXPECT_EQ(loadBe16(&r.data[6]), 0x8000 | 100) << "a full charge is never zero";
        EXPECT_EQ(loadBe16(&r.data[8]), 0x8000 | c.minutesLeft);
        EXPECT_EQ(r.data[12], 0x02) << "running on its battery";
    }
    // Target 0 sets no battery key and refuses the opcode.
    EXPECT_EQ(cmd(kPlusRw, {0xE3, 0, 0x01, 0, 0, 0, 0, 0, 42, 0}, 44).sense(), "5/20/00");
    std::string why;
    // 101 is rejected, and the reason names the key.
    EXPECT_FALSE(Service::fromBusText("[adapter 0]\n[device 0 0]\nbattery = 101\n", dir.path(), &why));
    EXPECT_NE(why.find("battery"), std::string::npos) << why;
}
