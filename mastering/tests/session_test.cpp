// A continued session: laid out at a start address behind a first session made by another
// tool, with the first session's file carried over as a recorded entry.
#include <gtest/gtest.h>

#include <regex>

#include "api_tree.h"

using namespace mastest;

namespace {

TEST(ContinuedSession, ReadsBackWhenPlacedAtItsStartAddress) {
    ScratchDir dir;
    writeFile(dir / "s1" / "old.txt", "first session data\n");
    fs::path first = dir / "s1.iso";
    auto made = run("xorriso -as mkisofs -quiet -J -o " + quote(first) + " " + quote(dir / "s1"));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto lba = run("xorriso -indev " + quote(first) + " -find / -type f -exec report_lba");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lba.output, m, std::regex(R"(lba:\s*0\s*,\s*(\d+)\s*,)"))) << lba.output;
    const std::string oldLba = m[1];

    // A gap between the sessions, as on a disc.
    const int32_t start = static_cast<int32_t>(fs::file_size(first) / 2048) + 150;
    writeFile(dir / "new.txt", "second session data\n");
    ApiTree t(dir, 1028);
    ASSERT_EQ(t.folder("\\"), kOk);
    ASSERT_EQ(AddTreeFile(t.id(), "\\old.txt", oldLba.c_str(), static_cast<int32_t>(0x80000020), 19, 1, 0x01D00000),
              kOk);
    ASSERT_EQ(t.folder("\\more\\"), kOk);
    ASSERT_EQ(t.file("\\more\\new.txt", dir / "new.txt"), kOk);
    ASSERT_EQ(t.layout(start), kOk);
    std::string session = t.stream(32);
    ASSERT_EQ(session.size(), size_t(t.total()) * 2048);

    fs::path alone = dir / "s2.iso";
    writeFile(alone, session);
    auto info = run("isoinfo -N " + std::to_string(start) + " -J -l -i " + quote(alone));
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_TRUE(complaints(info.output).empty()) << info.output;
    EXPECT_NE(info.output.find("new.txt"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("[     " + oldLba + " 00]  old.txt"), std::string::npos) << info.output;

    std::string disc = readFile(first);
    disc.resize(size_t(start) * 2048, '\0');
    disc += session;
    fs::path combined = dir / "disc.iso";
    writeFile(combined, disc);
    fs::path out = dir / "out";
    auto x = run("osirrox -load sbsector " + std::to_string(start) + " -indev " + quote(combined) + " -extract / " +
                 quote(out));
    EXPECT_EQ(x.exitCode, 0) << x.output;
    EXPECT_TRUE(complaints(x.output).empty()) << x.output;
    EXPECT_EQ(readFile(out / "old.txt"), "first session data\n");
    EXPECT_EQ(readFile(out / "more" / "new.txt"), "second session data\n");
    auto pvd = run("isoinfo -N " + std::to_string(start) + " -d -i " + quote(alone));
    // The volume reaches from the start of the disc to the end of this session.
    EXPECT_NE(pvd.output.find("Volume size is: " + std::to_string(start + t.total())), std::string::npos)
        << pvd.output;
}

}  // namespace
