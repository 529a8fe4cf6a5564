// Enumeration and identification through the engine's exports: names, kinds, classes and
#include <cstring>
// abilities of drives in and outside the table.
#include "engine_fixture.h"
#include "identify/drive_table.h"

namespace qo::test {
namespace {

using IdentifyTest = EngineTest;

// Builds a fake device at the given adapter and target; atapi defaults to true.
FakeDevice device(uint8_t adapter, uint8_t target, std::string vendor, std::string product, bool atapi = true) {
    FakeDevice d;
    d.adapter = adapter;
    d.target = target;
    d.atapi = atapi;
    d.vendor = std::move(vendor);
    d.product = std::move(product);
    return d;
}

// Reads a name into a zeroed 65-byte buffer and checks the returned count against the string
// length.
std::string nameOf(int32_t drive) {
    char name[65] = {};
    int32_t n = Qo_GetDriveName(drive, name);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(name)));
    return name;
}

TEST_F(IdentifyTest, ListsAdaptersAndDevicesWithNamesKindsAndClasses) {
    replaceDriveTable(DriveTable::builtIn());
    FakeDevice pioneer = device(0, 0, "PIONEER", "DVD-RW  DVR-103");
    pioneer.revision = "1.9 ";
    FakeDevice teac = device(0, 1, "TEAC", "CD-R55S", false);
    FakeDevice unknownDvd = device(1, 0, "ACME", "DVD-ROM X1");
    unknownDvd.capabilitiesPage = capabilitiesPage(true, 1, false);
    FakeDevice silent = device(1, 1, "TOSHIBA", "CD-ROM XM-1");  // answers no page
    FakeDevice tape = device(1, 2, "QUANTUM", "DLT8000");
    tape.peripheralType = 1;
    FakeDevice gone = device(1, 3, "GHOST", "None");
    gone.answersInquiry = false;
    // The gone device does not answer INQUIRY and is left out of the list. The silent device
    // answers no page but is still listed, so six devices give seven rows.
    start({pioneer, teac, unknownDvd, silent, tape, gone});

    // Each adapter gets a row of kind 14 with an empty name and class 0 ahead of its devices. The
    // address packs adapter and target into the top two bytes above 0x20. For example, adapter 1,
    // target 2 gives 0x01020020, and an adapter row shares the address of its target 0.
    struct Row {
        int32_t kind;
        int32_t cls;
        uint32_t address;
        const char* name;
    } expected[] = {
        {14, 0, 0x00000020, ""},
        {6, 1302, 0x00000020, "PIONEER DVD-RW DVR-103 1.9_"},  // CD-RW writing comes first
        {5, 2300, 0x00010020, "TEAC CD-R55S 1.00"},
        {14, 0, 0x01000020, ""},
        {7, 0, 0x01000020, "ACME DVD-ROM X1 1.00"},
        {4, 2000, 0x01010020, "TOSHIBA CD-ROM XM-1 1.00"},
        {87, 2000, 0x01020020, "QUANTUM DLT8000 1.00"},
    };
    ASSERT_EQ(driveCount, static_cast<int32_t>(std::size(expected))) << "the silent device is left out";
    for (int32_t i = 0; i < driveCount; ++i) {
        const Row& r = expected[i];
        EXPECT_EQ(Qo_GetDriveKind(i), r.kind) << i;
        EXPECT_EQ(Qo_GetDriveClass(i), r.cls) << i;
        EXPECT_EQ(static_cast<uint32_t>(Qo_GetDriveAddress(i)), r.address) << i;
        EXPECT_EQ(nameOf(i), r.name) << i;
    }
    EXPECT_EQ(Qo_GetDriveBus(2), 26) << "the row's bus type";
    EXPECT_EQ(Qo_GetDriveBus(4), 25);

    auto drives = Engine::instance().drives();
    // 0xBE is the READ CD opcode, and 0x28 is READ(10).
    EXPECT_EQ((*drives)[5].readCommand, 0x28) << "TOSHIBA outside the table reads with READ(10)";
    EXPECT_EQ((*drives)[2].readCommand, 0xD8);
    EXPECT_EQ((*drives)[4].readCommand, 0xBE);
}

// Indexes start at 1 because index 0 is the adapter row. Runs of blanks in vendor and product
// collapse to one, and leading and trailing blanks go. Each blank in the revision becomes '_', so
// an all-blank revision reads "____".
TEST_F(IdentifyTest, NamesCollapseBlanksAndMarkRevisionBlanks) {
    replaceDriveTable(DriveTable::builtIn());
    FakeDevice a = device(0, 0, "ABCDEFGH", "X  Y            ");
    a.revision = "1 2 ";
    FakeDevice b = device(0, 1, "AB  CD", " PRODUCT");
    b.revision = "    ";
    start({a, b});
    EXPECT_EQ(nameOf(1), "ABCDEFGH X Y 1_2_");
    EXPECT_EQ(nameOf(2), "AB CD PRODUCT ____");
}

