// DVD-Video order: a title set authored here is placed where its IFO files say, as
// genisoimage places it, and a DVD player library reads the image; IFO files that do not
// describe their files are refused.
#include <gtest/gtest.h>

#include "test_support.h"

using namespace mastest;

namespace {

class DvdVideo : public ::testing::Test {
protected:
    // One second of NTSC video authored into VIDEO_TS, made once for the suite.
    static void SetUpTestSuite() {
        scratch_ = new ScratchDir;
        fs::path clip = scratch_->path() / "clip.mpg";
        auto r = run("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
                     "sine=frequency=440:sample_rate=48000 -t 1 -target ntsc-dvd -b:v 800k " + quote(clip) +
                     " && VIDEO_FORMAT=NTSC dvdauthor -o " + quote(set()) + " -t " + quote(clip) +
                     " && VIDEO_FORMAT=NTSC dvdauthor -o " + quote(set()) + " -T");
        if (r.exitCode != 0) throw std::runtime_error("cannot author the DVD set: " + r.output);
        writeFile(set() / "extras/notes.txt", "not part of the video\n");
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    static fs::path set() { return scratch_->path() / "dvd"; }
    static ScratchDir* scratch_;

    ScratchDir dir_;
};

ScratchDir* DvdVideo::scratch_ = nullptr;

const char* const kVideoFiles[] = {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_1.VOB", "VTS_01_0.BUP"};

TEST_F(DvdVideo, FilesSitWhereGenisoimagePutsThemAndLsdvdReadsTheImage) {
    fs::path ours = dir_ / "ours.iso", theirs = dir_ / "theirs.iso";
    // ISO names with UDF and no Joliet, as genisoimage -udf writes them.
    auto made = master(quote(set()) + " -o " + quote(ours) + " --udf --no-joliet --label DVDTEST");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto peer = run("genisoimage -quiet -dvd-video -udf -V DVDTEST -o " + quote(theirs) + " " + quote(set()));
    ASSERT_EQ(peer.exitCode, 0) << peer.output;

    auto a = fileExtents(ours), b = fileExtents(theirs);
    for (const char* name : kVideoFiles) {
        const std::string path = std::string("/VIDEO_TS/") + name;
        ASSERT_TRUE(a.count(path) && b.count(path)) << path;
        EXPECT_EQ(a[path].lba, b[path].lba) << path;
        EXPECT_EQ(a[path].blocks, b[path].blocks) << path;
    }
    // The other files come after the video.
    ASSERT_TRUE(a.count("/EXTRAS/NOTES.TXT"));
    EXPECT_GT(a["/EXTRAS/NOTES.TXT"].lba, a["/VIDEO_TS/VTS_01_0.BUP"].lba);

    auto info = run("lsdvd " + quote(ours));
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("Title: 01"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Longest track: 01"), std::string::npos) << info.output;
    EXPECT_EQ(run("udfinfo " + quote(ours)).exitCode, 0);
}

TEST_F(DvdVideo, WithoutDvdOrderTheFilesKeepTheTreeOrder) {
    fs::path ours = dir_ / "plain.iso";
    auto made = master(quote(set()) + " -o " + quote(ours) + " --udf --no-dvd-order");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto a = fileExtents(ours);
    // Sorted names: the backup before the IFO, and no gap before the title set.
    EXPECT_LT(a["/VIDEO_TS/VIDEO_TS.BUP"].lba, a["/VIDEO_TS/VIDEO_TS.IFO"].lba);
    EXPECT_EQ(a["/VIDEO_TS/VTS_01_0.BUP"].lba, a["/VIDEO_TS/VIDEO_TS.IFO"].lba + a["/VIDEO_TS/VIDEO_TS.IFO"].blocks);
}

// Copies the set with one file changed (or removed) and masters it: refused, no image.
TEST_F(DvdVideo, IfoFilesThatDoNotDescribeTheirFilesAreRefused) {
    struct Case {
        const char* what;
        const char* file;
        size_t offset;       // big-endian 32-bit value written there
        uint32_t value;
    };
    const Case cases[] = {
        {"title object past the end of its set", "VTS_01_0.IFO", 0xC4, 0x7000},
        {"title set starting inside the manager", "VIDEO_TS.IFO", 0x800 + 8 + 8, 2},
        {"IFO larger than it says", "VTS_01_0.IFO", 0x1C, 1},
        {"menu announced at a wrong place", "VIDEO_TS.IFO", 0xC0, 9},
        {"a required backup missing", "VTS_01_0.BUP", 0, 0},
        {"title set number past the table's sector", "VIDEO_TS.IFO", 0x800, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path copy = dir_ / "copy";
        fs::remove_all(copy);
        fs::copy(set(), copy, fs::copy_options::recursive);
        fs::path target = copy / "VIDEO_TS" / c.file;
        if (c.value == 0) {
            fs::remove(target);
        } else {
            std::string bytes = readFile(target);
            for (int i = 0; i < 4; ++i) bytes[c.offset + i] = static_cast<char>(c.value >> (24 - 8 * i));
            writeFile(target, bytes);
        }
        fs::path image = dir_ / "bad.iso";
        auto made = master(quote(copy) + " -o " + quote(image) + " --udf");
        EXPECT_NE(made.exitCode, 0) << made.output;
        EXPECT_NE(made.output.find("IFOファイルの位置が正しくありません"), std::string::npos) << made.output;
        EXPECT_FALSE(fs::exists(image));
    }
}

// An audio title set made by hand from the fields its IFO files hold: the manager at the
// folder's start, the title set where the manager's table puts it, the title object where
// the set's IFO puts it, the backups at the ends.
TEST(DvdAudio, TitleSetPlacedFromTheManagersTable) {
    ScratchDir dir;
    auto file = [&](const std::string& name, size_t sectors, std::initializer_list<std::pair<size_t, uint32_t>> fields) {
        std::string bytes = patternBytes(sectors * 2048, static_cast<uint32_t>(name.size()));
        for (auto [offset, value] : fields)
            for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (24 - 8 * i));
        writeFile(dir / "disc/AUDIO_TS" / name, bytes);
    };
    file("AUDIO_PP.IFO", 1, {});
    // No menu (0xC0), no still pictures (0x30); one title of set 1 starting 8 sectors in.
    file("AUDIO_TS.IFO", 2, {{0xC0, 0}, {0x30, 0}, {0x800, 0x00010000}, {0x808 + 4, 0x01000000}, {0x808 + 6, 0x00000008}});
    file("AUDIO_TS.BUP", 2, {});
    file("ATS_01_0.IFO", 1, {{0xC4, 2}});
    file("ATS_01_1.AOB", 3, {});
    file("ATS_01_2.AOB", 2, {});
    file("ATS_01_0.BUP", 1, {});
    writeFile(dir / "disc/readme.txt", "after the audio\n");
    fs::path image = dir / "audio.iso";
    auto made = master(quote(dir / "disc") + " -o " + quote(image) + " --udf --no-joliet");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto a = fileExtents(image);
    ASSERT_TRUE(a.count("/AUDIO_TS/AUDIO_PP.IFO")) << run("xorriso -indev " + quote(image) + " -find /").output;
    const int64_t base = a["/AUDIO_TS/AUDIO_PP.IFO"].lba;
    const std::pair<const char*, int64_t> expected[] = {
        {"AUDIO_PP.IFO", 0}, {"AUDIO_TS.IFO", 1}, {"AUDIO_TS.BUP", 6},  // ends where the title set starts
        {"ATS_01_0.IFO", 8}, {"ATS_01_1.AOB", 10}, {"ATS_01_2.AOB", 13},
        {"ATS_01_0.BUP", 29},  // last backup: 16 sectors after the start of the short object before it
    };
    for (auto [name, at] : expected) EXPECT_EQ(a[std::string("/AUDIO_TS/") + name].lba - base, at) << name;
    EXPECT_GT(a["/README.TXT"].lba, a["/AUDIO_TS/ATS_01_0.BUP"].lba);
    EXPECT_EQ(run("udfinfo " + quote(image)).exitCode, 0);
}

TEST_F(DvdVideo, TreeLargerThanTheMediumIsRefused) {
    fs::path image = dir_ / "big.iso";
    auto made = master(quote(set()) + " -o " + quote(image) + " --udf --capacity 300");
    EXPECT_NE(made.exitCode, 0);
    EXPECT_NE(made.output.find("メディアの容量"), std::string::npos) << made.output;
    EXPECT_FALSE(fs::exists(image));
    EXPECT_EQ(master(quote(set()) + " -o " + quote(image) + " --udf --capacity dvd").exitCode, 0);
}

}  // namespace
