// Jobs whose source is a pressed disc in another drive: an image job from a global image
// read off it, and a copy of it. Every written disc exports back to the very image the
// source was pressed from.
#include <gtest/gtest.h>

#include "job_checks.h"

namespace vardo::app::test {
namespace {

class SourceDiscJob : public JobOnServiceTest {
protected:
    void SetUp() override {
        JobOnServiceTest::SetUp();
        if (IsSkipped()) return;
        std::filesystem::create_directories(dir / "sample" / "sub");
        std::ofstream(dir / "sample" / "readme.txt") << "source disc\n";
        // A track of a pressed CD lasts at least 4 seconds (300 blocks).
        std::vector<uint8_t> bytes(800000);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + i / 509);
        writeBytes(dir / "sample" / "sub" / "data.bin", bytes);
        std::string out;
        ASSERT_EQ(vardo({"master", (dir / "sample").string(), "-o", (dir / "source.iso").string()}, &out), 0) << out;
        ASSERT_EQ(runProgram({(bin / "QoHelper").string(), "disc", "press", (dir / "source.iso").string(), "-o",
                              (dir / "pressed.disc").string()},
                             &out),
                  0)
            << out;
        newDisc("blank.disc");
        serve("[adapter 0]\nbus = atapi\n[adapter 1]\nbus = scsi\n" +
              busDevice(0, 0, "RICOH", "CD-R/RW MP8040A", "1.20", "cd", (dir / "pressed.disc").string()) +
              busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank.disc").string()));
    }

    // Runs the job file to its end; its log's event codes.
    std::vector<int> run(std::string& out) {
        EXPECT_EQ(vardo({"run", (dir / "job.qoj").string(), "--time-scale-permille", "0"}, &out), 0) << out;
        return logCodes(out);
    }

    void expectWrittenDiscIsTheSource() {
        std::string out;
        ASSERT_EQ(runProgram({(bin / "QoHelper").string(), "disc", "export", (dir / "blank.disc").string(), "--iso",
                              (dir / "written.iso").string()},
                             &out),
                  0)
            << out;
        EXPECT_EQ(readBytes(dir / "written.iso"), readBytes(dir / "source.iso"));
    }
};

TEST_F(SourceDiscJob, AGlobalImageIsWrittenAndVerified) {
    std::string out;
    // The source drive is drive 0 at 0:0; the job's recorder, drive 1, sits at 1:1.
    ASSERT_EQ(vardo({"read", "0:0", "-o", (dir / "source.gi").string()}, &out), 0) << out;
    ASSERT_EQ(vardo({"job", "new", "image", "-o", (dir / "job.qoj").string(), "--source", (dir / "source.gi").string(),
                     "--recorders", "1", "--copies", "1", "--action", "4"},
                    &out),
              0)
        << out;
    EXPECT_EQ(run(out), (std::vector<int>{105, 115, 106, 107, 109})) << out;
    EXPECT_NE(out.find("ｸﾞﾛｰﾊﾞﾙｲﾒｰｼﾞ"), std::string::npos) << out;
    expectWrittenDiscIsTheSource();
}

TEST_F(SourceDiscJob, ADiscIsCopiedDirectlyAndVerified) {
    std::string out;
    ASSERT_EQ(vardo({"job", "new", "copy", "-o", (dir / "job.qoj").string(), "--reader", "0", "--recorders", "1",
                     "--copies", "1", "--action", "4"},
                    &out),
              0)
        << out;
    EXPECT_EQ(run(out), (std::vector<int>{105, 115, 106, 107, 109})) << out;
    EXPECT_NE(out.find("ソースドライブ"), std::string::npos) << out;
    expectWrittenDiscIsTheSource();
}

}  // namespace
}  // namespace vardo::app::test
