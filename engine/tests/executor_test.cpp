// The executor's results and what it leaves behind: time-outs, check conditions, short
// transfers, refused command blocks and drive indexes without per-drive slots.
#include <chrono>

#include "commands/executor.h"
#include "engine_fixture.h"

namespace qo::test {
namespace {

using ExecutorTest = EngineTest;
using Clock = std::chrono::steady_clock;

// This is the direction value for data read from the drive into the caller's buffer. Values 0 and
// 1 are accepted and 3 is refused.
constexpr int32_t kIn = 1;

// The wait lasts the time-out plus the transport's grace: 200 ms + 300 ms gives at least 500 ms
// before -9. The upper bound shows that the executor stops waiting on the device once that time
// has passed.
TEST_F(ExecutorTest, CommandThatNeverCompletesTimesOutAfterItsTimeOutPlusGrace) {
    start({knownRecorder()}, /*graceMs=*/300);
    int32_t ctx = Qo_NewContext();
    bus->hang(0x28);
    uint8_t cdb[10] = {0x28, 0, 0, 0, 0x10, 0, 0, 0, 1, 0};
    std::vector<uint8_t> data(2048, 0x11);

    auto t0 = Clock::now();
    EXPECT_EQ(Qo_ExecuteCommand(ctx, 1, 10, cdb, 2048, data.data(), kIn, 200), -9);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_GE(waited, 500);
    EXPECT_LT(waited, 3000);

    // The 0x55 fill shows that sense is written even for a time-out, with a zero sense key. The
    // command bytes are still recorded.
    uint8_t last[12] = {}, sense[14];
    std::fill(std::begin(sense), std::end(sense), 0x55);
    EXPECT_EQ(Qo_GetDriveError(ctx, 1, last, sense), 1);
    EXPECT_TRUE(std::equal(cdb, cdb + 10, last));
    EXPECT_EQ(sense[2], 0) << "a time-out has no sense data";

    // The device completes late: its data goes to the executor's own buffer, never to the
    // caller's, which may be gone by now.
    bus->release();
    // waitForAbandonedCommands waits for commands the executor gave up on. On release, FakeBus
    // fills the span it was given with 0xEE. The caller's data still holding 0x11 shows that span
    // was not the caller's.
    ASSERT_TRUE(waitForAbandonedCommands(std::chrono::seconds(5)));
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0x11; }));
}

// A check condition returns -10. The command and its sense are stored per context and per drive.
// Drive 2 is the second recorder, because index 0 is the adapter.
TEST_F(ExecutorTest, CheckConditionKeepsCommandAndSensePerDrive) {
    start({knownRecorder(0), knownRecorder(1)});
    int32_t ctx = Qo_NewContext();
    bus->script(0x43, [](const Command&, std::span<uint8_t>) { return checkCondition(2, 0x3A, 0x01); });
    uint8_t cdb[10] = {0x43, 0x02, 0, 0, 0, 0, 1, 0, 12, 0};
    uint8_t toc[12];
    EXPECT_EQ(Qo_ExecuteCommand(ctx, 2, 10, cdb, 12, toc, kIn, 10000), -10);

    uint8_t last[12], sense[14];
    ASSERT_EQ(Qo_GetDriveError(ctx, 2, last, sense), 1);
    EXPECT_TRUE(std::equal(cdb, cdb + 10, last));
    // The record holds 12 bytes, so a 10-byte command leaves the bytes after it at zero.
    EXPECT_EQ(last[10], 0);
    EXPECT_EQ(sense[2], 2);
    EXPECT_EQ(sense[12], 0x3A);
    EXPECT_EQ(sense[13], 0x01);

    ASSERT_EQ(Qo_GetDriveError(ctx, 1, last, sense), 1);
    // Drive 1 ran no command, so its record reads as zeros, yet the call still returns 1.
    EXPECT_EQ(last[0], 0) << "the other drive's slots are untouched";
    EXPECT_EQ(Qo_GetDriveError(ctx, 2, nullptr, nullptr), 1) << "both outputs are optional";

    int32_t other = Qo_NewContext();
    ASSERT_EQ(Qo_GetDriveError(other, 2, last, sense), 1);
    EXPECT_EQ(sense[12], 0) << "errors stay in the context that issued the command";
}

