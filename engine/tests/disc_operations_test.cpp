// Blanking, formatting and closing a session against a scripted recorder that keeps its
// write parameters page, takes its time after immediate commands and can refuse forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "check_condition.h"
#include "control/disc_operations.h"

using namespace qo;
using qo::test::failedWith;

namespace {

// A recorder with page 5, busy for `busyProbes` answers after an immediate command.
struct Recorder : CommandPort {
    // Page 5 is 0x34 bytes, with page code 5 and length 0x32 (52 - 2). MODE SENSE serves it after
    // an 8-byte header, and MODE SELECT copies it back from the same offset. This lets tests read
    // what the code under test wrote.
    std::vector<uint8_t> page5 = std::vector<uint8_t>(0x34, 0);
    // Every command is recorded in order. Only data sent to the device goes into dataOut.
    std::vector<Command> sent;
    std::vector<std::vector<uint8_t>> dataOut;
    // The number of probe answers that fail with 2/0x04/0x07 before a probe succeeds.
    int busyProbes = 0;
    bool refuseImmediateBlank = false;
    bool refuseOpenClose = false;  // CLOSE with the multisession field set fails
    bool refuseClose = false;
    // A negative capacity makes READ CAPACITY fail with 5/0x20/0.
    int32_t capacity = -1;  // READ CAPACITY fails when negative
    // With -1, aborted() never turns true. Otherwise it turns true once probes reaches this count.
    int abortAfterProbes = -1;
    int probes = 0;
    // The total of all pause calls in milliseconds; no time actually passes.
    uint32_t paused = 0;
    // Progress indications of the busy answers, in turn (none once used up).
    std::vector<uint16_t> busyProgress;
    // What REQUEST SENSE reports of a format going on in the background, in turn; then nothing.
    std::vector<uint16_t> backgroundProgress;

    Recorder() {
        page5[0] = 0x05;
        page5[1] = 0x32;
        page5[2] = 0x52;  // BUFE, test write, session-at-once
        page5[3] = 0xC5;  // multisession, data, pre-emphasis
        page5[4] = 0x08;
        page5[8] = 0x20;
    }
    bool aborted() const override { return abortAfterProbes >= 0 && probes >= abortAfterProbes; }
    void pause(uint32_t ms) override { paused += ms; }

    // Counts every TEST UNIT READY and READ DISC INFORMATION. Each busy answer takes the next
    // progress value in turn.
    Reply probe() {
        ++probes;
        if (busyProbes > 0) {
            --busyProbes;
            Reply r = failedWith(2, 0x04, 0x07);
            if (!busyProgress.empty()) {
                withProgress(r.sense, busyProgress.front());
                busyProgress.erase(busyProgress.begin());
            }
            return r;
        }
        return {};
    }

    // Fixed sense with additional length 10, the SKSV bit 0x80 in byte 15 and the 16-bit progress
    // big-endian in bytes 16 and 17.
    static void withProgress(SenseRecord& sense, uint16_t progress) {
        sense[0] = 0x70;
        sense[7] = 10;
        sense[15] = 0x80;
        sense[16] = uint8_t(progress >> 8);
        sense[17] = uint8_t(progress);
    }

