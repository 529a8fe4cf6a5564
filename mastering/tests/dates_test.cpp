// Dates: recording dates keep the true moment in any time zone (daylight saving included);
// the volume descriptors carry the mastering time, its zone and an expiry a century later.
#include <gtest/gtest.h>

#include <regex>

#include "test_support.h"

using namespace mastest;

namespace {

// One mastering time zone, the file's modification time as a UTC moment, and the zone text xorriso
// should print.
struct ZoneCase {
    const char* zone;
    const char* mtimeUtc;
    const char* zoneText;  // as xorriso shows the descriptor's offset; "" for none
};

class MasteringZone : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(MasteringZone, FileTimesReadBackUnchangedInAnotherZone) {
    const ZoneCase& c = GetParam();
    ScratchDir dir;
    writeFile(dir / "src" / "f.txt", "dated\n");
    // The time is given in UTC, so the file holds the same moment whatever zone the test runs in.
    ASSERT_EQ(run(std::string("touch -d '") + c.mtimeUtc + " UTC' " + quote(dir / "src" / "f.txt")).exitCode, 0);
    // With flags 1 there is no Joliet, and the file reads back under its ISO name F.TXT.
    auto made = run(std::string("TZ=") + c.zone + " " + quote(builtProgram("qomas_master")) + " " +
                    quote(dir / "src") + " -o " + quote(dir / "i.iso") + " --flags 1");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    // Extracting in a third zone shows that the stored date does not depend on the reader's zone
    // either.
    auto x = run("TZ=Pacific/Auckland osirrox -indev " + quote(dir / "i.iso") + " -extract / " + quote(dir / "out"));
    ASSERT_EQ(x.exitCode, 0) << x.output;
    auto stat = run("TZ=UTC stat -c %y " + quote(dir / "out" / "F.TXT"));
    // The first 19 characters of stat's output are "YYYY-MM-DD HH:MM:SS", in UTC to match
    // mtimeUtc.
    EXPECT_EQ(stat.output.substr(0, 19), std::string(c.mtimeUtc)) << stat.output;

    auto pvd = run("xorriso -indev " + quote(dir / "i.iso") + " -pvd_info").output;
    std::smatch created, expires;
    // The year is split from the twelve digits after it. A creation year of 2001 must give an
    // expiry year of 2101, with the other digits equal.
    ASSERT_TRUE(std::regex_search(pvd, created, std::regex(R"(Creation Time: (\d{4})(\d{12}))"))) << pvd;
    ASSERT_TRUE(std::regex_search(pvd, expires, std::regex(R"(Expir\. Time\s*: (\d{4})(\d{12}))"))) << pvd;
    EXPECT_EQ(std::stoi(expires[1]), std::stoi(created[1]) + 100);
    EXPECT_EQ(expires[2], created[2]);
    // xorriso names the zone only when it is not Greenwich.
    if (*c.zoneText) EXPECT_NE(pvd.find(std::string("Cr. Time Zone: ") + c.zoneText), std::string::npos) << pvd;
    else EXPECT_EQ(pvd.find("Cr. Time Zone"), std::string::npos) << pvd;
}

INSTANTIATE_TEST_SUITE_P(Zones, MasteringZone,
                         ::testing::Values(ZoneCase{"Asia/Tokyo", "2001-02-03 04:05:06", "+09:00"},
                                           ZoneCase{"UTC", "2030-12-31 23:59:58", ""}));

// Berlin in July is two hours ahead of UTC, not one. The readback is still 04:05:06 UTC only if
// the stored offset includes daylight saving.
TEST(MasteringZoneSummer, DaylightSavingTimeIsPartOfTheOffset) {
    ScratchDir dir;
    writeFile(dir / "src" / "f.txt", "summer\n");
    ASSERT_EQ(run("touch -d '2001-07-03 04:05:06 UTC' " + quote(dir / "src" / "f.txt")).exitCode, 0);
    auto made = run("TZ=Europe/Berlin " + quote(builtProgram("qomas_master")) + " " + quote(dir / "src") + " -o " +
                    quote(dir / "i.iso") + " --flags 1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto x = run("osirrox -indev " + quote(dir / "i.iso") + " -extract / " + quote(dir / "out"));
    ASSERT_EQ(x.exitCode, 0) << x.output;
    EXPECT_EQ(run("TZ=UTC stat -c %y " + quote(dir / "out" / "F.TXT")).output.substr(0, 19), "2001-07-03 04:05:06");
}

}  // namespace
