// The emulated devices answer as MMC and SSC drives do: sequences through the in-process
// service, compared with the standard's layouts and sense codes.
#include <gtest/gtest.h>

#include <chrono>

#include <vardo/base/le_record.h>

#include "fixtures.h"
#include "medium.h"
#include "press.h"
#include "qohelper.h"
#include "service_commands.h"

using namespace qohelper;
using namespace qohelper::test;

namespace {

// Builds a 12-byte CDB with a big-endian LBA in bytes 2-5 and a big-endian 24-bit count in bytes
// 6-8, the layout READ CD uses. b1, b9 and b10 fill bytes 1, 9 and 10; for example, LBA 20 puts
// 0x14 in byte 5.
std::vector<uint8_t> cdb12(uint8_t op, uint32_t lba, uint32_t count, uint8_t b1 = 0, uint8_t b9 = 0, uint8_t b10 = 0) {
    return {op, b1, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba),
            uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count), b9, b10, 0};
}

// Each test gets a fresh temporary directory holding an audio disc, two pressings of one ISO, and
// blank CD-R and DVD-R discs, plus a service built from busText that names those files.
class Bench : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        auto plan = planFromToc(makeAudioToc(dir.path()), &why);
        ASSERT_TRUE(plan) << why;
        ASSERT_TRUE(pressPlan(*plan, dir / "audio.qodisc", &why)) << why;
        plan = planFromIso(makeIso(dir.path(), "data"), &why);
        ASSERT_TRUE(plan) << why;
        ASSERT_TRUE(pressPlan(*plan, dir / "data.qodisc", &why)) << why;
        // A disc file is in one drive at a time: a second pressing for a second drive.
        ASSERT_TRUE(pressPlan(*plan, dir / "data2.qodisc", &why)) << why;
        ASSERT_TRUE(newBlankDisc(MediumKind::CdR, dir / "blank.qodisc", &why)) << why;
        ASSERT_TRUE(newBlankDisc(MediumKind::DvdR, dir / "dvdr.qodisc", &why)) << why;
        service = Service::fromBusText(busText(), dir.path(), &why);
        ASSERT_TRUE(service) << why;
    }
    // Adapter 0 (ATAPI) has a CD recorder holding the audio disc at target 0 and a DVD recorder
    // holding the data disc with a BCD full TOC at target 1. Adapter 1 (SCSI) has an empty DVD
    // reader with its tray open at target 2 and a tape drive at target 5.
    virtual std::string busText() {
        return "[adapter 0]\nbus = atapi\n[adapter 1]\nbus = scsi\n"
               "[device 0 0]\nvendor = PLEXTOR\nproduct = CD-R   PX-W4220T\nrevision = 1.04\nreads = cd\nwrites = cd\n"
               "medium = audio.qodisc\nspin-up = 2\n"
               "[device 0 1]\nvendor = PIONEER\nproduct = DVD-RW  DVR-103\nrevision = 1.90\nreads = cd,dvd\nwrites = cd,dvd\n"
               "medium = data.qodisc\ntoc = bcd\n"
               "[device 1 2]\nvendor = TOSHIBA\nproduct = DVD-ROM SD-R1002\nrevision = 1010\nreads = cd,dvd\nwrites = none\n"
               "medium = none\ntray = open\n"
               "[device 1 5]\nvendor = QUANTUM\nproduct = DLT7000\nrevision = 2560\ntype = tape\nmedium = tape.tap\n";
    }
    TempDir dir;
    std::unique_ptr<Service> service;
};

}  // namespace

TEST_F(Bench, ListsAdaptersAndDevicesInBusOrder) {
    auto list = service->devices();
    // There are two adapters and four devices, each adapter followed by its devices: entries 1 and
    // 2 are adapter 0's targets, entry 3 is adapter 1, entry 4 is the reader and entry 5 is the
    // tape with peripheral type 1.
    ASSERT_EQ(list.size(), 6u);
    EXPECT_FALSE(list[0].isDevice);
    EXPECT_TRUE(list[1].isDevice && list[1].atapi && list[1].target == 0 && list[1].peripheralType == 5);
    EXPECT_FALSE(list[3].isDevice || list[3].atapi);
    EXPECT_EQ(list[5].peripheralType, 1);
    // Target 9 on adapter 0 is not on the bus.
    EXPECT_EQ(send(*service, 0, 9, {0x00, 0, 0, 0, 0, 0}).status, kCompletionNoDevice);
}