    Reply send(const Command& c, std::span<uint8_t> data) override {
        sent.push_back(c);
        if (c.direction == Direction::ToDevice) dataOut.emplace_back(data.begin(), data.end());
        Reply r;
        switch (c.opcode()) {
        case 0x5A:  // MODE SENSE(10)
            std::fill(data.begin(), data.end(), 0);
            // Only page 5 is answered; any other page fails with 5/0x24/0.
            if ((c.cdb[2] & 0x3F) != 0x05) return failedWith(5, 0x24, 0x00);
            std::copy(page5.begin(), page5.end(), data.begin() + 8);
            r.transferred = static_cast<uint32_t>(8 + page5.size());
            return r;
        case 0x55:  // MODE SELECT(10)
            std::copy(data.begin() + 8, data.begin() + 8 + static_cast<ptrdiff_t>(page5.size()), page5.begin());
            return r;
        case 0xA1:  // BLANK
            // Only a BLANK with the immediate bit 0x10 is refused, so a retry without it succeeds.
            if ((c.cdb[1] & 0x10) && refuseImmediateBlank) return failedWith(5, 0x24, 0x00);
            return r;
        case 0x5B:  // CLOSE TRACK/SESSION
            // With refuseOpenClose, CLOSE fails only while the multisession bits 0xC0 are set in
            // byte 3 of the stored page.
            if (refuseClose || (refuseOpenClose && (page5[3] & 0xC0))) return failedWith(5, 0x72, 0x03);
            return r;
        case 0x00:  // TEST UNIT READY
        case 0x51:  // READ DISC INFORMATION
            return probe();
        case 0x03: {  // REQUEST SENSE
            SenseRecord sense{};
            sense[0] = 0x70;
            sense[7] = 10;
            if (!backgroundProgress.empty()) {
                withProgress(sense, backgroundProgress.front());
                // While background progress remains, the sense carries 0x04/0x04 with that
                // progress. After that it carries no progress.
                sense[12] = 0x04;
                sense[13] = 0x04;
                backgroundProgress.erase(backgroundProgress.begin());
            }
            // Copies no more than the allocation length allows.
            const size_t n = std::min(data.size(), sense.size());
            std::copy_n(sense.begin(), n, data.begin());
            r.transferred = static_cast<uint32_t>(n);
            return r;
        }
        case 0x25:  // READ CAPACITY
            if (capacity < 0) return failedWith(5, 0x20, 0x00);
            // Answers the last block address, capacity - 1, big-endian; a capacity of 300 gives
            // 299.
            data[0] = uint8_t((capacity - 1) >> 24);
            data[1] = uint8_t((capacity - 1) >> 16);
            data[2] = uint8_t((capacity - 1) >> 8);
            data[3] = uint8_t(capacity - 1);
            return r;
        default:
            return r;
        }
    }

    std::vector<uint8_t> opcodes() const {
        std::vector<uint8_t> v;
        for (const auto& c : sent) v.push_back(c.opcode());
        return v;
    }
    const Command* first(uint8_t opcode) const {
        for (const auto& c : sent)
            if (c.opcode() == opcode) return &c;
        return nullptr;
    }
    size_t count(uint8_t opcode) const {
        return size_t(std::count_if(sent.begin(), sent.end(), [&](const Command& c) { return c.opcode() == opcode; }));
    }
};

}  // namespace

// BLANK type is 1 for quick and 0 for full, and full wins when both are set, always with the
// immediate bit 0x10. Three busy answers and one ready answer mean four READ DISC INFORMATION
// commands and three 2000 ms pauses.
TEST(Blanking, QuickAndFullWithTheImmediateBitThenPollsUntilTheDriveAnswers) {
    struct Case { int32_t mode; uint8_t type; };
    for (const auto& c : {Case{erase_mode::quick, 1}, Case{erase_mode::full, 0}, Case{erase_mode::quick | erase_mode::full, 0}}) {
        Recorder drive;
        drive.busyProbes = 3;
        std::vector<std::pair<int32_t, int32_t>> progress;
        EXPECT_EQ(eraseDrive(drive, c.mode, false, [&](int32_t d, int32_t t) { progress.push_back({d, t}); }), 1);
        const Command* blank = drive.first(0xA1);
        ASSERT_NE(blank, nullptr);
        EXPECT_EQ(blank->cdb[1], 0x10 | c.type) << "mode " << c.mode;
        EXPECT_EQ(drive.count(0x51), 4u) << "polled through three busy answers";
        EXPECT_EQ(drive.paused, 3u * 2000);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), std::make_pair(100, 100));
    }
    Recorder idle;
    // Mode 0 sends nothing and still returns 1.
    EXPECT_EQ(eraseDrive(idle, 0, false, {}), 1);
    EXPECT_TRUE(idle.sent.empty()) << "neither quick nor full: nothing is sent";
}

TEST(Blanking, ProgressRisesWithTheDrivesOwnIndication) {
    Recorder drive;
    drive.busyProbes = 4;
    // A quarter, a half, three quarters; the fourth busy answer gives none.
    drive.busyProgress = {0x4000, 0x8000, 0xC000};
    std::vector<int32_t> seen;
    ASSERT_EQ(eraseDrive(drive, erase_mode::full, false, [&](int32_t d, int32_t t) {
        EXPECT_EQ(t, 100);
        seen.push_back(d);
    }), 1);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 25, 50, 75, 100}));
}

