// The built-in drive support table and the INI additions that fill its spare rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "identify/drive_table.h"
#include "identify/identify.h"
#include "qo_api.h"

namespace qo {
namespace {

// The built-in table puts ten spare rows ahead of 426 fixed ones. The first built-in model
// therefore sits at index 10 and the last at index 435. The spare rows run from the program's own
// names down to a row of kTypeSpare.
TEST(DriveTable, SpareRowsThenTheBuiltInRowsInOrder) {
    DriveTable t = DriveTable::builtIn();
    auto rows = t.rows();
    ASSERT_EQ(rows.size(), 10u + 426u);
    EXPECT_EQ(rows[0].vendorText(), "QUELTO");
    EXPECT_EQ(rows[0].productText(), "VARDO");
    EXPECT_EQ(rows[1].productText(), "BISTRAL");
    EXPECT_EQ(rows[9].productText(), "SPARE08");
    EXPECT_EQ(rows[9].type, kTypeSpare);
    EXPECT_EQ(rows[10].productText(), "CD-R   CW-7502");
    EXPECT_EQ(rows.back().productText(), "DVD-RAM LF-D310");
}

TEST(DriveTable, TellingRowsCarryTheirColumns) {
    DriveTable t = DriveTable::builtIn();
    // findBuiltIn is given the names unpadded, as the table spells them, unlike match() below. An
    // unused speed slot reads 0, which is where the list of write speeds ends.
    const DriveTableRow* r = t.findBuiltIn("PIONEER", "DVD-RW  DVR-103");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, 0x707);
    EXPECT_EQ(r->driveClass, 1302);
    EXPECT_EQ(r->writeSpeeds[0], 4);
    EXPECT_EQ(r->writeSpeeds[1], 8);
    EXPECT_EQ(r->writeSpeeds[2], 0);
    EXPECT_EQ(r->writeSpeedsDVD[1], 2);
    EXPECT_EQ(r->testRemember, 1);

    r = t.findBuiltIn("HP", "dvd-writer");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, 0x1107);
    EXPECT_EQ(r->driveClass, 3500);
    EXPECT_EQ(r->readCommand, 0x28);
    EXPECT_EQ(r->flags, 0x2u);

    r = t.findBuiltIn("TEAC", "CD-R55S");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->readCommand, 0xD8);
    EXPECT_EQ(r->busType, 26);
    EXPECT_EQ(r->bugs, 0x4u);
}

// match() treats the table's vendor and product as case-blind prefixes of the padded INQUIRY
// fields and returns the first row that fits. This is why row order decides: "CD-Writer+ 9100b"
// gets 1060 and "CD-Writer+ 9100c" gets 1050, because their rows come before the shorter
// "CD-Writer+ 9100" (2102), which all three begin with. Inner blanks must match exactly.
TEST(DriveTable, MatchesByPrefixIgnoringCaseFirstRowWins) {
    DriveTable t = DriveTable::builtIn();
    struct Case {
        const char* vendor;  // the 8-byte INQUIRY field
        const char* product;  // the 16-byte field
        int32_t expectedClass;  // 0: no row
    } cases[] = {
        {"hp      ", "CD-Writer+ M820 ", 1100},
        {"HP      ", "CD-Writer+ M820 ", 1100},
        {"HP      ", "CD-Writer+ 9100b", 1060},  // before the shorter "CD-Writer+ 9100"
        {"HP      ", "CD-Writer+ 9100 ", 2102},
        {"HP      ", "CD-Writer+ 9100c", 1050},
        {"        ", "CRW-ES4420      ", 1100},  // blank vendor row
        {"PLEXTOR ", "CD-R   PX-W1210A", 1403},
        {"PLEXTOR ", "CD-R PX-W1210A  ", 0},     // blanks are significant
        {"ACME    ", "CD-R/RW 2X2X6X  ", 0},
    };
    // An expected class of 0 stands for match() returning null.
    for (const Case& c : cases) {
        const DriveTableRow* r = t.match(c.vendor, c.product);
        EXPECT_EQ(r ? r->driveClass : 0, c.expectedClass) << c.vendor << "/" << c.product;
    }
}