TEST_F(Bench, InquiryStringsComeFromTheBusAndAbilitiesFromTheKind) {
    auto r = send(*service, 0, 1, {0x12, 0, 0, 0, 96, 0}, 96);
    ASSERT_EQ(r.status, kCompletionGood);
    // Bytes 8-35 of INQUIRY hold the 8-byte vendor, 16-byte product and 4-byte revision, each
    // space-padded.
    EXPECT_EQ(std::string(r.data.begin() + 8, r.data.begin() + 36), "PIONEER DVD-RW  DVR-103 1.90");
    EXPECT_EQ(r.data[0], 5);
    // Capabilities page: the recorder writes CD-R/RW and DVD-R, the reader writes nothing.
    auto page = [&](uint8_t t, uint8_t a) {
        // MODE SENSE(10) of page 2Ah puts an 8-byte header first, so the page code sits at data[8]
        // and the returned vector starts at the page's own byte 0.
        auto m = send(*service, a, t, {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 64, 0}, 64);
        EXPECT_EQ(m.status, kCompletionGood) << m.sense();
        EXPECT_EQ(m.data[8], 0x2A);
        return std::vector<uint8_t>(m.data.begin() + 8, m.data.end());
    };
    auto rec = page(1, 0), reader = page(2, 1);
    // Page byte 3 holds the write bits, and 0x13 covers CD-R, CD-RW and DVD-R writing; byte 2 bit
    // 3 is DVD-ROM reading, which the reader has.
    EXPECT_EQ(rec[3] & 0x13, 0x13);
    EXPECT_EQ(reader[3], 0);
    EXPECT_TRUE(reader[2] & 0x08);
    EXPECT_TRUE(rec[7] & 0x20);  // R-W in lead-in on the recorder
}

TEST_F(Bench, ReadinessFollowsTrayMediumAndChanges) {
    // Tray open and empty, then a disc loaded by the operator: becoming ready twice
    // (spin-up = 2 on 0:0, 0 here would skip), one unit attention, then ready.
    EXPECT_EQ(send(*service, 1, 2, {0, 0, 0, 0, 0, 0}).sense(), "2/3A/02");
    std::string why;
    ASSERT_TRUE(service->control({0, 0, ControlAction::Load, (dir / "data2.qodisc").string()}, &why)) << why;
    const char* expected[] = {"2/04/01", "2/04/01", "6/28/00", "", ""};
    for (const char* e : expected) EXPECT_EQ(send(*service, 0, 0, {0, 0, 0, 0, 0, 0}).sense(), e);
    // INQUIRY never reports the attention, the next command does.
    ASSERT_TRUE(service->control({0, 0, ControlAction::Load, (dir / "audio.qodisc").string()}, &why));
    EXPECT_EQ(send(*service, 0, 0, {0x12, 0, 0, 0, 36, 0}, 36).status, kCompletionGood);
    // The first command after the load gets the attention instead of running, which is why PREVENT
    // is sent again next.
    EXPECT_EQ(send(*service, 0, 0, {0x1E, 0, 0, 0, 1, 0}).sense(), "6/28/00");
    // Locked tray: neither START STOP nor the operator may take the disc out.
    EXPECT_EQ(send(*service, 0, 0, {0x1E, 0, 0, 0, 1, 0}).status, kCompletionGood);
    // START STOP UNIT with LoEj set and Start clear ejects, and the lock refuses it with 5/53/02;
    // once ALLOW clears the lock, the eject leaves no medium.
    EXPECT_EQ(send(*service, 0, 0, {0x1B, 0, 0, 0, 2, 0}).sense(), "5/53/02");
    EXPECT_FALSE(service->control({0, 0, ControlAction::Eject, {}}, &why));
    EXPECT_EQ(send(*service, 0, 0, {0x1E, 0, 0, 0, 0, 0}).status, kCompletionGood);
    EXPECT_EQ(send(*service, 0, 0, {0x1B, 0, 0, 0, 2, 0}).status, kCompletionGood);
    EXPECT_EQ(send(*service, 0, 0, {0, 0, 0, 0, 0, 0}).sense(), "2/3A/02");
    // Setting both LoEj and Start loads the tray, and the spin-up setting makes the drive go
    // through becoming ready again.
    EXPECT_EQ(send(*service, 0, 0, {0x1B, 0, 0, 0, 3, 0}).status, kCompletionGood);
    EXPECT_EQ(send(*service, 0, 0, {0, 0, 0, 0, 0, 0}).sense(), "2/04/01");
}

