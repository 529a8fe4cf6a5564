// The finder's walk on a folder with the traps of a Linux disk (a link loop, a FIFO, links
// out of the folder), the mount table it searches, and its careful delete.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "test_support.h"
#include "vardo/app/file_finder.h"

namespace vardo::app {
namespace {

// Calls step(16) until it reports nothing left. The guard stops the loop after 100000 calls, so a
// walk that never finishes fails the expectations instead of hanging. The paths are sorted so that
// comparisons do not depend on walk order, while found gets the records in the order takeFound
// returned them.
std::vector<std::string> walkAll(FinderWalk& w, std::vector<FoundFile>* found = nullptr) {
    int guard = 0;
    while (w.step(16) && ++guard < 100000) {
    }
    auto files = w.takeFound();
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.path);
    std::sort(paths.begin(), paths.end());
    if (found) *found = files;
    return paths;
}

// Under disk/ this builds three images in images/ and images/deep/, a file with an unlisted
// extension, an image inside the dot folder .hidden, and the link and FIFO traps. An image is also
// placed in a second temporary folder outside disk/.
class FinderFolder : public ::testing::Test {
protected:
    test::TempDir dir;
    test::TempDir outside;
    std::string root;

    void SetUp() override {
        root = (dir / "disk").string();
        std::filesystem::create_directories(dir / "disk" / "images" / "deep");
        std::filesystem::create_directories(dir / "disk" / ".hidden");
        std::ofstream(dir / "disk" / "images" / "one.gi") << "global";
        std::ofstream(dir / "disk" / "images" / "deep" / "two.ISO") << "track";
        std::ofstream(dir / "disk" / "images" / "three.image") << "track";
        std::ofstream(dir / "disk" / "images" / "other.bin") << "not listed";
        std::ofstream(dir / "disk" / ".hidden" / "secret.iso") << "skipped";
        std::ofstream(outside / "away.iso") << "outside the folder";
        // A link loop, a link out of the folder, a link to an image and a FIFO named as one.
        std::filesystem::create_directory_symlink(dir / "disk", dir / "disk" / "images" / "loop");
        std::filesystem::create_directory_symlink(outside.path(), dir / "disk" / "out");
        std::filesystem::create_symlink(dir / "disk" / "images" / "one.gi", dir / "disk" / "link.gi");
        // The FIFO has an image extension, so only a check of the file's type, not of its name,
        // keeps the walk from opening it, where an open for reading would block.
        ASSERT_EQ(::mkfifo((dir / "disk" / "pipe.iso").c_str(), 0600), 0);
    }
};

TEST_F(FinderFolder, FindsImagesWithoutFollowingLinksOrOpeningAFifo) {
    std::vector<std::string> described;
    auto describe = [&](const std::string& path, FinderKind) -> std::optional<std::string> {
        described.push_back(path);
        return std::string("info");
    };
    FinderWalk w(FinderKind::Images, {root}, describe);
    // Left out are link.gi, the image behind the out link, anything through loop, pipe.iso,
    // .hidden/secret.iso and other.bin. two.ISO shows that the extension match ignores case.
    EXPECT_EQ(walkAll(w), (std::vector<std::string>{root + "/images/deep/two.ISO", root + "/images/one.gi",
                                                     root + "/images/three.image"}));
    EXPECT_EQ(w.foundCount(), 3);
    EXPECT_EQ(described.size(), 3u) << "only regular files are looked into";
    EXPECT_TRUE(w.finished());
}

TEST_F(FinderFolder, DescriptionsFollowTheKindAndAFileWithoutOneIsLeftOut) {
    // The first callback answers for .gi files, as one.gi shows below; the second answers
    // std::nullopt.
    auto describe = standardDescriber([](const std::string&) { return std::optional<std::string>("CD (D1)"); },
                                      [](const std::string&) { return std::nullopt; });
    FinderWalk w(FinderKind::Images, {root}, describe);
    std::vector<FoundFile> found;
    walkAll(w, &found);
    std::map<std::string, std::string> info;
    for (const auto& f : found) info[std::filesystem::path(f.path).filename().string()] = f.info;
    EXPECT_EQ(info["one.gi"], "CD (D1)");
    // The .iso and .image files get a fixed text built from their extension in capitals.
    EXPECT_EQ(info["two.ISO"], ".ISOファイルタイプ");
    EXPECT_EQ(info["three.image"], ".IMAGEファイルタイプ");

    // The audio files sit at the top of disk/ and are found by a new walk over the same root.
    std::ofstream(dir / "disk" / "song.wav") << "RIFF";
    std::ofstream(dir / "disk" / "song.mp3") << "ID3";
    std::ofstream(dir / "disk" / "song.WMA") << "wma";
    FinderWalk audio(FinderKind::Audio, {root}, describe);
    found.clear();
    walkAll(audio, &found);
    info.clear();
    for (const auto& f : found) info[std::filesystem::path(f.path).filename().string()] = f.info;
    EXPECT_EQ(info.size(), 2u) << "a WAV the audio sources refuse is not listed";
    // MP3 and WMA files get fixed texts; the WAV is the only file dropped.
    EXPECT_EQ(info["song.mp3"], "MP3ファイル");
    EXPECT_EQ(info["song.WMA"], "Microsoftオーディオ");
}

TEST_F(FinderFolder, AStopEndsTheWalk) {
    FinderWalk w(FinderKind::Images, {root}, {});
    w.step(1);
    // After stop, step returns false whatever count it is given, and the walk reports finished.
    w.stop();
    EXPECT_FALSE(w.step(100));
    EXPECT_TRUE(w.finished());
}

TEST_F(FinderFolder, DeleteRemovesOnlyTheFileThatWasFound) {
    FinderWalk w(FinderKind::Images, {root}, {});
    std::vector<FoundFile> found;
    walkAll(w, &found);
    ASSERT_EQ(found.size(), 3u);
    auto byName = [&](std::string_view name) {
        // byName dereferences the find_if result, so each name asked for must be among the found
        // files.
        return *std::find_if(found.begin(), found.end(), [&](const FoundFile& f) { return f.path.ends_with(name); });
    };
    EXPECT_TRUE(deleteFoundFile(byName("one.gi")));
    EXPECT_FALSE(std::filesystem::exists(dir / "disk" / "images" / "one.gi"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "disk" / "link.gi")) << "the link to it stays";
    EXPECT_TRUE(std::filesystem::exists(dir / "disk" / "images" / "three.image"));

    // Replaced since the search by a link to a file outside, or by another file: neither goes.
    const auto two = byName("two.ISO");
    std::filesystem::remove(two.path);
    std::filesystem::create_symlink(outside / "away.iso", two.path);
    // The replacement keeps the same path, so deleteFoundFile compares something it recorded about
    // the file during the search, not the path alone; the link's target outside stays.
    EXPECT_FALSE(deleteFoundFile(two));
    EXPECT_TRUE(std::filesystem::exists(outside / "away.iso"));
    const auto three = byName("three.image");
    std::filesystem::remove(three.path);
    std::ofstream(three.path) << "a new file under the old name";
    // A regular file newly written under the old name is refused as well and left in place.
    EXPECT_FALSE(deleteFoundFile(three));
    EXPECT_TRUE(std::filesystem::exists(three.path));
}

TEST(FinderPlaces, AllHardDisksAreTheLocalFileSystemsOfTheMountTable) {
    const std::string table =
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "udev /dev devtmpfs rw 0 0\n"
        "devpts /dev/pts devpts rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "tmpfs /run/user/1000 tmpfs rw 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "/dev/sdb1 /media/my\\040disk vfat rw 0 0\n"
        "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
        "/dev/sr1 /media/dvd udf ro 0 0\n"
        "server:/export /mnt/nfs nfs4 rw 0 0\n"
        "//server/share /mnt/smb cifs rw 0 0\n"
        "overlay /var/lib/x overlay rw 0 0\n"
        "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
        "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n";
    const auto mounts = parseMounts(table);
    // Every line is parsed, whatever its file system, and the \040 escape in a mount point becomes
    // a space.
    ASSERT_EQ(mounts.size(), 16u);
    EXPECT_EQ(mounts[8].mountPoint, "/media/my disk");
    auto paths = [](const std::vector<SearchPlace>& places) {
        std::vector<std::string> out;
        for (const auto& p : places) out.push_back(p.path);
        return out;
    };
    // Without network places the result keeps, in table order, the root, /tmp, the vfat disk and
    // the overlay. The proc, sysfs, device and cgroup file systems, the /run tmpfs mounts, the
    // iso9660 and udf mounts and the squashfs mount are dropped.
    EXPECT_EQ(paths(searchPlaces(mounts, false)),
              (std::vector<std::string>{"/", "/tmp", "/media/my disk", "/var/lib/x"}));
    // Asking for network places adds the nfs4 and cifs mounts at their positions in the table.
    EXPECT_EQ(paths(searchPlaces(mounts, true)),
              (std::vector<std::string>{"/", "/tmp", "/media/my disk", "/mnt/nfs", "/mnt/smb", "/var/lib/x"}));
    // On the machine running the test, the system's own table must yield at least one place.
    EXPECT_FALSE(systemSearchPlaces(false).empty());
}

TEST(FinderKinds, CaptionsAndNames) {
    // The caption lists the kind's extensions as wildcard patterns after the fixed title text.
    EXPECT_EQ(finderCaption(FinderKind::Images), "ファイルファインダ (*.gi;*.iso;*.ima;*.img;*.udi;*.image)");
    EXPECT_EQ(finderCaption(FinderKind::Mpeg), "ファイルファインダ (*.dat;*.mpg;*.mpeg)");
    // Names match by extension regardless of case, as disc.IMAGE and a.Mp3 show.
    EXPECT_TRUE(finderListsName(FinderKind::Images, "disc.IMAGE"));
    EXPECT_FALSE(finderListsName(FinderKind::Images, "disc.bin"));
    EXPECT_TRUE(finderListsName(FinderKind::Audio, "a.Mp3"));
    EXPECT_FALSE(finderListsName(FinderKind::Audio, "a.iso"));
}

}  // namespace
}  // namespace vardo::app
