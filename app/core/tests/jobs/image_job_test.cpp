// Images without windows: `vardo build` masters a data job into a track image or a global
// image, `vardo read --tracks` reads a pressed disc's tracks into track images, and an image
// job refuses a damaged global image before anything is written.
#include <gtest/gtest.h>

#include <fstream>

#include "job_checks.h"

namespace vardo::app::test {
namespace {

class ImageJob : public JobOnServiceTest {
protected:
    std::filesystem::path source;

    void SetUp() override {
        JobOnServiceTest::SetUp();
        if (IsSkipped()) return;
        if (!haveProgram("osirrox") || !haveProgram("genisoimage")) GTEST_SKIP() << "osirrox or genisoimage missing";
        source = dir / "sample";
        std::filesystem::create_directories(source / "フォルダ");
        std::ofstream(source / "readme.txt") << "VardoCD build\n";
        std::ofstream(source / "フォルダ" / "名前.txt") << "こんにちは\n";
    }

    std::string job(const std::string& kind, const std::string& src, const std::string& recorders = "") {
        const auto file = dir / (kind + ".qoj");
        std::vector<std::string> args{"job", "new", kind, "-o", file.string(), "--source", src, "--action", "2"};
        if (!recorders.empty()) args.insert(args.end(), {"--recorders", recorders});
        std::string out;
        EXPECT_EQ(vardo(args, &out), 0) << out;
        return file.string();
    }

    static std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
        std::vector<uint8_t> b(size);
        for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * seed + i / 509);
        return b;
    }
};

TEST_F(ImageJob, BuildMastersADataJobIntoAnIsoAndAGlobalImage) {
    serve("[adapter 0]\nbus = atapi\n");
    const std::string jobFile = job("data", source.string());
    std::string out;
    const auto iso = dir / "built.iso";
    ASSERT_EQ(vardo({"build", jobFile, "-o", iso.string()}, &out), 0) << out;
    // Not a terminal: no progress, only the image's name.
    EXPECT_EQ(out, iso.string() + "\n");
    ASSERT_EQ(runProgram({"osirrox", "-indev", iso.string(), "-extract", "/", (dir / "files").string()}, &out), 0) << out;
    runProgram({"chmod", "-R", "u+w", (dir / "files").string()});
    EXPECT_EQ(folderDifference(source, dir / "files" / "sample"), "");

    const auto gi = dir / "built.gi";
    ASSERT_EQ(vardo({"build", jobFile, "-o", gi.string(), "--global"}, &out), 0) << out;
    ASSERT_EQ(vardo({"image-info", gi.string()}, &out), 0) << out;
    EXPECT_NE(out.find("Mode 1"), std::string::npos) << out;

    // A job whose source went missing builds nothing.
    std::filesystem::remove_all(source);
    EXPECT_NE(vardo({"build", jobFile, "-o", (dir / "missing.iso").string()}, &out), 0);
    EXPECT_NE(out.find("一部のファイル、またはフォルダが見つかりませんでした。"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.iso"));
}

TEST_F(ImageJob, TracksOfAPressedDiscReadIntoTrackImagesEqualTheirSources) {
    // A mixed-mode disc: a Mode 1 data track and an audio track.
    std::filesystem::create_directories(dir / "tree");
    writeBytes(dir / "tree" / "big.bin", pattern(900000, 7));
    std::string out;
    ASSERT_EQ(runProgram({"genisoimage", "-quiet", "-V", "PRESSED", "-o", (dir / "data.iso").string(),
                          (dir / "tree").string()},
                         &out),
              0)
        << out;
    const auto audio = pattern(400 * 2352, 11);
    writeBytes(dir / "audio.bin", audio);
    // The audio track keeps the two-second gap a data track needs before it.
    std::ofstream(dir / "mixed.cue") << "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                        "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                                        "    INDEX 01 00:00:00\n";
    ASSERT_EQ(runProgram({(bin / "QoHelper").string(), "disc", "press", (dir / "mixed.cue").string(), "-o",
                          (dir / "mixed.disc").string()},
                         &out),
              0)
        << out;
    serve("[adapter 0]\nbus = atapi\n" + busDevice(0, 0, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd",
                                                    (dir / "mixed.disc").string()));
    ASSERT_EQ(vardo({"read", "0:0", "-o", (dir / "track").string(), "--tracks", "all"}, &out), 0) << out;
    const auto data = readBytes(dir / "data.iso");
    const auto one = readBytes(dir / "track 01.iso"), two = readBytes(dir / "track 02.iso");
    EXPECT_EQ(one.size(), data.size()) << out;
    EXPECT_TRUE(one == data) << "track 1 differs from its ISO";
    EXPECT_EQ(two.size(), audio.size()) << "an audio track image is sized by its 2352-byte sectors";
    EXPECT_TRUE(two == audio) << "track 2 differs from its source";

    // One track: the file is named as given.
    ASSERT_EQ(vardo({"read", "0:0", "-o", (dir / "only.img").string(), "--tracks", "2"}, &out), 0) << out;
    EXPECT_TRUE(readBytes(dir / "only.img") == audio);
}

TEST_F(ImageJob, ADamagedGlobalImageIsRefusedAndNothingIsWritten) {
    const auto blank = newDisc("blank.disc");
    serve("[adapter 0]\nbus = atapi\n" + busDevice(0, 0, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", blank.string()));
    // The magic and a disc chunk whose length runs past the end of the file.
    std::vector<uint8_t> bad = {0xDA, 0xDA, 0xFE, 0xFE, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0x11, 0x11, 0x11, 0x11, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    writeBytes(dir / "damaged.gi", bad);
    const auto before = readBytes(blank);
    const std::string jobFile = job("image", (dir / "damaged.gi").string(), "0");
    std::string out;
    EXPECT_NE(vardo({"run", jobFile, "--time-scale-permille", "0"}, &out), 0) << out;
    EXPECT_NE(out.find("有効なグローバルイメージかその他のディスクイメージを選択してください。"), std::string::npos) << out;
    EXPECT_TRUE(readBytes(blank) == before) << "the blank disc was written";
}

}  // namespace
}  // namespace vardo::app::test