TEST_F(Bench, TocFormatsInLbaMsfAndBcd) {
    // Format 0 in LBA and MSF on the audio disc.
    auto lba = send(*service, 0, 0, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0xE8, 0}, 1000);
    // The allocation is 0x03E8 = 1000. Format 0 returns a 4-byte header with the first and last
    // track, then one 8-byte descriptor for each of tracks 1-3 and the lead-out (track AAh), each
    // with its start address at offset 4.
    ASSERT_EQ(lba.status, kCompletionGood) << lba.sense();
    ASSERT_EQ(lba.data.size(), 4u + 4 * 8);
    EXPECT_EQ(lba.data[2], 1);
    EXPECT_EQ(lba.data[3], 3);
    EXPECT_EQ(lba.data[4 + 8 + 1], 0x12);  // ADR 1, copy permitted
    EXPECT_EQ(vardo::loadBe32(&lba.data[4 + 8 + 4]), 375u);
    EXPECT_EQ(lba.data[4 + 24 + 2], 0xAA);
    EXPECT_EQ(vardo::loadBe32(&lba.data[4 + 24 + 4]), 863u);
    // Byte 1 bit 1 (MSF) switches the addresses to 0, minute, second, frame, with 150 frames
    // added.
    auto msf = send(*service, 0, 0, {0x43, 0x02, 0, 0, 0, 0, 0, 0x03, 0xE8, 0}, 1000);
    EXPECT_EQ(std::vector<uint8_t>(msf.data.begin() + 4 + 16 + 4, msf.data.begin() + 4 + 16 + 8),
              (std::vector<uint8_t>{0, 0, 11, 68}));  // track 3 at 743 + 150 = 00:11:68
    // Full TOC: binary on 0:0, BCD on 0:1 (lead-out 329 + 150 = 00:06:29).
    auto full = [&](uint8_t t) {
        // Format 2 (full TOC) in MSF for session 1 gives 11-byte descriptors whose POINT is byte
        // 3. A0h comes first and A2h (the lead-out) third, with its time in bytes 8-10.
        auto r = send(*service, 0, t, {0x43, 0x02, 0x02, 0, 0, 0, 1, 0x03, 0xE8, 0}, 1000);
        EXPECT_EQ(r.status, kCompletionGood) << r.sense();
        return r.data;
    };
    auto bin = full(0), bcd = full(1);
    std::string why;
    auto data = Medium::load(dir / "data.qodisc", &why);
    ASSERT_TRUE(data) << why;
    const int32_t leadout = data->layout().usedBlocks() + 150;
    // Frames split as 4500 per minute and 75 per second, and each part is BCD-coded as tens times
    // 16 plus units; for example, 29 frames becomes 0x29.
    const uint8_t m = uint8_t(leadout / 4500), sec = uint8_t(leadout / 75 % 60), f = uint8_t(leadout % 75);
    // Room for at least six descriptors: the A0h-A2h points and the audio disc's three tracks.
    ASSERT_GE(bin.size(), 4u + 11 * 6);
    EXPECT_EQ(bin[4 + 3], 0xA0);
    EXPECT_EQ(bin[4 + 22 + 3], 0xA2);
    EXPECT_EQ((std::vector<uint8_t>{bin[4 + 22 + 8], bin[4 + 22 + 9], bin[4 + 22 + 10]}), (std::vector<uint8_t>{0, 13, 38}));  // 863 + 150
    EXPECT_EQ((std::vector<uint8_t>{bcd[4 + 22 + 8], bcd[4 + 22 + 9], bcd[4 + 22 + 10]}), (std::vector<uint8_t>{uint8_t(m / 10 * 16 + m % 10), uint8_t(sec / 10 * 16 + sec % 10), uint8_t(f / 10 * 16 + f % 10)}));
    // CD-TEXT packs as pressed; ATIP only on recordable media.
    auto text = send(*service, 0, 0, {0x43, 0, 0x05, 0, 0, 0, 0, 0x1F, 0xFF, 0}, 8191);
    // Format 5 returns CD-TEXT as 18-byte packs after the 4-byte header, and the first pack's type
    // is 80h.
    ASSERT_EQ(text.status, kCompletionGood);
    EXPECT_EQ((text.data.size() - 4) % 18, 0u);
    EXPECT_EQ(text.data[4], 0x80);
    // ATIP is refused on the pressed audio disc, and so is a starting track of 7, which is past
    // the disc's last track.
    EXPECT_EQ(send(*service, 0, 0, {0x43, 0, 0x04, 0, 0, 0, 0, 0, 28, 0}, 28).sense(), "5/24/00");
    EXPECT_EQ(send(*service, 0, 0, {0x43, 0, 0, 0, 0, 0, 7, 0, 20, 0}, 20).sense(), "5/24/00");
}

