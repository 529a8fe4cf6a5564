// A data job on a DVD recorder gets the file systems its DVD setting asks for: the
// written disc carries a UDF bridge that outside tools read with the long names.
#include <gtest/gtest.h>

#include <fstream>

#include "job_checks.h"

namespace vardo::app::test {
namespace {

class DvdDataJob : public JobOnServiceTest {};

TEST_F(DvdDataJob, WrittenDiscIsAUdfBridge) {
    // Skipped unless both outside tools are on the PATH: udfinfo checks the UDF descriptors and 7z
    // extracts the files.
    if (!haveProgram("udfinfo") || !haveProgram("7z")) GTEST_SKIP() << "udftools or 7-Zip missing";
    const auto source = dir / "sample";
    std::filesystem::create_directories(source / "日本語のフォルダ");
    std::ofstream(source / "日本語のフォルダ" / "とても長い名前のファイルはUDFでそのまま読めます.txt") << "DVD\n";
    // This name runs past 64 characters, so Joliet alone would not keep it; the final folder
    // comparison fails if the disc shortens it.
    std::ofstream(source / "a file name longer than the sixty-four characters Joliet likes to see.txt") << "long\n";
    newDisc("blank.disc", "dvdr");
    std::string bus = "[adapter 0]\nbus = atapi\n" +
                      busDevice(0, 0, "PIONEER", "DVD-RW DVR-2000", "1.00", "cd,dvd", (dir / "blank.disc").string());
    // Widens the drive's reads line to DVD. 11 is the length of "reads = cd\n". If busDevice
    // writes no such line, find returns npos and replace throws std::out_of_range.
    bus.replace(bus.find("reads = cd\n"), 11, "reads = cd,dvd\n");
    serve(bus);
    // serve reports failures through assertions, so the test stops here instead of running against
    // no service.
    if (HasFatalFailure()) return;
    std::string out;
    ASSERT_EQ(vardo({"job", "new", "data", "-o", (dir / "job.qoj").string(), "--source", source.string(),
                     "--recorders", "0"},
                    &out),
              0)
        << out;
    ASSERT_EQ(vardo({"run", (dir / "job.qoj").string(), "--time-scale-permille", "0"}, &out), 0) << out;

    const auto iso = dir / "written.iso";
    ASSERT_EQ(runProgram({(bin / "QoHelper").string(), "disc", "export", (dir / "blank.disc").string(), "--iso", iso.string()}, &out), 0)
        << out;
    std::string info;
    EXPECT_EQ(runProgram({"udfinfo", iso.string()}, &info), 0) << info;
    // The UDF revision the DVD setting is expected to produce.
    EXPECT_NE(info.find("udfrev=1.02"), std::string::npos) << info;
    const auto files = dir / "files";
    ASSERT_EQ(runProgram({"7z", "x", "-y", "-o" + files.string(), iso.string()}, &out), 0) << out;
    EXPECT_NE(out.find("Type = Udf"), std::string::npos) << out;
    // 7z reads the UDF side of the bridge, which holds the job's folder under its own name.
    EXPECT_EQ(folderDifference(source, files / "sample"), "");
}

}  // namespace
}  // namespace vardo::app::test