TEST(Blanking, ProgressIndicationOnlyFromFixedSenseThatCarriesOne) {
    struct Case {
        const char* name;
        uint8_t format, key, additional, sks;
        std::optional<uint16_t> progress;
    };
    // An indication is read only from codes 0x70 or 0x71 with SKSV set, an additional length that
    // reaches byte 17 (10 does, 6 does not) and a key other than 5.
    const Case cases[] = {
        {"not ready, current", 0x70, 2, 10, 0x80, 0x1234},
        {"no sense, deferred", 0x71, 0, 10, 0x80, 0x1234},
        {"SKSV clear", 0x70, 2, 10, 0x00, std::nullopt},
        {"illegal request: a field pointer", 0x70, 5, 10, 0x80, std::nullopt},
        {"too short for the specific bytes", 0x70, 2, 6, 0x80, std::nullopt},
        {"descriptor format", 0x72, 2, 10, 0x80, std::nullopt},
        {"no sense data at all", 0x00, 0, 0, 0x00, std::nullopt},
    };
    for (const auto& c : cases) {
        SenseRecord s{};
        s[0] = c.format;
        s[2] = c.key;
        s[7] = c.additional;
        s[15] = c.sks;
        s[16] = 0x12;
        s[17] = 0x34;
        EXPECT_EQ(progressIndication(s), c.progress) << c.name;
    }
}

TEST(Blanking, DriveRefusingTheImmediateBitStillBlanks) {
    Recorder drive;
    drive.refuseImmediateBlank = true;
    EXPECT_EQ(eraseDrive(drive, erase_mode::quick, false, {}), 1);
    // After the refused immediate BLANK, a second BLANK is sent with type 1 only.
    ASSERT_EQ(drive.count(0xA1), 2u);
    EXPECT_EQ(drive.sent.back().cdb[1], 0x01) << "second BLANK without the immediate bit";
    EXPECT_EQ(drive.count(0x51), 0u) << "answered when done: no poll";
}

TEST(Blanking, AbortEndsThePollAndANeverReadyDriveIsAFailure) {
    Recorder drive;
    drive.busyProbes = 1000000;
    drive.abortAfterProbes = 5;
    // The abort after five probes returns 81 after exactly five polls. A drive that never becomes
    // ready ends at -10, never at 1.
    EXPECT_EQ(eraseDrive(drive, erase_mode::full, false, {}), 81);
    EXPECT_EQ(drive.count(0x51), 5u);

    Recorder stuck;
    stuck.busyProbes = 1000000;
    EXPECT_EQ(eraseDrive(stuck, erase_mode::quick, false, {}), -10) << "never reported as success";
}