TEST_F(Bench, BlankRecordableReportsAtipDiscAndTrackInformation) {
    std::string why;
    // The blank CD-R replaces the data disc in 0:1, and two TEST UNIT READY commands are sent,
    // unchecked, before the disc is queried.
    ASSERT_TRUE(service->control({0, 1, ControlAction::Load, (dir / "blank.qodisc").string()}, &why)) << why;
    send(*service, 0, 1, {0, 0, 0, 0, 0, 0});
    send(*service, 0, 1, {0, 0, 0, 0, 0, 0});
    auto di = send(*service, 0, 1, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34);
    ASSERT_EQ(di.status, kCompletionGood) << di.sense();
    EXPECT_EQ(di.data[2] & 0x03, 0);  // blank
    // Disc information bytes 17-19 carry the same three values that the ATIP check below expects
    // at its bytes 8-10.
    EXPECT_EQ((std::vector<uint8_t>{di.data[17], di.data[18], di.data[19]}), (std::vector<uint8_t>{97, 26, 66}));
    // READ TRACK INFORMATION of track 1: byte 6 bit 6 marks the track blank, and bytes 16-19 (free
    // blocks) equal the whole default CD-R capacity.
    auto ti = send(*service, 0, 1, {0x52, 1, 0, 0, 0, 1, 0, 0, 36, 0}, 36);
    ASSERT_EQ(ti.status, kCompletionGood) << ti.sense();
    EXPECT_TRUE(ti.data[6] & 0x40);
    EXPECT_EQ(vardo::loadBe32(&ti.data[16]), static_cast<uint32_t>(defaultCapacity(MediumKind::CdR)));
    auto atip = send(*service, 0, 1, {0x43, 0, 0x04, 0, 0, 0, 0, 0, 28, 0}, 28);
    ASSERT_EQ(atip.status, kCompletionGood) << atip.sense();
    EXPECT_EQ((std::vector<uint8_t>{atip.data[8], atip.data[9], atip.data[10]}), (std::vector<uint8_t>{97, 26, 66}));
    // TOC format 0 is refused on a disc that has no tracks.
    EXPECT_EQ(send(*service, 0, 1, {0x43, 0, 0, 0, 0, 0, 0, 0, 20, 0}, 20).sense(), "5/24/00");
    // A CD in the drive has no DVD structure; a blank DVD-R does.
    EXPECT_EQ(send(*service, 0, 1, {0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x04, 0, 0}, 2052).sense(), "5/30/02");
    ASSERT_TRUE(service->control({0, 1, ControlAction::Load, (dir / "dvdr.qodisc").string()}, &why)) << why;
    send(*service, 0, 1, {0, 0, 0, 0, 0, 0});
    send(*service, 0, 1, {0, 0, 0, 0, 0, 0});
    // READ DVD STRUCTURE format 0 with allocation 0x0804 = 2052, that is the 4-byte header plus
    // 2048 bytes; with the CD loaded the same command failed with 5/30/02.
    auto dvd = send(*service, 0, 1, {0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x04, 0, 0}, 2052);
    ASSERT_EQ(dvd.status, kCompletionGood) << dvd.sense();
    EXPECT_EQ(dvd.data.size(), 2052u);
    EXPECT_EQ(dvd.data[4] >> 4, 2);  // DVD-R book
}