// The script fills all 34 bytes of its span with 0xAB but reports only 10 transferred. That only
// 10 bytes reach the caller shows the executor copies by the transferred count, not by the buffer
// length.
TEST_F(ExecutorTest, OnlyTheTransferredBytesReachTheCaller) {
    start({knownRecorder()});
    int32_t ctx = Qo_NewContext();
    bus->script(0x51, [](const Command&, std::span<uint8_t> d) {
        std::fill(d.begin(), d.end(), uint8_t{0xAB});
        Completion c;
        c.status = Completion::Status::Good;
        c.transferred = 10;
        return c;
    });
    uint8_t cdb[10] = {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0};
    std::vector<uint8_t> info(34, 0x11);
    EXPECT_EQ(Qo_ExecuteCommand(ctx, 1, 10, cdb, 34, info.data(), kIn, 30000), 1);
    EXPECT_EQ(std::count(info.begin(), info.end(), 0xAB), 10);
    EXPECT_EQ(info[10], 0x11);
}

// Command lengths of 6, 10, 12 and 16 are accepted and all others give -3. Each of the following
// also gives -3: a negative data length, direction 3, a data length without a buffer, and a
// negative time-out.
TEST_F(ExecutorTest, RefusesMalformedRequests) {
    start({knownRecorder()});
    int32_t ctx = Qo_NewContext();
    uint8_t cdb[32] = {0x00};
    uint8_t data[8];
    struct Case {
        int32_t cdbLength, dataLength, direction, timeout;
        bool withData;
        int32_t expected;
    } cases[] = {
        {6, 0, 0, 1000, false, 1},   {10, 0, 0, 1000, false, 1},  {12, 0, 0, 1000, false, 1},
        {16, 0, 0, 1000, false, 1},  {0, 0, 0, 1000, false, -3},  {5, 0, 0, 1000, false, -3},
        {17, 0, 0, 1000, false, -3}, {32, 0, 0, 1000, false, -3}, {6, -1, 1, 1000, true, -3},
        {6, 8, 3, 1000, true, -3},   {6, 8, 1, 1000, false, -3},  {6, 8, 1, -5, true, -3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Qo_ExecuteCommand(ctx, 1, c.cdbLength, cdb, c.dataLength, c.withData ? data : nullptr, c.direction,
                                    c.timeout),
                  c.expected)
            << "cdb " << c.cdbLength << " data " << c.dataLength << " dir " << c.direction;
    EXPECT_EQ(Qo_ExecuteCommand(ctx, 1, 6, nullptr, 0, nullptr, 0, 1000), -3);
    // Index 0 is the adapter entry, and 2 is past the single recorder. An unknown context gives
    // -12.
    EXPECT_EQ(Qo_ExecuteCommand(ctx, 0, 6, cdb, 0, nullptr, 0, 1000), -3) << "an adapter takes no commands";
    EXPECT_EQ(Qo_ExecuteCommand(ctx, 2, 6, cdb, 0, nullptr, 0, 1000), -6);
    EXPECT_EQ(Qo_ExecuteCommand(ctx + 100, 1, 6, cdb, 0, nullptr, 0, 1000), -12);
}

// Adapter 0 plus 99 recorders make 100 drive indexes. A context's per-drive slots reach only 95:
// 95 passes, and 96, 97 and 99 give -6 for commands, status and errors alike, though the drive
// list covers them.
TEST_F(ExecutorTest, DriveIndexesBeyondThePerDriveSlotsAreRefused) {
    std::vector<FakeDevice> devices;
    for (uint8_t t = 0; t < 99; ++t) devices.push_back(knownRecorder(t));
    start(devices);
    ASSERT_EQ(driveCount, 100);
    int32_t ctx = Qo_NewContext();
    uint8_t cdb[6] = {0};
    EXPECT_EQ(Qo_ExecuteCommand(ctx, 95, 6, cdb, 0, nullptr, 0, 1000), 1);
    for (int32_t drive : {96, 97, 99}) {
        EXPECT_EQ(Qo_ExecuteCommand(ctx, drive, 6, cdb, 0, nullptr, 0, 1000), -6) << drive;
        EXPECT_EQ(Qo_GetDriveStatus(ctx, drive, nullptr, nullptr), -6) << drive;
        EXPECT_EQ(Qo_GetDriveError(ctx, drive, nullptr, nullptr), -6) << drive;
    }
    char name[65];
    EXPECT_GT(Qo_GetDriveName(99, name), 0) << "the drive list itself may hold 100 entries";
    // A direct command does not start an operation, so drive 95's status stays
    // kStatusNeverStarted.
    EXPECT_EQ(Qo_GetDriveStatus(ctx, 95, nullptr, nullptr), kStatusNeverStarted);
}

// The transport's maxEntries of 64 caps the list with its adapter entry counted, so 80 recorders
// yield 64 indexes.
TEST_F(ExecutorTest, DriveListStopsAtTheTransportsLimit) {
    std::vector<FakeDevice> devices;
    for (uint8_t t = 0; t < 80; ++t) devices.push_back(knownRecorder(t));
    start(devices, 0, 64);
    EXPECT_EQ(driveCount, 64);
}

// repairAtapiModeHeader widens the 4-byte header to 8 bytes within the same span. Bytes 0 and 2
// keep their values and bytes 3 to 7 become zero. The rest moves up by 4, so the answer's last
// four bytes drop off and nothing past the span is written.
TEST(ModeHeaderRepair, FourByteHeaderBecomesEightWithinTheBuffer) {
    // A 38-byte answer: 4-byte header, then the page from offset 4.
    std::vector<uint8_t> reply(38);
    for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(0x40 + i);
    std::vector<uint8_t> guarded(reply);
    guarded.resize(64, 0xCC);  // bytes past the buffer must stay as they are
    repairAtapiModeHeader(std::span<uint8_t>(guarded.data(), 38));
    EXPECT_EQ(guarded[0], 0x40);
    EXPECT_EQ(guarded[2], 0x42);
    for (int i = 3; i < 8; ++i) EXPECT_EQ(guarded[i], 0) << i;
    for (size_t i = 8; i < 38; ++i) EXPECT_EQ(guarded[i], reply[i - 4]) << i;
    EXPECT_TRUE(std::all_of(guarded.begin() + 38, guarded.end(), [](uint8_t b) { return b == 0xCC; }));

    std::vector<uint8_t> eight = {0, 30, 0, 0, 0, 0, 0, 0, 0x2A, 20};
    auto copy = eight;
    repairAtapiModeHeader(eight);
    EXPECT_EQ(eight, copy) << "an 8-byte header (byte 4 zero) stays";
}

// Drive 1 is the ATAPI device. Drive 3 is the SCSI one, after adapter 1's entry at index 2.
TEST_F(ExecutorTest, ModeSenseHeaderIsRepairedOnAtapiOnly) {
    FakeDevice atapi;  // outside the table, so the row's bus type does not override the bus
    atapi.vendor = "ACME";
    atapi.product = "Reader";
    atapi.capabilitiesPage = capabilitiesPage(false, 1, false);
    atapi.fourByteModeHeader = true;
    FakeDevice scsi = atapi;
    scsi.adapter = 1;
    scsi.atapi = false;
    start({atapi, scsi});
    int32_t ctx = Qo_NewContext();
    uint8_t cdb[10] = {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 38, 0};
    uint8_t a[38] = {}, s[38] = {};
    ASSERT_EQ(Qo_ExecuteCommand(ctx, 1, 10, cdb, 38, a, kIn, 2000), 1);
    ASSERT_EQ(Qo_ExecuteCommand(ctx, 3, 10, cdb, 38, s, kIn, 2000), 1);
    EXPECT_EQ(a[8], 0x2A) << "page after an 8-byte header";
    EXPECT_EQ(s[4], 0x2A) << "SCSI answer unchanged";
}

// markServiceStatus writes only when the sense key is zero. It sets the key to 0xFF and puts the
// status's high and low bytes into ASC and ASCQ: 0x0402 becomes 0x04, 0x02. A sense record that
// already has a key keeps its own key and ASC.
TEST(HelperSense, ServiceStatusFillsAnEmptySenseKey) {
    SenseRecord s{};
    markServiceStatus(0x0402, s);
    EXPECT_EQ(s[2], 0xFF);
    EXPECT_EQ(s[12], 0x04);
    EXPECT_EQ(s[13], 0x02);

    SenseRecord own{};
    own[2] = 3;
    own[12] = 0x11;
    markServiceStatus(0x0402, own);
    EXPECT_EQ(own[2], 3);
    EXPECT_EQ(own[12], 0x11);
}

}  // namespace
}  // namespace qo::test
