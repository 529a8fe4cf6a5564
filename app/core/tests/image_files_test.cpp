// Image file kinds, their sizes by block size, the disc image options and the post-gap fix.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"
#include "vardo/app/image_files.h"
#include "vardo/app/job_model.h"

namespace vardo::app {
namespace {

// Each case pairs a path with whether it is a track image and, for track images only, the text
// shown for it. That text repeats the extension in upper case, whatever case the name used. Only
// the last extension counts, so "disc.iso.gi" is not a track image. A dot in a folder name, as in
// "/iso.d/noext", is not taken for an extension either.
TEST(ImageFiles, TrackImagesAreToldByTheirExtensionInAnyCase) {
    struct Case {
        const char* name;
        bool track;
        const char* text;
    } cases[] = {
        {"/data/disc.IMAGE", true, ".IMAGE ﾄﾗｯｸｲﾒｰｼﾞ"}, {"disc.iso", true, ".ISO ﾄﾗｯｸｲﾒｰｼﾞ"},
        {"a.b/disc.Ima", true, ".IMA ﾄﾗｯｸｲﾒｰｼﾞ"},     {"disc.img", true, ".IMG ﾄﾗｯｸｲﾒｰｼﾞ"},
        {"disc.udi", true, ".UDI ﾄﾗｯｸｲﾒｰｼﾞ"},         {"disc.bin", false, nullptr},
        {"disc.gi", false, nullptr},                   {"/iso.d/noext", false, nullptr},
        {"disc.iso.gi", false, nullptr},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE tags any failure with the path, since one loop covers every case.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isTrackImageName(c.name), c.track);
        if (c.text) {
            EXPECT_EQ(trackImageText(c.name), c.text);
        }
    }
}

TEST(ImageFiles, TrackImagesAreSizedByTheirOwnBlockSize) {
    // 1000 blocks of each size: a raw image is not 1148 or 1148+ "sectors" of 2048 bytes.
    EXPECT_EQ(trackImageSectors(1000 * 2048, 2048), 1000);
    EXPECT_EQ(trackImageSectors(1000 * 2336, 2336), 1000);
    EXPECT_EQ(trackImageSectors(1000 * 2352, 2352), 1000);
    // The trailing 100 bytes do not fill a 2352-byte block and are dropped rather than rounded up,
    // so 2352100 bytes still count as 1000 sectors.
    EXPECT_EQ(trackImageSectors(1000 * 2352 + 100, 2352), 1000);
}

TEST(ImageFiles, OptionsRoundTripThroughTheJob) {
    JobRecord job;
    job.cdWriteMethod = 2;  // a data job's default: not one of the image methods
    auto c = imageOptionsOf(job);
    // Method 2 is not an image method, so reading it back falls to method index 1 and mode index
    // 0.
    EXPECT_EQ(c.methodIndex, 1);
    EXPECT_EQ(c.modeIndex, 0);
    struct Case {
        int method, mode;
        int32_t cdWrite, cdMode;
        uint32_t block;
    } cases[] = {{0, 0, 3, 1, 2048}, {1, 1, 4, 2, 2336}, {0, 2, 3, 2, 2352}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.mode);
        // The third field, true, asks for the post-gap check; the job keeps it as -1 and
        // imageOptionsOf turns it back into true. The same write method goes to both the CD and
        // DDCD fields, while the DVD field is 3 in every case.
        storeImageOptions(job, {k.method, k.mode, true});
        EXPECT_EQ(job.cdWriteMethod, k.cdWrite);
        EXPECT_EQ(job.ddcdWriteMethod, k.cdWrite);
        EXPECT_EQ(job.dvdWriteMethod, 3);
        EXPECT_EQ(job.cdMode, k.cdMode);
        EXPECT_EQ(job.blockSize, k.block);
        EXPECT_EQ(job.checkPostGap, -1);
        const auto again = imageOptionsOf(job);
        EXPECT_EQ(again.methodIndex, k.method);
        EXPECT_EQ(again.modeIndex, k.mode);
        EXPECT_TRUE(again.checkPostGap);
    }
}