TEST_F(Bench, ReadCdFormsAndSizes) {
    // expected is the sector type placed in CDB byte 1 bits 2-4, byte9 holds the field-selection
    // flags, and sub selects the sub-channel in byte 10.
    struct Case {
        uint32_t lba;
        uint8_t expected, byte9, sub;
        int bytes;  // per block, -1: refused
        const char* sense;
    };
    // Audio at 10, Mode 1 data on the other disc at 20.
    const Case audio[] = {
        {10, 0, 0x10, 0, 2352, ""},        {10, 1, 0xF8, 0, 2352, ""},  {10, 0, 0x10, 2, 2352 + 16, ""},
        {10, 0, 0x10, 1, 2352 + 96, ""},   {10, 0, 0x12, 0, 2352 + 294, ""}, {10, 0, 0x14, 0, 2352 + 296, ""},
        {10, 2, 0x10, 0, -1, "5/64/00"},   {10, 0, 0x10, 3, -1, "5/24/00"},
    };
    // Flag 10h gives user data only, and F8h gives sync, header, user data and EDC/ECC (2352
    // bytes). 12h and 14h add 294 or 296 bytes of C2 information. Sub 1 adds 96 raw sub-channel
    // bytes and sub 2 adds 16 Q bytes, while sub 3 is refused. Asking for Mode 1 on an audio track
    // gives 5/64/00.
    for (const auto& c : audio) {
        // Each read covers two blocks, so every expected size is doubled.
        auto r = send(*service, 0, 0, cdb12(0xBE, c.lba, 2, uint8_t(c.expected << 2), c.byte9, c.sub), 20000);
        if (c.bytes < 0) {
            EXPECT_EQ(r.sense(), c.sense) << int(c.byte9) << "/" << int(c.sub);
        } else {
            EXPECT_EQ(r.status, kCompletionGood) << r.sense();
            EXPECT_EQ(r.data.size(), size_t(c.bytes) * 2) << int(c.byte9) << "/" << int(c.sub);
        }
    }
    // On Mode 1 data, 78h (header, user data, EDC/ECC) gives 4 + 2048 + 288 = 2340 bytes and 18h
    // gives 2336. Asking for audio is an illegal mode, and sync with user data but no header is an
    // invalid field.
    const Case data[] = {
        {20, 2, 0x10, 0, 2048, ""},  {20, 0, 0xF8, 0, 2352, ""}, {20, 0, 0x78, 0, 2340, ""},
        {20, 0, 0x18, 0, 2336, ""},  {20, 1, 0x10, 0, -1, "5/64/00"}, {20, 0, 0x90, 0, -1, "5/24/00"},
    };
    for (const auto& c : data) {
        auto r = send(*service, 0, 1, cdb12(0xBE, c.lba, 1, uint8_t(c.expected << 2), c.byte9, c.sub), 20000);
        if (c.bytes < 0) EXPECT_EQ(r.sense(), c.sense) << int(c.byte9);
        else EXPECT_EQ(r.data.size(), size_t(c.bytes)) << int(c.byte9) << " " << r.sense();
    }
    // The raw form carries sync, a BCD header of LBA + 150 and mode 1.
    auto raw = send(*service, 0, 1, cdb12(0xBE, 20, 1, 0, 0xF8, 0), 2352);
    // Bytes 0-11 are the sync pattern. LBA 20 plus 150 is 170 frames, that is 2 seconds and 20
    // frames, written as BCD minute, second and frame, followed by mode 1.
    EXPECT_EQ((std::vector<uint8_t>(raw.data.begin(), raw.data.begin() + 16)),
              (std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x00, 0x02, 0x20, 0x01}));  // 00:02:20
    // LBA 400 is out of range for the data disc.
    EXPECT_EQ(send(*service, 0, 1, cdb12(0xBE, 400, 1, 0, 0x10, 0), 2352).sense(), "5/21/00");
}

TEST_F(Bench, ReadTenUsesTheBlockSizeModeSelectSet) {
    // The audio disc cannot be read in the default 2048-byte blocks, so READ(10) reports an
    // illegal mode for this track.
    EXPECT_EQ(send(*service, 0, 0, {0x28, 0, 0, 0, 0, 10, 0, 0, 1, 0}, 2048).sense(), "5/64/00");
    std::vector<uint8_t> params(16, 0);  // MODE SELECT(10) header + block descriptor of 2352
    // Header byte 7 gives a block descriptor length of 8, and the descriptor's block length sits
    // big-endian in its bytes 5-7, here 0x000930 = 2352.
    params[7] = 8;
    params[8 + 6] = 0x09;
    params[8 + 7] = 0x30;
    // MODE SELECT(10) with PF set sends the 16-byte parameter list as data out.
    EXPECT_EQ(send(*service, 0, 0, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 16, 0}, 0, params).status, kCompletionGood);
    auto r10 = send(*service, 0, 0, {0x28, 0, 0, 0, 0, 10, 0, 0, 2, 0}, 4704);
    auto cd = send(*service, 0, 0, cdb12(0xBE, 10, 2, 0, 0x10, 0), 4704);
    ASSERT_EQ(r10.status, kCompletionGood) << r10.sense();
    // With 2352-byte blocks, READ(10) returns the same bytes as READ CD with user data only, two
    // blocks at LBA 10.
    EXPECT_EQ(r10.data, cd.data);
    // In MODE SENSE(6) of page 1 the block descriptor follows the 4-byte header, and its block
    // length at bytes 5-7 now reads 2352.
    auto sense = send(*service, 0, 0, {0x1A, 0, 0x01, 0, 100, 0}, 100);
    EXPECT_EQ(vardo::loadBe24(&sense.data[4 + 5]), 2352u);
    params[8 + 6] = 0x01;  // 300 bytes: no drive reads that
    params[8 + 7] = 0x2C;
    // A block length of 0x012C = 300 is refused as an invalid field in the parameter list.
    EXPECT_EQ(send(*service, 0, 0, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 16, 0}, 0, params).sense(), "5/26/00");
    // READ(10) of the ISO in 2048-byte blocks returns the image.
    auto iso = readBytes(dir / "data.iso");
    // Target 1 still reads 2048-byte blocks, because the block size set above belongs to target 0
    // alone.
    auto r = send(*service, 0, 1, {0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0}, 2048);
    ASSERT_EQ(r.status, kCompletionGood) << r.sense();
    EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), iso.begin() + 16 * 2048));
}

