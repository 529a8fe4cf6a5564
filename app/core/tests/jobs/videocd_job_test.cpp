// A VideoCD job of two NTSC streams and one PAL stream made by ffmpeg: the written disc,
// exported as a cue sheet, is read cleanly by vcd-info and vcdxrip gives the streams back.
#include <gtest/gtest.h>

#include "videocd_checks.h"

namespace vardo::app::test {
namespace {

class VideoCdJob : public JobOnServiceTest {};

TEST_F(VideoCdJob, WrittenDiscReadsBackAsTheStreams) {
    if (IsSkipped()) return;
    for (const char* tool : {"ffmpeg", "vcd-info", "vcdxrip"})
        if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    std::string out;
    ASSERT_EQ(makeVideoCdStreams(dir.path(), 2), "");
    std::vector<std::string> args{"job", "new", "videocd", "-o", (dir / "job.qoj").string()};
    for (const char* s : kVideoCdStreams) args.insert(args.end(), {"--source", (dir / s).string()});
    args.insert(args.end(), {"--recorders", "0", "--action", "4"});
    newDisc("blank.disc");
    serve("[adapter 1]\nbus = scsi\n" +
          busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank.disc").string()));
    ASSERT_EQ(vardo(args, &out), 0) << out;
    ASSERT_EQ(vardo({"run", (dir / "job.qoj").string(), "--time-scale-permille", "0"}, &out), 0) << out;
    EXPECT_EQ(logCodes(out), (std::vector<int>{105, 115, 106, 107, 109})) << out;
    EXPECT_NE(out.find("3トラック"), std::string::npos) << out;

    const auto cue = dir / "written.cue";
    exportDisc(dir / "blank.disc", "--cue", cue);
    expectVideoCdDisc(dir.path(), cue);
}

}  // namespace
}  // namespace vardo::app::test
