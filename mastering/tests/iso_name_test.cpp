// MakeIsoName: the names the ISO 9660 directories hold under each naming mode.
#include <gtest/gtest.h>

#include <string>

#include "qomas_api.h"

namespace {

struct NameCase {
    const char* name;
    int32_t flags;
    int32_t number;
    int32_t result;
    const char* out;
};

class IsoName : public ::testing::TestWithParam<NameCase> {};

TEST_P(IsoName, GivesResultAndUsableName) {
    const NameCase& c = GetParam();
    char out[256] = "untouched";
    EXPECT_EQ(MakeIsoName(c.name, c.flags, out, c.number), c.result) << c.name;
    EXPECT_STREQ(out, c.out) << c.name;
    // The program checks typed names with no output buffer: same verdict.
    EXPECT_EQ(MakeIsoName(c.name, c.flags, nullptr, c.number), c.result) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, IsoName,
    ::testing::Values(
        NameCase{"readme.txt", 1, 1, 1001, "README.TXT"},
        NameCase{"my file.txt", 1, 3, -1011, "MY0_0003.TXT"},
        NameCase{"longfilename.html", 1024, 0x1A, -1010, "LON_001A.HTM"},
        NameCase{"ab.html", 1, 1, -1010, "AB_0001.HTM"},
        NameCase{"MAKEFILE", 1, 5, 1001, "MAKEFILE"},
        NameCase{"Mixed Case Name.txt", 2, 9, 1001, "Mixed Case Name.txt"},
        // The DOS set of characters passes there and fails the strict set.
        NameCase{"a-b!{c}~.t@x", 1024, 2, 1001, "A-B!{C}~.T@X"},
        NameCase{"a-b!{c}~.t@x", 1, 2, -1011, "A0B_0002.T0X"},
        NameCase{"a+b.txt", 1024, 4, -1011, "A0B_0004.TXT"},
        // Only the last dot survives the character test, and the extension is taken from
        // behind it.
        NameCase{"v1.2.txt", 1, 7, -1010, "V1_0007.TXT"},
        NameCase{"archive.tar.gz", 1024, 3, -1010, "ARC_0003.GZ"},
        NameCase{".profile", 1, 1, -1010, "_0001.PRO"},
        NameCase{"", 1, 1, 1001, ""},
        // ISO 9660 names are ASCII: other characters are lost, and the number keeps the
        // result unique, in the plain mode too.
        NameCase{"日本語.txt", 1, 0xB, -1011, "000_000B.TXT"},
        NameCase{"日本語.txt", 1024, 0xB, -1011, "000_000B.TXT"},
        NameCase{"日本語.txt", 2, 0xB, -1011, "____000B.txt"},
        NameCase{"日本", 2, 0x10, -1011, "___0010"},
        NameCase{"verylongname.jpeg", 1024, 0xFFFF, -1010, "VER_FFFF.JPE"}));

}  // namespace