TEST_F(Bench, SubChannelReportsMcnIsrcAndTheHeadDuringPlay) {
    // READ SUB-CHANNEL with SubQ set uses format 2 for the media catalogue number and format 3 for
    // the ISRC of the track in byte 6. Byte 8 bit 7 says whether the value is valid, and track 3
    // has none.
    auto mcn = send(*service, 0, 0, {0x42, 0, 0x40, 2, 0, 0, 0, 0, 24, 0}, 24);
    ASSERT_EQ(mcn.status, kCompletionGood);
    EXPECT_TRUE(mcn.data[8] & 0x80);
    EXPECT_EQ(std::string(mcn.data.begin() + 9, mcn.data.begin() + 22), "0123456789012");
    auto isrc = send(*service, 0, 0, {0x42, 0, 0x40, 3, 0, 0, 2, 0, 24, 0}, 24);
    EXPECT_EQ(std::string(isrc.data.begin() + 9, isrc.data.begin() + 21), "JPABC2600002");
    auto none = send(*service, 0, 0, {0x42, 0, 0x40, 3, 0, 0, 3, 0, 24, 0}, 24);
    EXPECT_FALSE(none.data[8] & 0x80);
    // Play across track 2's pregap: the head reports index 0 with the time counting down,
    // then index 1 at the track start.
    ASSERT_EQ(send(*service, 0, 0, {0x45, 0, 0, 0, 0x01, 0x75, 0, 0, 4, 0}).status, kCompletionGood);  // 373
    // PLAY AUDIO(10) started at LBA 0x0175 = 373 for 4 blocks, two blocks before track 2 starts at
    // 375. Each format 1 poll reads the track and index from bytes 6 and 7, and audio status 11h
    // in byte 1 means play is in progress, so the loop stops once play ends.
    std::vector<std::pair<int, int>> seen;  // (track, index)
    for (int i = 0; i < 6; ++i) {
        auto pos = send(*service, 0, 0, {0x42, 0, 0x40, 1, 0, 0, 0, 0, 16, 0}, 16);
        seen.emplace_back(pos.data[6], pos.data[7]);
        if (pos.data[1] != 0x11) break;
    }
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(2, 0));
    EXPECT_EQ(seen.back(), std::make_pair(2, 1));
    // Play on the data disc is an illegal mode for the track.
    EXPECT_EQ(send(*service, 0, 1, {0x45, 0, 0, 0, 0, 20, 0, 0, 4, 0}).sense(), "5/64/00");  // data track
}

