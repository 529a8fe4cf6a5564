// A VideoCD job of two NTSC streams and one PAL stream made by ffmpeg: the written disc,
// exported as a cue sheet, is read cleanly by vcd-info and vcdxrip gives the streams back.
#include <gtest/gtest.h>

#include "job_checks.h"

namespace vardo::app::test {
namespace {

class VideoCdJob : public JobOnServiceTest {};

TEST_F(VideoCdJob, WrittenDiscReadsBackAsTheStreams) {
    if (IsSkipped()) return;
    for (const char* tool : {"ffmpeg", "vcd-info", "vcdxrip"})
        if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    std::string out;
    struct Stream {
        const char* name;
        const char* target;
        const char* size;
    } streams[] = {{"a.mpg", "ntsc-vcd", "352x240"}, {"b.mpg", "ntsc-vcd", "352x240"}, {"c.mpg", "pal-vcd", "352x288"}};
    std::vector<std::string> args{"job", "new", "videocd", "-o", (dir / "job.qoj").string()};
    for (const auto& s : streams) {
        const auto file = dir / s.name;
        ASSERT_EQ(runProgram({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              std::string("testsrc=duration=2:size=") + s.size, "-f", "lavfi", "-i", "sine=duration=2",
                              "-target", s.target, file.string()},
                             &out),
                  0)
            << out;
        args.insert(args.end(), {"--source", file.string()});
    }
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
    std::string info;
    EXPECT_EQ(runProgram({"vcd-info", "--no-banner", "--cue-file", cue.string()}, &info), 0) << info;
    EXPECT_NE(info.find("VCD 2.0"), std::string::npos) << info;
    EXPECT_EQ(info.find("WARN"), std::string::npos) << info;
    EXPECT_EQ(info.find("ERROR"), std::string::npos) << info;

    const auto rip = dir / "rip";
    std::filesystem::create_directories(rip);
    std::string ripped;
    EXPECT_EQ(runProgram({"sh", "-c", "cd \"$0\" && vcdxrip --cue-file \"$1\"", rip.string(), cue.string()}, &ripped), 0)
        << ripped;
    for (size_t k = 0; k < 3; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "avseq%02zu.mpg", k + 1);
        EXPECT_EQ(readBytes(rip / name), readBytes(dir / streams[k].name)) << name << "\n" << ripped;
    }
}

}  // namespace
}  // namespace vardo::app::test
