/*
 * Covers string and system helpers: separator and dot search in paths, file-name checks by kind,
 * the OS code and text, the scan of an engine file for a drive table, and the raw file copy behind
 * printer dumps. describeOs and scanDriveTable get made-up input, while the exported OSType and
 * GetQoDrives run against the live system and a generated file.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "drive_table_scan.h"
#include "file_tests.h"
#include "os_version.h"
#include "qosub.h"
#include "test_folder.h"
#include "vardo/base/le_record.h"

TEST(PathStrings, SeparatorsAndDots) {
    struct Case {
        int32_t start;
        const char* text;
        int32_t backS, lastBackS, dot;
    } cases[] = {
        {1, "/home/user/a.b.c", 1, 0, 15},
        {2, "/home/user/a.b.c", 6, 0, 15},
        {1, "C:\\JOB\\", 3, 1, 0},
        {4, "C:\\JOB\\", 7, 1, 0},
        {1, "noslash", 0, 0, 0},
        {1, "", 0, 0, 0},
        // "データ/x": three characters of 3 bytes before the slash; start counts characters.
        {4, "データ/x", 10, 0, 0},
        {5, "データ/x", 0, 0, 0},
        {1, "dir/", 4, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InStrBackS(c.start, c.text), c.backS) << c.text << " from " << c.start;
        EXPECT_EQ(IsLastBackS(c.text), c.lastBackS) << c.text;
        EXPECT_EQ(InStrDot(c.text), c.dot) << c.text;
    }
}

// Kind 0 checks an 8.3 name: 13 characters or a base of 9 give -1, a 4-letter extension -3, lower
// case or a dash -4. With flag 0x10 a dot gives -2 and more than 8 characters -1. The other kinds
// limit length only: 31 bytes counted in CP932 for kind 1, 220 for kind 2, 128 for kind 4.
TEST(CheckFileName, IsoAndLengthRules) {
    struct Case {
        int32_t kind, flags;
        std::string name;
        int32_t expected;
    } cases[] = {
        {0, 0, "README.TXT", 0},
        {0, 0, "ABCDEFGHI.TXT", -1},  // 13 characters
        {0, 0, "ABCDEFGHI.T", -1},    // base of 9
        {0, 0, "ABCDEFG.TEXT", -3},
        {0, 0, "readme.txt", -4},
        {0, 0, "A-B.TXT", -4},
        {0, 0x10, "FOLDER_1", 0},
        {0, 0x10, "DIR.X", -2},
        {0, 0x10, "LONGFOLDER", -1},
        {1, 0, std::string(31, 'a'), 0},
        {1, 0, std::string(32, 'a'), -1},
        {1, 0, std::string(20, 'a') + "ディスク", 0},   // 28 bytes in CP932, 32 in UTF-8
        {1, 0, std::string(24, 'a') + "ディスク", -1},  // 32 in CP932
        {2, 0, std::string(220, 'a'), 0},
        {2, 0, std::string(221, 'a'), -1},
        {3, 0, std::string(110, 'a'), 0},
        {5, 0, std::string(111, 'a'), -1},
        {4, 0, std::string(128, 'a'), 0},
        {4, 0, std::string(129, 'a'), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckFileName(c.kind, c.flags, c.name.c_str()), c.expected) << c.kind << " " << c.name;
}

// Windows 9x is named from the minor version (0, 10 and 90 give 95, 98 and ME, codes 95, 98 and
// 99) and NT from the major version; Linux reports code 2000. Any extra text goes between the name
// and "Ver.".
TEST(OsType, CodesAndTextsOfEveryFamily) {
    using F = qosub::OsVersion::Family;
    struct Case {
        qosub::OsVersion version;
        int32_t code;
        const char* text;
    } cases[] = {
        {{F::Win9x, 4, 0, 950, ""}, 95, "Windows 95 Ver. 4.0.950"},
        {{F::Win9x, 4, 10, 2222, "A"}, 98, "Windows 98 A Ver. 4.10.2222"},
        {{F::Win9x, 4, 90, 3000, ""}, 99, "Windows ME Ver. 4.90.3000"},
        {{F::NT, 4, 0, 1381, "Service Pack 6"}, 1000, "Windows NT 4.0 Service Pack 6 Ver. 4.0.1381"},
        {{F::NT, 5, 0, 2195, ""}, 2000, "Windows 2000 Ver. 5.0.2195"},
        {{F::Linux, 6, 1, 0, ""}, 2000, "Linux Ver. 6.1.0"},
    };
    for (const auto& c : cases) {
        auto d = qosub::describeOs(c.version);
        EXPECT_EQ(d.code, c.code) << c.text;
        EXPECT_EQ(d.text, c.text);
    }
    char text[kQoSubOsTextBuffer];
    // On the running system the code is 2000 and the text starts with "Linux Ver. "; a null buffer
    // still gives the code.
    EXPECT_EQ(OSType(text), 2000);
    EXPECT_EQ(std::strncmp(text, "Linux Ver. ", 11), 0) << text;
    EXPECT_EQ(OSType(nullptr), 2000);
    // The Windows-only services answer with fixed values here: 5, -1 and -1.
    EXPECT_EQ(ItsNT(), 5);
    EXPECT_EQ(NTRestart(), -1);
    int32_t a = 9, b = 9, c = 9;
    EXPECT_EQ(DriveSetting9598('D', 0, &a, &b, &c), -1);
}

namespace {

// A fake engine file: filler, then rows of `rowLength` bytes each holding a 32-bit value
// just before the vendor, the vendor (9 bytes) and the product (17 bytes).
std::vector<uint8_t> engineWithTable(const std::vector<std::tuple<std::string, std::string, int32_t>>& rows,
                                     size_t rowLength = 40) {
    // The row fields add up to 34 bytes before padding to rowLength; two QUELTO MARKER rows open
    // the table and a QUELTO END row closes it, with filler bytes before and after.
    vardo::LeWriter w;
    w.fixedText("ELF and other code", 100, 0x90);
    auto row = [&](const std::string& vendor, const std::string& product, int32_t value) {
        w.zeros(4);
        w.i32(value);
        w.fixedText(vendor, 9);
        w.fixedText(product, 17);
        w.zeros(rowLength - 34);
    };
    row("QUELTO", "MARKER", 0);
    row("QUELTO", "MARKER", 0);
    for (const auto& [v, p, n] : rows) row(v, p, n);
    row("QUELTO", "END", 0);
    w.fixedText("\x01\x02 more code", 64, 0xCC);
    return w.take();
}

}  // namespace

TEST(GetQoDrives, ListsRowsSortedWithoutCase) {
    qosub_test::TestFolder dir;
    auto lib = dir.file("libQo.so", engineWithTable({{"YAMAHA", "CRW2100E", 2101},
                                                    {"  ", "GENERIC", 7},
                                                    {"plextor", "PX-W1210A", -5},
                                                    {"ACER", "CRW6206A", 1000}}));
    char out[1024];
    EXPECT_EQ(GetQoDrives(out, sizeof out, lib.c_str()), 4);
    // Lines are vendor,product,value with CR LF, and a blank vendor prints as [no brand]. That
    // line sorts first, so names are compared in lower case: '[' lies between the upper-case and
    // lower-case letters.
    EXPECT_STREQ(out, "[no brand],GENERIC,7\r\n"
                      "ACER,CRW6206A,1000\r\n"
                      "plextor,PX-W1210A,-5\r\n"
                      "YAMAHA,CRW2100E,2101\r\n");
    // A short buffer takes whole lines only.
    char small[30];
    // The first line takes 22 bytes plus the terminator; the second would need 20 more, past 30,
    // so only one line is written and counted.
    EXPECT_EQ(GetQoDrives(small, sizeof small, lib.c_str()), 1);
    EXPECT_STREQ(small, "[no brand],GENERIC,7\r\n");
    EXPECT_EQ(GetQoDrives(out, sizeof out, (dir.path() / "none").c_str()), 0);
    auto plain = dir.file("plain", std::vector<uint8_t>{'Q', 'U', 'E', 'L', 'T', 'O', 0, 0});
    // A file with the vendor text but no table gives 0 and an empty string.
    EXPECT_EQ(GetQoDrives(out, sizeof out, plain.c_str()), 0);
    EXPECT_STREQ(out, "");
}

TEST(GetQoDrives, StopsWhereTheTableEnds) {
    auto bytes = engineWithTable({{"SONY", "CRX100E", 1}});
    // Dropping the 64-byte trailer but keeping 8 of its bytes leaves too little after the END row
    // for another row; the scan must stop at END without reading past the data.
    bytes.resize(bytes.size() - 64 + 8);  // the file ends inside the row after the end marker
    EXPECT_EQ(qosub::scanDriveTable(bytes), std::vector<std::string>{"SONY,CRX100E,1"});
}

TEST(DumpFile, CopiesTheWholeFileToTheDevice) {
    qosub_test::TestFolder dir;
    std::vector<uint8_t> bytes(70000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    auto f = dir.file("label.prn", bytes);
    auto device = dir.file("lp0", 0);
    // dumpFile copies all 70000 bytes into the given path, an ordinary file here, and compareFiles
    // must then find the two identical.
    ASSERT_TRUE(qosub::dumpFile(f, device, 0));
    EXPECT_EQ(qosub::compareFiles(f, device), 0);
}