TEST_F(Bench, InjectedFaultsShowAsRealDrivesReportThem) {
    std::string why;
    ASSERT_TRUE(service->control({0, 1, ControlAction::Fault, "medium-error=100"}, &why)) << why;
    // READ(10) of LBA 96 (0x60) for 8 blocks covers 96-103 and so hits 100, giving a medium error
    // with that LBA in the information field and no data. A read of LBA 90-97 misses it.
    auto bad = send(*service, 0, 1, {0x28, 0, 0, 0, 0, 96, 0, 0, 8, 0}, 8 * 2048);
    EXPECT_EQ(bad.sense(), "3/11/00");
    EXPECT_EQ(bad.info, 100);
    EXPECT_TRUE(bad.data.empty());
    EXPECT_EQ(send(*service, 0, 1, {0x28, 0, 0, 0, 0, 90, 0, 0, 8, 0}, 8 * 2048).status, kCompletionGood);
    ASSERT_TRUE(service->control({0, 1, ControlAction::Fault, "not-ready=2"}, &why));
    // not-ready=2 makes the next two commands not ready, and the INQUIRY in between does not use
    // one of them up.
    EXPECT_EQ(send(*service, 0, 1, {0, 0, 0, 0, 0, 0}).sense(), "2/04/01");
    EXPECT_EQ(send(*service, 0, 1, {0x12, 0, 0, 0, 36, 0}, 36).status, kCompletionGood);  // INQUIRY answers
    EXPECT_EQ(send(*service, 0, 1, {0, 0, 0, 0, 0, 0}).sense(), "2/04/01");
    EXPECT_EQ(send(*service, 0, 1, {0, 0, 0, 0, 0, 0}).status, kCompletionGood);
    ASSERT_TRUE(service->control({0, 1, ControlAction::Fault, "hang=0x25"}, &why));
    // hang=0x25 leaves the next READ CAPACITY without an answer.
    EXPECT_TRUE(send(*service, 0, 1, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8).hung);
    EXPECT_FALSE(send(*service, 0, 1, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8).hung);  // once
    ASSERT_TRUE(service->control({0, 1, ControlAction::Fault, "gone"}, &why));
    // After the gone fault the device answers as absent and drops out of the list, which shrinks
    // from six entries to five.
    EXPECT_EQ(send(*service, 0, 1, {0, 0, 0, 0, 0, 0}).status, kCompletionNoDevice);
    EXPECT_EQ(service->devices().size(), 5u);
    EXPECT_FALSE(service->control({0, 1, ControlAction::Fault, "explode"}, &why));
    EXPECT_NE(why.find("unknown fault"), std::string::npos);
    // The command log keeps the sequence with its outcomes.
    ASSERT_TRUE(service->control({0, 1, ControlAction::Log, {}}, &why));
    // The log holds each CDB in hex with its outcome; this is the earlier read at LBA 0x60.
    EXPECT_NE(why.find("28000000006000000800 CHECK 3/11/00"), std::string::npos) << why;
    EXPECT_NE(why.find("HANG"), std::string::npos);
}

TEST_F(Bench, TimingModelPacesReadsByTheSpeed) {
    std::string why;
    auto slow = Service::fromBusText("[device 0 0]\nspeed = 1\ntime-scale = 0.2\nspin-up = 0\nmedium = data2.qodisc\n", dir.path(), &why);
    ASSERT_TRUE(slow) << why;
    auto t0 = std::chrono::steady_clock::now();
    // 75 blocks take one second at 1x, and a time scale of 0.2 makes that 200 ms, which is checked
    // against 190 ms.
    auto r = send(*slow, 0, 0, {0x28, 0, 0, 0, 0, 0, 0, 0, 75, 0}, 75 * 2048);  // one second at 1x
    ASSERT_EQ(r.status, kCompletionGood) << r.sense();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));
}