TEST(Blanking, RewritableDvdOfTheTypeBit12WriterIsOverwrittenWithZeros) {
    struct Case { int32_t mode, capacity, blocks; };
    // In every case, zeros are written from block 0 with WRITE(10) in consecutive runs of at most
    // 16 blocks, and no BLANK is sent. The count is the capacity, at most 1024, or 1024 when READ
    // CAPACITY fails, in both modes.
    const Case cases[] = {
        {erase_mode::quick, 5000, 1024},
        {erase_mode::quick, 300, 300},  // a small disc: nothing written past its end
        {erase_mode::full, 100, 100},
        {erase_mode::full, -1, 1024},  // no capacity: the first 1024 blocks
        {erase_mode::full, 40, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        Recorder drive;
        drive.capacity = c.capacity;
        int32_t done = 0, total = 0;
        ASSERT_EQ(eraseDrive(drive, c.mode, true, [&](int32_t d, int32_t t) { done = d, total = t; }), 1);
        int32_t next = 0;
        for (size_t i = 0; i < drive.sent.size(); ++i) {
            const Command& w = drive.sent[i];
            if (w.opcode() != 0x2A) continue;
            // The block address is taken from CDB bytes 2 to 5 and the block count from bytes 7
            // and 8, both big-endian.
            const int32_t lba = (w.cdb[2] << 24) | (w.cdb[3] << 16) | (w.cdb[4] << 8) | w.cdb[5];
            const int32_t n = (w.cdb[7] << 8) | w.cdb[8];
            EXPECT_EQ(lba, next);
            EXPECT_LE(n, 16);
            next += n;
        }
        EXPECT_EQ(next, c.blocks);
        for (const auto& d : drive.dataOut) EXPECT_TRUE(std::all_of(d.begin(), d.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(done, c.blocks);
        EXPECT_EQ(total, c.blocks);
        EXPECT_EQ(drive.count(0xA1), 0u);
    }
    // Overwriting is chosen for the typeBit12 writer with this DVD medium while it is appendable.
    // It is not chosen once the disc is formatted, nor for a closed CD-RW.
    DriveTraits writer;
    writer.typeBit12 = true;
    DiscDescription disc;
    disc.medium = medium::dvdOfClass3500;
    disc.discState = disc_state::appendable;
    EXPECT_TRUE(erasesByOverwriting(writer, disc));
    disc.discState = disc_state::formatted;
    EXPECT_FALSE(erasesByOverwriting(writer, disc)) << "formatted and empty: nothing to overwrite";
    disc.discState = disc_state::closed;
    disc.medium = medium::cdRw;
    EXPECT_FALSE(erasesByOverwriting(writer, disc));
}

TEST(Blanking, TestWriteBitIsClearedBeforeErasing) {
    Recorder drive;
    // Byte 2 goes from 0x52 to 0x42, so only bit 0x10 is cleared.
    ASSERT_EQ(clearTestWrite(drive), 1);
    EXPECT_EQ(drive.page5[2], 0x42) << "only the test bit changes";
    const size_t sent = drive.sent.size();
    ASSERT_EQ(clearTestWrite(drive), 1);
    // The second call sends just one command, the MODE SENSE, because the bit is already clear.
    EXPECT_EQ(drive.sent.size(), sent + 1) << "a page without the bit is not written";
}

TEST(Formatting, ParameterListAndWaitUntilReady) {
    struct Case { int32_t mode, size, option; std::vector<uint8_t> list; };
    // A 4-byte header 00 A2 00 08, then the block count big-endian (2295104 = 0x00230540; 1000 =
    // 0x3E8), 0x98 and three bytes. These three are 00 00 00 for mode 0, and 01 02 03 for mode 1
    // << 18 with option 0x0102.
    const Case cases[] = {
        {0, 2295104, 0, {0x00, 0xA2, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x98, 0x00, 0x00, 0x00}},
        {1 << 18, 1000, 0x0102, {0x00, 0xA2, 0x00, 0x08, 0x00, 0x00, 0x03, 0xE8, 0x98, 0x01, 0x02, 0x03}},
    };
    for (const auto& c : cases) {
        Recorder drive;
        drive.busyProbes = 2;
        ASSERT_EQ(formatDisc(drive, c.mode, c.size, c.option), 1);
        const Command* format = drive.first(0x04);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->cdb[1], 0x11) << "format data follows";
        EXPECT_EQ(format->direction, Direction::ToDevice);
        ASSERT_EQ(drive.dataOut.size(), 1u);
        EXPECT_EQ(drive.dataOut[0], c.list);
        // Two busy answers and one ready answer give three TEST UNIT READY commands. The pauses
        // are 1000 ms once, then 2000 ms per busy answer.
        EXPECT_EQ(drive.count(0x00), 3u);
        EXPECT_EQ(drive.paused, 1000u + 2 * 2000);
    }
    Recorder aborted;
    aborted.busyProbes = 1000000;
    aborted.abortAfterProbes = 2;
    EXPECT_EQ(formatDisc(aborted, 0, 100, 0), 81);
}

TEST(Formatting, ProgressWhileNotReadyAndWhileFormattingInTheBackground) {
    Recorder drive;
    drive.busyProbes = 1;
    drive.busyProgress = {0x2000};
    drive.backgroundProgress = {0x6000, 0xA000, 0xF000};
    std::vector<int32_t> seen;
    ASSERT_EQ(formatDisc(drive, 0, 1000, 0, [&](int32_t d, int32_t) { seen.push_back(d); }), 1);
    // Percentages are truncated: 0x2000 gives 12 (from 12.5), 0x6000 gives 37, 0xA000 gives 62 and
    // 0xF000 gives 93.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 12, 37, 62, 93, 100}));
    // Three REQUEST SENSE answers carry progress, and the fourth, which carries none, ends the
    // follow-up.
    EXPECT_EQ(drive.count(0x03), 4u) << "followed until the drive stopped reporting progress";
    ASSERT_NE(drive.first(0x03), nullptr);
    EXPECT_EQ(drive.first(0x03)->cdb[4], 18) << "room for the sense-key specific bytes";

    Recorder aborted;
    aborted.backgroundProgress = std::vector<uint16_t>(100, 0x1000);
    aborted.abortAfterProbes = 1;  // the one TEST UNIT READY answered, then the abort
    // The abort is seen before any REQUEST SENSE is sent, so the result is 81.
    EXPECT_EQ(formatDisc(aborted, 0, 1000, 0, {}), 81);
    EXPECT_EQ(aborted.count(0x03), 0u);
}

TEST(ClosingASession, WriteParametersThenCloseThenWait) {
    struct Case { int32_t driveClass, options; uint8_t multisession; bool immediate; uint8_t probe; };
    // CLOSE is sent with the immediate bit except on class 1900. The polls use READ DISC
    // INFORMATION for classes 1100 and 1900, and TEST UNIT READY for 1000 and 3500.
    const Case cases[] = {
        {1100, 0, 0x00, true, 0x51},
        {1100, close_option::leaveOpen, 0xC0, true, 0x51},
        {1900, 0, 0x00, false, 0x51},
        {1000, 0, 0x00, true, 0x00},
        {3500, close_option::leaveOpen, 0xC0, true, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driveClass);
        Recorder drive;
        drive.busyProbes = 1;
        DriveTraits traits;
        traits.driveClass = c.driveClass;
        ASSERT_EQ(closeSession(drive, traits, 4, c.options), 1);
        EXPECT_EQ(drive.page5[2], 0x41) << "track-at-once, test bit off, BUFE kept";
        // 0xC5 & 0x18 is 0, so only leaveOpen sets 0xC0.
        EXPECT_EQ(drive.page5[3], c.multisession) << "only bits 3-4 of the old byte kept";
        EXPECT_EQ(drive.page5[4], 0x00);
        EXPECT_EQ(drive.page5[8], 0x00);
        const Command* close = drive.first(0x5B);
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->cdb[2], 0x02);
        EXPECT_EQ((close->cdb[1] & 1) != 0, c.immediate);
        EXPECT_EQ(drive.count(c.probe), 2u);
        // One busy poll and one ready poll: a 5000 ms wait, then one 2000 ms pause.
        EXPECT_EQ(drive.paused, 5000u + 2000);
        // 0xBB is the MMC SET CD SPEED opcode.
        EXPECT_EQ(drive.count(0xBB), 1u) << "the speed is set";
    }
}

TEST(ClosingASession, FailuresAndRetries) {
    DriveTraits traits;
    traits.driveClass = 1100;
    {
        Recorder drive;  // refuses to leave the disc open: closed instead
        drive.refuseOpenClose = true;
        // The first CLOSE, with the multisession bits set, fails. The second, with the bits
        // cleared, succeeds, and the result is 1.
        EXPECT_EQ(closeSession(drive, traits, 0, close_option::leaveOpen), 1);
        EXPECT_EQ(drive.count(0x5B), 2u);
        EXPECT_EQ(drive.page5[3] & 0xC0, 0);
    }
    {
        Recorder drive;
        drive.refuseClose = true;
        EXPECT_EQ(closeSession(drive, traits, 0, 0), -10) << "the second failure is the result";
        EXPECT_EQ(drive.count(0x5B), 2u);
        // A refused CLOSE is not followed by polling.
        EXPECT_EQ(drive.count(0x51), 0u);
    }
    {
        Recorder drive;
        drive.refuseClose = true;
        DriveTraits cls2300;
        cls2300.driveClass = 2300;
        EXPECT_EQ(closeSession(drive, cls2300, 0, 0), -10);
        EXPECT_EQ(drive.count(0x5B), 1u) << "no second attempt on this class";
        EXPECT_EQ(drive.count(0xBB), 0u) << "nor a speed";
    }
    {
        Recorder drive;
        // MODE SENSE now answers a page whose first byte is 0x07 instead of page 5, so the result
        // is -13 and no CLOSE is sent.
        drive.page5.assign(1, 0x07);  // answers with another page: no write parameters
        EXPECT_EQ(closeSession(drive, traits, 0, 0), -13);
        EXPECT_EQ(drive.count(0x5B), 0u);
    }
    {
        Recorder drive;
        EXPECT_EQ(closeSession(drive, traits, 0, close_option::testWrite), 1);
        EXPECT_TRUE(drive.sent.empty()) << "a test close sends nothing";
    }
    {
        Recorder drive;  // still busy after 320 polls: left to the program
        drive.busyProbes = 1000000;
        EXPECT_EQ(closeSession(drive, traits, 0, 0), 1);
        // The poll stops after 320 busy answers, yet the result is 1. An abort after three probes
        // gives 81.
        EXPECT_EQ(drive.count(0x51), 320u);
        Recorder aborted;
        aborted.busyProbes = 1000000;
        aborted.abortAfterProbes = 3;
        EXPECT_EQ(closeSession(aborted, traits, 0, 0), 81);
    }
}