// copySpeedList writes the row's eight speeds into a 64-entry SpeedList and clears the slots after
// them, as 8 and 63 show over the 77 fill. So even a row whose eight speeds are all nonzero leaves
// a 0 after them to end the list.
TEST(DriveTable, AFullSpeedListStaysTerminatedInTheEntry) {
    std::array<int32_t, 8> full = {1, 2, 4, 6, 8, 10, 12, 16};
    SpeedList list;
    list.fill(77);
    copySpeedList(full, list);
    EXPECT_EQ(list[7], 16);
    EXPECT_EQ(list[8], 0) << "the entry's list ends after the row's eight speeds";
    EXPECT_EQ(list[63], 0);
}

// readIniAdditions returns pairs of spare-row index and row, plus an error text. The first section
// goes to spare row 0. "ReadCommand = 28" is read as 0x28. Keys left out take defaults:
// testRemember 1, feedType 50, busType 25. With AsVendor/AsProduct every column comes from the
// named model, even when it is written in lower case, as "hp" is here; only vendor and product
// come from the section, and "no brand" turns into a single blank.
TEST(IniAdditions, SectionsFillSpareRowsInOrder) {
    DriveTable t = DriveTable::builtIn();
    auto a = readIniAdditions(R"([ADD01]
Vendor = ACME
Product = Burner 9000
Type = 7
Class = 1500
WriteSpeed = 4 8 16 24 32 40 48 52
ReWriteSpeed = 4 10
ReadCommand = 28
Flags = 5
[ADD02]
Vendor = no brand
Product = GENERIC-RW
AsVendor = hp
AsProduct = CD-Writer+ 9100c
)",
                              t);
    EXPECT_EQ(a.error, "");
    ASSERT_EQ(a.rows.size(), 2u);
    const DriveTableRow& r = a.rows[0].second;
    EXPECT_EQ(a.rows[0].first, 0u);
    EXPECT_EQ(r.vendorText(), "ACME");
    EXPECT_EQ(r.writeSpeeds[7], 52);
    EXPECT_EQ(r.rewriteSpeeds[1], 10);
    EXPECT_EQ(r.readCommand, 0x28);
    EXPECT_EQ(r.flags, 5u);
    EXPECT_EQ(r.testRemember, 1) << "defaults of absent keys";
    EXPECT_EQ(r.feedType, 50);
    EXPECT_EQ(r.busType, 25);
    const DriveTableRow& copy = a.rows[1].second;
    EXPECT_EQ(copy.vendorText(), " ") << "\"no brand\" is a blank vendor";
    EXPECT_EQ(copy.productText(), "GENERIC-RW");
    EXPECT_EQ(copy.driveClass, 1050) << "all columns copied from the named model";
    EXPECT_EQ(copy.bugs, 0x2Eu);
}

// A failed check drops only its own section and sets the error, and the sections before it stay.
// The failed checks here are a single write speed, no Class, a Type that is not a number, a vendor
// longer than eight characters, and Type 0. Reading needs ADD01 to start the sequence: without it
// there are no rows and no error. A model that names no row skips its section without any error,
// so ADD03 still fills the second row.
TEST(IniAdditions, MalformedSectionsAddNothingOfThemselves) {
    DriveTable t = DriveTable::builtIn();
    const char* good = "[ADD01]\nVendor=ACME\nProduct=One\nType=7\nClass=1500\nWriteSpeed=4 8\nReWriteSpeed=4\n";
    struct Case {
        std::string text;
        size_t rows;
        bool error;
    } cases[] = {
        {std::string(good) + "[ADD02]\nVendor=ACME\nProduct=Two\nType=7\nClass=1500\nWriteSpeed=4\nReWriteSpeed=4\n",
         1, true},  // one write speed: this section is refused, ADD01 stays
        {std::string(good) + "[ADD02]\nVendor=ACME\nProduct=Two\nType=7\nWriteSpeed=4 8\nReWriteSpeed=4\n", 1,
         true},  // no Class
        {std::string(good) + "[ADD02]\nVendor=ACME\nProduct=Two\nType=seven\nClass=1\nWriteSpeed=4 8\nReWriteSpeed=4\n",
         1, true},
        {std::string(good) + "[ADD02]\nVendor=ACMEACMEACME\nProduct=Two\nAsVendor=HP\nAsProduct=dvd\n", 1, true},
        {std::string(good) + "[ADD02]\nVendor=A\nProduct=B\nType=0\nClass=1\nWriteSpeed=4 8\nReWriteSpeed=4\n", 1,
         true},  // Type 0 would end the table early
        {"[ADD02]\n" + std::string(good).substr(8), 0, false},  // no ADD01: reading stops at once
        {std::string(good) + "[ADD02]\nVendor=A\nProduct=B\nAsVendor=NOSUCH\nAsProduct=X\n[ADD03]\n" +
             std::string(good).substr(8),
         2, false},  // an unknown model skips its section only
        {"this is not an ini file", 0, true},
    };
    for (const Case& c : cases) {
        auto a = readIniAdditions(c.text, t);
        EXPECT_EQ(a.rows.size(), c.rows) << c.text;
        EXPECT_EQ(!a.error.empty(), c.error) << c.text << "\n" << a.error;
    }
}