TEST_F(Bench, TapeRecordsToASimhContainer) {
    auto tur = send(*service, 1, 5, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(tur.status, kCompletionGood) << tur.sense();
    // MODE SENSE(6) of page 0Fh with allocation 0x1C = 28 returns a 4-byte header with block
    // descriptor length 8 in byte 3. The descriptor follows, with the density code in its byte 0
    // (data[4]), and then the page starts at data[12].
    auto ms = send(*service, 1, 5, {0x1A, 0, 0x0F, 0, 0x1C, 0}, 0x1C);
    ASSERT_EQ(ms.data.size(), 28u);
    EXPECT_EQ(ms.data[3], 8);
    EXPECT_EQ(ms.data[4], 0x19);  // density code of the DLT drive
    EXPECT_EQ(ms.data[12], 0x0F);
    std::vector<uint8_t> label(80, 'L'), data(33, 'D');
    // A variable-length WRITE(6) of an 80-byte record, then WRITE FILEMARKS for one mark, then a
    // 33-byte record and another mark.
    EXPECT_EQ(send(*service, 1, 5, {0x0A, 0, 0, 0, 80, 0}, 0, label).status, kCompletionGood);
    EXPECT_EQ(send(*service, 1, 5, {0x10, 0, 0, 0, 1, 0}).status, kCompletionGood);
    EXPECT_EQ(send(*service, 1, 5, {0x0A, 0, 0, 0, 33, 0}, 0, data).status, kCompletionGood);
    EXPECT_EQ(send(*service, 1, 5, {0x10, 0, 0, 0, 1, 0}).status, kCompletionGood);
    // The container: length, bytes (odd length padded), length; a zero word per mark.
    auto tap = readBytes(dir / "tape.tap");
    // The file is 4 + 80 + 4 for the label record, 4 for the mark, 4 + 34 + 4 for the 33-byte
    // record padded to even, and 4 for the second mark, 138 bytes in all. That puts the label's
    // trailing length at 84, the mark at 88 and the next length at 92.
    ASSERT_EQ(tap.size(), 4 + 80 + 4 + 4 + 4 + 34 + 4 + 4);
    EXPECT_EQ(vardo::loadLe32(&tap[0]), 80u);
    EXPECT_EQ(vardo::loadLe32(&tap[84]), 80u);
    EXPECT_EQ(vardo::loadLe32(&tap[88]), 0u);
    EXPECT_EQ(vardo::loadLe32(&tap[92]), 33u);
    // REWIND, then variable READ(6) calls of 80 bytes return the label and then the mark, reported
    // with ASCQ 01.
    EXPECT_EQ(send(*service, 1, 5, {0x01, 0, 0, 0, 0, 0}).status, kCompletionGood);
    auto first = send(*service, 1, 5, {0x08, 0, 0, 0, 80, 0}, 80);
    EXPECT_EQ(first.data, label);
    auto mark = send(*service, 1, 5, {0x08, 0, 0, 0, 80, 0}, 80);
    EXPECT_EQ(mark.asc, 0x00);
    EXPECT_EQ(mark.ascq, 0x01);  // file mark detected
    // Asking for 40 bytes from a 33-byte record returns 33 bytes, with the residue 40 - 33 = 7 in
    // the information field.
    auto shortRead = send(*service, 1, 5, {0x08, 0, 0, 0, 40, 0}, 40);
    EXPECT_EQ(shortRead.data.size(), 33u);
    EXPECT_EQ(shortRead.info, 7);  // residue of an incorrect length
    // Space back over one mark: we stand before the mark after the label.
    EXPECT_EQ(send(*service, 1, 5, {0x11, 0x01, 0xFF, 0xFF, 0xFF, 0}).status, kCompletionGood);
    auto again = send(*service, 1, 5, {0x08, 0, 0, 0, 80, 0}, 80);
    EXPECT_EQ(again.ascq, 0x01);
    // The SPACE before the read above used code 1 with count FFFFFFh, which is -1 in 24-bit two's
    // complement, to move back one filemark. Code 3 here goes to end of data, where a read gets
    // sense key 8, blank check.
    EXPECT_EQ(send(*service, 1, 5, {0x11, 0x03, 0, 0, 0, 0}).status, kCompletionGood);
    EXPECT_EQ(send(*service, 1, 5, {0x08, 0, 0, 0, 80, 0}, 80).key, 0x8);  // end of data
    auto limits = send(*service, 1, 5, {0x05, 0, 0, 0, 0, 0}, 6);
    EXPECT_EQ(limits.data.size(), 6u);
}

TEST(BusFile, RefusesWhatItCannotBuild) {
    // Every bus text must be refused with a non-empty reason; the missing medium case names an
    // absolute path that does not exist.
    const std::pair<const char*, const char*> cases[] = {
        {"unknown section", "[drive 0 0]\n"},
        {"duplicate device", "[device 0 0]\n[device 0 0]\n"},
        {"target out of range", "[device 0 300]\n"},
        {"vendor too long", "[device 0 0]\nvendor = ABCDEFGHIJ\n"},
        {"bad kind", "[device 0 0]\nreads = bluray\n"},
        {"dvd writer that cannot read dvd", "[device 0 0]\nreads = cd\nwrites = cd,dvd\n"},
        {"unknown key", "[device 0 0]\ncolour = red\n"},
        {"bad time scale", "[device 0 0]\ntime-scale = fast\n"},
        {"missing medium", "[device 0 0]\nmedium = /nonexistent/disc\n"},
        {"bad fault", "[device 0 0]\nfault = melt\n"},
    };
    for (const auto& [what, text] : cases) {
        std::string why;
        EXPECT_FALSE(Service::fromBusText(text, "/tmp", &why)) << what << ": " << text;
        EXPECT_FALSE(why.empty()) << what;
    }
}