// Each test gets a fresh temporary folder, dir, that make writes its files into.
class PostGap : public ::testing::Test {
protected:
    test::TempDir dir;
    // make writes blocks*block bytes of 0x5A and, with zeroTail, clears the last 150 blocks. The
    // name carries the block count, block size and z or d, so no two cases share a file.
    std::filesystem::path make(size_t blocks, uint32_t block, bool zeroTail) {
        std::vector<uint8_t> bytes(blocks * block, 0x5A);
        // The min keeps the start of the cleared range from going before bytes.begin() when fewer
        // than 150 blocks are asked for; then the whole file is cleared.
        if (zeroTail) std::fill(bytes.end() - std::min<ptrdiff_t>(ptrdiff_t(150 * block), ptrdiff_t(bytes.size())), bytes.end(), 0);
        const auto p = dir / ("t" + std::to_string(blocks) + "_" + std::to_string(block) + (zeroTail ? "z" : "d") + ".iso");
        test::writeBytes(p, bytes);
        return p;
    }
};

TEST_F(PostGap, AddsOneHundredFiftyZeroBlocksOnlyWhenTheTailIsNotSilent) {
    struct Case {
        size_t blocks;
        uint32_t block;
        bool zeroTail;
        PostGapFix expected;
    } cases[] = {
        {400, 2048, true, PostGapFix::Unchanged},
        {400, 2336, true, PostGapFix::Unchanged},
        {400, 2048, false, PostGapFix::Added},
        {400, 2352, false, PostGapFix::Added},
        // No longer than the gap itself: it cannot hold one, however silent.
        {150, 2048, true, PostGapFix::Added},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks) + " x " + std::to_string(c.block));
        const auto p = make(c.blocks, c.block, c.zeroTail);
        const auto before = test::readBytes(p);
        // fixPostGap changes the file in place, so the file is read again afterwards to compare.
        EXPECT_EQ(fixPostGap(p, c.block), c.expected);
        const auto after = test::readBytes(p);
        if (c.expected == PostGapFix::Unchanged) {
            EXPECT_EQ(after, before);
        } else {
            // An added gap is 150 blocks of zeros after the untouched old bytes: for 150 blocks of
            // 2048 bytes, a 307200-byte file becomes 614400.
            ASSERT_EQ(after.size(), before.size() + 150 * c.block);
            EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
            EXPECT_TRUE(std::all_of(after.begin() + ptrdiff_t(before.size()), after.end(), [](uint8_t b) { return b == 0; }));
            // A second check finds the gap it added.
            EXPECT_EQ(fixPostGap(p, c.block), PostGapFix::Unchanged);
        }
    }
}

TEST_F(PostGap, AFileThatCannotBeWrittenIsReportedAndLeftAsItWas) {
    // A path that does not exist is reported as Failed.
    EXPECT_EQ(fixPostGap(dir / "missing.iso", 2048), PostGapFix::Failed);
    const auto p = make(400, 2048, false);
    ::chmod(p.c_str(), 0444);
    // Root can write a 0444 file, so the refused write this test needs would not happen.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    EXPECT_EQ(fixPostGap(p, 2048), PostGapFix::Failed);
    // 400 blocks of 2048 bytes, 819200 in all, shows nothing was appended.
    EXPECT_EQ(std::filesystem::file_size(p), 400u * 2048);
}

}  // namespace
}  // namespace vardo::app

namespace vardo::app {
namespace {

// setImageFile stores the name on the job and returns the text to show and whether the image
// options apply. For a track image, the text comes from the extension and the describe callback is
// never called. For any other file, the callback gets the path once and its answer is shown as it
// is.
TEST(ImageFileBox, ANewNameSetsTheKindAndItsText) {
    JobRecord job;
    std::vector<std::string> described;
    auto describe = [&](const std::string& p) {
        described.push_back(p);
        return std::string("データCDMode1 ﾃﾞｨｽｸｱｯﾄﾜﾝｽ (CD D1), 1トラック");
    };
    auto v = setImageFile(job, "/x/disc.IMAGE", describe);
    EXPECT_EQ(v.text, ".IMAGE ﾄﾗｯｸｲﾒｰｼﾞ");
    EXPECT_TRUE(v.options);
    // -1 marks a track image, and 0 any other file.
    EXPECT_EQ(job.isTrackImage, -1);
    EXPECT_TRUE(described.empty());
    v = setImageFile(job, "/x/disc.bin", describe);
    EXPECT_EQ(job.imageFile, "/x/disc.bin");
    EXPECT_EQ(job.isTrackImage, 0);
    EXPECT_FALSE(v.options);
    EXPECT_EQ(described, std::vector<std::string>{"/x/disc.bin"});
    EXPECT_EQ(v.text, "データCDMode1 ﾃﾞｨｽｸｱｯﾄﾜﾝｽ (CD D1), 1トラック");
}

}  // namespace
}  // namespace vardo::app