// applyIniFile returns a problem text that names the key at fault. After the failure here, every
// row keeps the built-in type, class and names.
TEST(IniAdditions, AMalformedFileLeavesTheTableAsItWas) {
    // The process id in the directory name keeps concurrent test runs from sharing one file.
    auto dir = std::filesystem::temp_directory_path() / ("qo_ini_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto file = dir / "libQo.ini";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before applyIniFile reads it.
    std::ofstream(file) << "[ADD01]\nVendor=ACME\nProduct=Half\nType=7\nClass=1500\nWriteSpeed=4\n";
    DriveTable t = DriveTable::builtIn();
    std::string problem = applyIniFile(t, file);
    EXPECT_NE(problem.find("WriteSpeed"), std::string::npos) << problem;
    DriveTable pristine = DriveTable::builtIn();
    ASSERT_EQ(t.rows().size(), pristine.rows().size());
    for (size_t i = 0; i < t.rows().size(); ++i) {
        EXPECT_EQ(t.rows()[i].type, pristine.rows()[i].type) << i;
        EXPECT_EQ(t.rows()[i].driveClass, pristine.rows()[i].driveClass) << i;
        EXPECT_EQ(t.rows()[i].vendorText(), pristine.rows()[i].vendorText()) << i;
        EXPECT_EQ(t.rows()[i].productText(), pristine.rows()[i].productText()) << i;
    }
    // A complete section fills spare row 0. From then on, match() finds the row with padded
    // INQUIRY fields.
    std::ofstream(file) << "[ADD01]\nVendor=ACME\nProduct=Whole\nType=7\nClass=1500\nWriteSpeed=4 8\nReWriteSpeed=4\n";
    EXPECT_EQ(applyIniFile(t, file), "");
    EXPECT_EQ(t.rows()[0].productText(), "Whole");
    EXPECT_EQ(t.match("ACME    ", "Whole           ")->driveClass, 1500);
    std::filesystem::remove_all(dir);
}

// Qo_GetTableRow reads the engine's current table and fills only the outputs that are not null.
// The vendor and product come back as NUL-terminated strings of up to 8 and 16 characters, hence
// buffers of 9 and 17. Index 435 still succeeds, and 436, one past the last row, returns -4.
TEST(TableRowExport, CopiesColumnsAndEndsAtTheTerminator) {
    // Installing a fresh built-in table first makes index 10 the first built-in model, whatever
    // earlier tests did.
    replaceDriveTable(DriveTable::builtIn());
    int32_t type = 0, cls = 0, ws[8], rc = 0;
    char vendor[9], product[17];
    ASSERT_EQ(Qo_GetTableRow(10, &type, &cls, vendor, product, nullptr, ws, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, &rc, nullptr, nullptr),
              1);
    EXPECT_EQ(type, 0x3);
    EXPECT_EQ(cls, 1100);
    EXPECT_STREQ(vendor, "MATSHITA");
    EXPECT_STREQ(product, "CD-R   CW-7502");
    EXPECT_EQ(ws[2], 4);
    EXPECT_EQ(rc, 0xBE);
    EXPECT_EQ(Qo_GetTableRow(435, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(Qo_GetTableRow(436, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              -4);
}

}  // namespace
}  // namespace qo