TEST_F(IdentifyTest, AbilitiesFromTheTableAndFromTheCapabilitiesPage) {
    replaceDriveTable(DriveTable::builtIn());
    FakeDevice knownRw = device(0, 0, "HP", "CD-Writer+ 9100c");
    knownRw.capabilitiesPage = capabilitiesPage(false, 1, true);
    FakeDevice unknownRw = device(0, 1, "ACME", "CD-RW 52X");
    unknownRw.capabilitiesPage = capabilitiesPage(false, 0, true);
    FakeDevice cdText = device(0, 2, "MATSHITA", "UJDA310");  // Flags 0x4
    FakeDevice dvdR = device(0, 3, "PIONEER", "DVD-R   DVR-S201");  // DVD-R writer, no DVD-RW
    dvdR.profiles = {0x0011, 0x0013};
    FakeDevice plainDvdR = device(0, 4, "PIONEER", "DVD-R   DVR-S201");
    plainDvdR.profiles = {0x0011};
    start({knownRw, unknownRw, cdText, dvdR, plainDvdR});

    // Drives found in the table report 85 for CD-TEXT, and the one outside it reports 83.
    EXPECT_EQ(Qo_GetCDTextSupport(1), 85);
    EXPECT_EQ(Qo_GetCDTextSupport(2), 83) << "outside the table: read only";
    EXPECT_EQ(Qo_GetCDTextSupport(3), 85);
    EXPECT_EQ(Qo_GetDriveKind(2), 4) << "a recorder outside the table is a reader";
    EXPECT_EQ(Engine::instance().drives()->at(2).feedType, 60);

    int32_t bits = 0;
    // The returned kind rises from 8 to 9, and the bits from 0x300 to 0x700, when profile 0x0013
    // is present. The table's CD-RW writer reports kind 6 with bits 0x7.
    EXPECT_EQ(Qo_GetDriveKindEx(4, &bits), 9) << "restricted overwrite profile adds DVD-RW writing";
    EXPECT_EQ(bits, 0x700);
    EXPECT_EQ(Qo_GetDriveKindEx(5, &bits), 8);
    EXPECT_EQ(bits, 0x300);
    EXPECT_EQ(Qo_GetDriveKindEx(1, &bits), 6);
    EXPECT_EQ(bits, 0x7);

    int32_t speeds[64];
    std::fill(std::begin(speeds), std::end(speeds), -1);
    // The speed list is copied up to and including its terminating 0, and the rest of the caller's
    // buffer stays untouched.
    EXPECT_EQ(Qo_GetWriteSpeedsCD(1, speeds), 1);
    EXPECT_EQ(std::vector<int32_t>(speeds, speeds + 6), (std::vector<int32_t>{2, 4, 6, 8, 0, -1}))
        << "copied up to and including the 0";
    int32_t max = 0;
    EXPECT_EQ(Qo_GetMaxReadSpeedCD(1, &max), 1);
    EXPECT_EQ(max, 32);
    EXPECT_EQ(Qo_GetTestRemember(4), 23);
    EXPECT_EQ(Qo_GetTestRemember(1), 24);
    EXPECT_EQ(Qo_GetUnderrunProtection(1), 1);
    // -28 answers the battery and flag-10 queries for a row without those flags.
    EXPECT_EQ(Qo_HasBattery(1), -28);
    EXPECT_EQ(Qo_HasFlag10(1), -28);
}

TEST_F(IdentifyTest, AbilitiesFollowTheFlagsOfAnAddedRow) {
    DriveTable t = DriveTable::builtIn();
    // Copies the 9700p row into spare slots 2 and 3 under new names. This gives both devices the
    // row's class 1403.
    DriveTableRow row = *t.findBuiltIn("HP", "CD-Writer+ 9700p");
    row.setVendor("ACME");
    row.setProduct("Porta");
    row.flags = kFlagBufeUnderrun | kFlagVendorPageUnderrun | kFlagBattery | kFlag10;
    row.writeSpeeds = {1, 2, 4, 8, 12, 16, 24, 32};
    t.setSpareRow(2, row);
    DriveTableRow vendorPage = row;
    vendorPage.setProduct("Other");
    vendorPage.flags = kFlagVendorPageUnderrun;
    t.setSpareRow(3, vendorPage);
    replaceDriveTable(t);
    start({device(0, 0, "ACME", "Porta"), device(0, 1, "ACME", "Other")});
    EXPECT_EQ(Qo_GetDriveClass(1), 1403);
    // With both underrun flags set, the answer is 8192; with only the vendor-page flag, it is
    // 16384.
    EXPECT_EQ(Qo_GetUnderrunProtection(1), 8192);
    EXPECT_EQ(Qo_GetUnderrunProtection(2), 16384);
    EXPECT_EQ(Qo_HasBattery(1), 1);
    EXPECT_EQ(Qo_HasFlag10(1), 1);
    int32_t speeds[64];
    std::fill(std::begin(speeds), std::end(speeds), -1);
    Qo_GetWriteSpeedsCD(1, speeds);
    // Eight speeds fill the row's list, and the copy still appends the 0 after them.
    EXPECT_EQ(speeds[7], 32);
    EXPECT_EQ(speeds[8], 0) << "a full row list is still terminated";
    EXPECT_EQ(speeds[9], -1);
    // Puts the stock table back so the spare rows do not reach later tests.
    replaceDriveTable(DriveTable::builtIn());
}

TEST_F(IdentifyTest, ScsiDeviceWithoutAnswersGetsTheScsiDefaults) {
    replaceDriveTable(DriveTable::builtIn());
    start({device(0, 0, "ACME", "OLD", false)});
    // A non-ATAPI device outside the table that answers no page gets class 3100, reads with 0xD8
    // and is listed as a reader (kind 4).
    EXPECT_EQ(Qo_GetDriveClass(1), 3100);
    EXPECT_EQ(Engine::instance().drives()->at(1).readCommand, 0xD8);
    EXPECT_EQ(Qo_GetDriveKind(1), 4);
}

}  // namespace
}  // namespace qo::test
