/*
 * Exercises the file services on real files in a temporary folder: byte comparison, sector-wise
 * reading, probes for existence, readability, erasability and writability, directory enumeration,
 * free space, the temp and program folders, and event pumping. Long-running services call an
 * installable event pump, which the tests swap for a counter through QoSub_SetEventPump to see how
 * often it runs. Handles from OpenFileInSectors and FFirst are plain integers that stay invalid
 * once closed or ended.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <map>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include "qosub.h"
#include "test_folder.h"

using qosub_test::TestFolder;

namespace {

int pumpCalls = 0;
void countingPump() { ++pumpCalls; }

// Installs the counting pump and zeroes the count for one scope, then puts back whichever pump was
// there before, so later tests see the original pump.
class PumpCounter {
public:
    PumpCounter() : previous_(QoSub_SetEventPump(countingPump)) { pumpCalls = 0; }
    ~PumpCounter() { QoSub_SetEventPump(previous_); }

private:
    QoSubEventPump previous_;
};

}  // namespace

TEST(MatchFiles, ResultCodesForEachCase) {
    TestFolder dir;
    std::vector<uint8_t> base(250000);
    for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<uint8_t>(i * 7);
    auto a = dir.file("a.bin", base);
    auto same = dir.file("same.bin", base);
    auto changed = base;
    // The result is the 1-based offset of the first differing byte, so flipping index 100000 must
    // give 100001.
    changed[100000] ^= 0xFF;  // byte 100001, the first of the second block
    auto diff = dir.file("diff.bin", changed);
    auto lastByte = base;
    lastByte.back() ^= 1;
    auto diffLast = dir.file("last.bin", lastByte);
    auto shorter = dir.file("short.bin", std::vector<uint8_t>(base.begin(), base.end() - 1));
    auto empty1 = dir.file("e1", 0), empty2 = dir.file("e2", 0);
    auto missing = dir.path() / "missing";

    // Results: 0 for equal content, the first differing offset, -3 for unequal lengths, -4 or -5
    // when the first or second file is missing, -1 for a folder; two empty files count as equal.
    struct Case {
        std::filesystem::path first, second;
        int32_t expected;
    } cases[] = {
        {a, same, 0},         {a, diff, 100001}, {a, diffLast, 250000}, {a, shorter, -3},
        {empty1, empty2, 0},  {missing, a, -4},  {a, missing, -5},      {dir.path(), dir.path(), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchFiles(c.first.c_str(), c.second.c_str()), c.expected) << c.first << " vs " << c.second;
}

TEST(MatchFiles, DispatchesEventsAfterEveryBlock) {
    TestFolder dir;
    auto a = dir.file("a", 250000), b = dir.file("b", 250000);
    PumpCounter counter;
    EXPECT_EQ(MatchFiles(a.c_str(), b.c_str()), 0);
    // 250000 bytes in blocks of 100000 are three blocks, 100000, 100000 and 50000, with one pump
    // call after each.
    EXPECT_EQ(pumpCalls, 3);
}

TEST(OpenFileInSectors, SizesAndReads) {
    TestFolder dir;
    // In these cases a size is refused with -2 unless it is a whole number of 1024-byte units, and
    // the sector count is the size divided by 2048, rounded down: 3072 gives 1, while 1024 and 0
    // give 0.
    struct Case {
        size_t size;
        int32_t result;  // > 0 stands for "a handle"
        int32_t sectors;
    } cases[] = {{3072, 1, 1}, {3000, -2, 0}, {0, 1, 0}, {4096, 1, 2}, {1024, 1, 0}};
    for (const auto& c : cases) {
        auto f = dir.file("s" + std::to_string(c.size), c.size);
        // Starts at -7 so a call that never writes the count is noticed.
        int32_t sectors = -7;
        int32_t h = OpenFileInSectors(f.c_str(), &sectors);
        if (c.result > 0) {
            EXPECT_GT(h, 0) << c.size;
            EXPECT_EQ(sectors, c.sectors) << c.size;
            EXPECT_EQ(CloseFileInSectors(h), 1);
        } else {
            EXPECT_EQ(h, c.result) << c.size;
        }
    }
    int32_t sectors = 0;
    EXPECT_EQ(OpenFileInSectors((dir.path() / "none").c_str(), &sectors), -1);
    EXPECT_EQ(CloseFileInSectors(12345), -1);
}

TEST(OpenFileInSectors, ReadClearsTheTailAndCountsWholeSectors) {
    TestFolder dir;
    std::vector<uint8_t> bytes(5120);
    // Every byte lies between 1 and 200, so copied data cannot be mistaken for the zero fill.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(1 + i % 200);
    auto f = dir.file("img", bytes);
    int32_t sectors = 0;
    int32_t h = OpenFileInSectors(f.c_str(), &sectors);
    ASSERT_GT(h, 0);
    EXPECT_EQ(sectors, 2);
    std::vector<uint8_t> buf(3 * 2048, 0xEE);
    int32_t read = -1;
    // Asked for three sectors, the read copies all 5120 bytes, zeroes the rest of the 6144-byte
    // buffer, and reports two sectors, the half sector not counting.
    EXPECT_EQ(ReadFileInSectors(h, buf.data(), 3, &read), 1);
    EXPECT_EQ(read, 2);  // 5120 bytes: two whole sectors and a half
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buf.begin()));
    EXPECT_TRUE(std::all_of(buf.begin() + 5120, buf.end(), [](uint8_t b) { return b == 0; }));
    // At the end of the file a read still succeeds with zero sectors; a negative count is refused.
    EXPECT_EQ(ReadFileInSectors(h, buf.data(), 1, &read), 1);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(ReadFileInSectors(h, buf.data(), -1, &read), -1);
    EXPECT_EQ(CloseFileInSectors(h), 1);
    EXPECT_EQ(ReadFileInSectors(h, buf.data(), 1, &read), -1);  // a closed handle is dead
}

TEST(OpenFileInSectors, RefusesAFileSomeoneHoldsExclusively) {
    TestFolder dir;
    auto f = dir.file("held", 2048);
    int fd = ::open(f.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // An exclusive flock held through another descriptor makes the open fail and the file not
    // erasable until the descriptor is closed.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    int32_t sectors = 0;
    EXPECT_EQ(OpenFileInSectors(f.c_str(), &sectors), -1);
    EXPECT_EQ(IsFileErasable(f.c_str()), 0);
    ::close(fd);
    EXPECT_EQ(IsFileErasable(f.c_str()), 1);
}

TEST(IsFolderWritable, ProbesWithoutLeavingOrTouchingAnything) {
    TestFolder dir;
    EXPECT_EQ(IsFolderWritable(dir.path().c_str()), 1);
    EXPECT_TRUE(dir.names().empty());
    // A trailing separator is as good as none.
    EXPECT_EQ(IsFolderWritable((dir.path().string() + "/").c_str()), 1);

    // A probe name that is taken is neither followed nor deleted.
    auto target = dir.file("target", std::vector<uint8_t>{'k', 'e', 'e', 'p'});
    // A symlink at the probe's file name checks that the probe neither writes through it nor
    // removes it; the folder still reads as writable.
    std::filesystem::create_symlink(target, dir.path() / "~QoCheck.tmp");
    EXPECT_EQ(IsFolderWritable(dir.path().c_str()), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "~QoCheck.tmp"));
    EXPECT_EQ(std::filesystem::file_size(target), 4u);
    EXPECT_EQ(dir.names().size(), 2u);

    // /proc takes no files even from root: it stands for a read-only medium.
    EXPECT_EQ(IsFolderWritable("/proc"), 0);
    // A missing folder and an empty path both read as not writable.
    EXPECT_EQ(IsFolderWritable((dir.path() / "absent").c_str()), 0);
    EXPECT_EQ(IsFolderWritable(""), 0);
}

TEST(FileProbes, ExistingReadableErasable) {
    TestFolder dir;
    auto f = dir.file("doc.txt", 10);
    dir.file("sub/inner.bin", 1);
    // A folder exists but is neither readable nor erasable; a pattern with * or ? exists when
    // something in its folder matches, yet is never readable or erasable as a file. "*.*" and
    // "d?c.txt" both find doc.txt.
    struct Case {
        std::string path;
        int32_t existing, readable, erasable;
    } cases[] = {
        {f.string(), 1, 1, 1},
        {(dir.path() / "sub").string(), 1, 0, 0},
        {(dir.path() / "*.txt").string(), 1, 0, 0},
        {(dir.path() / "*.*").string(), 1, 0, 0},
        {(dir.path() / "d?c.txt").string(), 1, 0, 0},
        {(dir.path() / "*.doc").string(), 0, 0, 0},
        {(dir.path() / "nothing").string(), 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsFileExisting(c.path.c_str()), c.existing) << c.path;
        EXPECT_EQ(IsFileReadable(c.path.c_str()), c.readable) << c.path;
        EXPECT_EQ(IsFileErasable(c.path.c_str()), c.erasable) << c.path;
    }
    EXPECT_EQ(IsFileExisting(nullptr), 0);
}

TEST(FFirst, WalksMatchingEntriesWithKindsAndSizes) {
    TestFolder dir;
    dir.file("a.txt", 1);
    dir.file("b.txt", 2049);
    dir.file("c.dat", 5);
    // A folder named d.txt matches *.txt too and is reported with kind 1 and size 0.
    std::filesystem::create_directory(dir.path() / "d.txt");
    std::map<std::string, std::pair<int32_t, int32_t>> seen;
    char name[kQoSubNameBuffer], shortName[kQoSubNameBuffer];
    int32_t kind = -1, size = -1;
    int32_t h = FFirst((dir.path() / "*.txt").c_str(), name, shortName, &kind, &size);
    ASSERT_GT(h, 0);
    do {
        EXPECT_STREQ(name, shortName);
        seen[name] = {kind, size};
    } while (FNext(h, name, shortName, &kind, &size) == 1);
    // When the walk runs out, FNext clears the name and the kind.
    EXPECT_STREQ(name, "");
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(FEnd(h), 1);
    // Files come back with kind 2; sizes are 1 for the 1-byte file and 3 for the 2049-byte one.
    std::map<std::string, std::pair<int32_t, int32_t>> expected{
        {"a.txt", {2, 1}}, {"b.txt", {2, 3}}, {"d.txt", {1, 0}}};
    EXPECT_EQ(seen, expected);

    // A pattern with no match fails at once with -1 and the same cleared outputs.
    EXPECT_EQ(FFirst((dir.path() / "*.none").c_str(), name, shortName, &kind, &size), -1);
    EXPECT_EQ(kind, 0);
    EXPECT_STREQ(name, "");
    // h was ended by FEnd, so FNext on it gives 0.
    EXPECT_EQ(FNext(h, name, shortName, &kind, &size), 0);  // ended handles stay dead
}

TEST(VolumeFreeKB, SixtyFourBitsAndInvalidPaths) {
    TestFolder dir;
    int64_t free = VolumeFreeKB(dir.path().c_str());
    EXPECT_GT(free, 0);
    // A folder that does not exist yet is on the volume that would hold it.
    int64_t notYet = VolumeFreeKB((dir.path() / "new/deeper").c_str());
    // A path that does not exist yet reports the free space of the volume holding its nearest
    // existing folder; the tolerance of 64 MiB, given in KB, allows for other writers between the
    // two calls.
    EXPECT_GT(notYet, 0);
    EXPECT_LT(std::llabs(notYet - free), 64 * 1024);
    EXPECT_EQ(VolumeFreeKB(""), -1);
    auto file = dir.file("plain", 1);
    // A path below a plain file can never exist, so it gives -1 like the empty path.
    EXPECT_EQ(VolumeFreeKB((file / "below").c_str()), -1);
}

TEST(DumpFileToPrinter, RefusesMissingFilesAndPorts) {
    TestFolder dir;
    auto f = dir.file("label.prn", 10);
    // A missing file and port numbers 0 and 100 are each refused with 0.
    EXPECT_EQ(DumpFileToPrinter((dir.path() / "none").c_str(), 1), 0);
    EXPECT_EQ(DumpFileToPrinter(f.c_str(), 0), 0);
    EXPECT_EQ(DumpFileToPrinter(f.c_str(), 100), 0);
}

TEST(TempAndProgramFolders, EndWithASeparator) {
    char buf[kQoSubPathBuffer];
    // The temp path is absolute, ends with a separator and is writable.
    ASSERT_GT(GetWinTempPath(buf), 0);
    EXPECT_EQ(buf[0], '/');
    EXPECT_EQ(IsLastBackS(buf), 1);
    EXPECT_EQ(IsFolderWritable(buf), 1);
    EXPECT_EQ(GetProgamFilesFolder(buf), 1);
    EXPECT_EQ(IsLastBackS(buf), 1);
}

TEST(GoEvents, PumpsOnceAndEveryHundredMilliseconds) {
    auto previous = QoSub_SetEventPump(countingPump);
    pumpCalls = 0;
    EXPECT_EQ(GoEvents(0), 1);
    EXPECT_EQ(pumpCalls, 1);
    pumpCalls = 0;
    auto t0 = std::chrono::steady_clock::now();
    // With one pump every 100 ms, 250 ms give three waits, 100, 100 and the remaining 50.
    GoEvents(250);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(pumpCalls, 4);  // at once, then after each of three waits
    EXPECT_GE(ms, 250);
    QoSub_SetEventPump(previous);
}

