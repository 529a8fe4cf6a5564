// Source files that vanish, fail or change between adding and streaming; sizes the
// interface cannot carry; a cancelled layout; trees past the 16-bit numbers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <regex>

#include "api_tree.h"

using namespace mastest;

// The device engine's abort query, found by the mastering engine in the running process.
static std::atomic<int32_t> abortedContext{0};
// C linkage and default visibility let the mastering engine find this function by name in the test
// process; it answers 1 only for the context number currently stored in abortedContext.
extern "C" __attribute__((visibility("default"))) int32_t Qo_IsAbortRequested(int32_t ctx) {
    return ctx == abortedContext.load() ? 1 : 0;
}

namespace {

// What happens to the victim file: before layout, unless the name says AfterLayout.
enum class Change { Removed, RemovedAfterLayout, Unreadable, Grown, Shrunk, ShrunkAfterLayout };
// The victim's expected bytes in the extracted image: the source, zeros of its added size, or its
// first 1000 bytes followed by zeros.
enum class Data { Original, Zeros, ShrunkThenZeros };

// layoutResult other than kOk ends the case after layout; streamResult is the last streaming
// result, and listed tells whether the victim's path must appear in the unreadable list.
struct SourceCase {
    const char* label;
    Change change;
    int32_t threshold;   // 0: read at streaming time, -1: copied to the cache at layout
    bool stopOnUnreadable;
    int32_t layoutResult;
    int32_t streamResult;
    bool listed;
    Data data;
};

class ChangedSource : public ::testing::TestWithParam<SourceCase> {};

// The victim's size when it is added; the image keeps this size whatever the file becomes later,
// so the zero-filled expectations are also this long.
constexpr size_t kVictimSize = 5000;

TEST_P(ChangedSource, GivesTheStatedResultAndKeepsEveryOtherFileInPlace) {
    const SourceCase& c = GetParam();
    ScratchDir dir;
    const std::string original = patternBytes(kVictimSize, 1), after = patternBytes(7000, 2);
    fs::path victim = dir / "victim", next = dir / "after";
    writeFile(victim, original);
    writeFile(next, after);
    // 0x10000 is added to the flags only for the stop cases, and the threshold goes in as the
    // third constructor argument.
    ApiTree t(dir, 1028 | (c.stopOnUnreadable ? 0x10000 : 0), c.threshold);
    ASSERT_EQ(t.folder("\\"), kOk);
    ASSERT_EQ(t.file("\\a_victim.bin", victim), kOk);
    ASSERT_EQ(t.file("\\b_after.bin", next), kOk);
    switch (c.change) {
    case Change::Removed: fs::remove(victim); break;
    // A directory with the victim's name leaves a path that opens but fails on read.
    case Change::Unreadable: fs::remove(victim); fs::create_directory(victim); break;  // opens, cannot be read
    case Change::Grown: writeFile(victim, original + patternBytes(3000, 3)); break;
    case Change::Shrunk: writeFile(victim, original.substr(0, 1000)); break;
    case Change::RemovedAfterLayout: case Change::ShrunkAfterLayout: break;
    }
    ASSERT_EQ(t.layout(), c.layoutResult);
    // Only the cached stop cases fail at layout, with -1008; the victim's path must then be listed
    // followed by CRLF, and nothing is streamed.
    if (c.layoutResult != kOk) {
        EXPECT_NE(t.unreadable().find(victim.string() + "\r\n"), std::string::npos);
        return;
    }
    // These changes come after layout, so in the cached cases the copy taken at layout is streamed
    // and the victim is not listed.
    if (c.change == Change::RemovedAfterLayout) fs::remove(victim);
    if (c.change == Change::ShrunkAfterLayout) fs::resize_file(victim, 1000);
    int32_t last = 0;
    std::string image = t.stream(2, &last);
    EXPECT_EQ(last, c.streamResult);
    EXPECT_EQ(t.unreadable().find(victim.string()) != std::string::npos, c.listed) << t.unreadable();
    // A stream stopped with -1008 leaves no whole image to extract.
    if (c.streamResult != kComplete) return;

    auto e = extract(dir, image);
    ASSERT_EQ(e.tool.exitCode, 0) << e.tool.output;
    // For ShrunkThenZeros: the first 1000 source bytes, then 4000 zeros up to the 5000 bytes the
    // victim had when added.
    std::string expected = c.data == Data::Original ? original
                         : c.data == Data::Zeros    ? std::string(kVictimSize, '\0')
                                                    : original.substr(0, 1000) + std::string(kVictimSize - 1000, '\0');
    EXPECT_EQ(readFile(e.tree / "a_victim.bin"), expected);
    // The file laid out after the victim must keep its own data whatever happened to the victim.
    EXPECT_EQ(readFile(e.tree / "b_after.bin"), after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedSource,
    ::testing::Values(
        SourceCase{"removed", Change::Removed, 0, false, kOk, kComplete, true, Data::Zeros},
        SourceCase{"removedCached", Change::Removed, -1, false, kOk, kComplete, true, Data::Zeros},
        SourceCase{"removedStop", Change::Removed, 0, true, kOk, -1008, true, Data::Zeros},
        SourceCase{"removedCachedStop", Change::Removed, -1, true, -1008, 0, true, Data::Zeros},
        SourceCase{"unreadable", Change::Unreadable, 0, false, kOk, kComplete, true, Data::Zeros},
        SourceCase{"unreadableCached", Change::Unreadable, -1, false, kOk, kComplete, true, Data::Zeros},
        SourceCase{"unreadableStop", Change::Unreadable, 0, true, kOk, -1008, true, Data::Zeros},
        SourceCase{"unreadableCachedStop", Change::Unreadable, -1, true, -1008, 0, true, Data::Zeros},
        SourceCase{"removedAfterLayout", Change::RemovedAfterLayout, 0, false, kOk, kComplete, true, Data::Zeros},
        SourceCase{"removedAfterCaching", Change::RemovedAfterLayout, -1, true, kOk, kComplete, false, Data::Original},
        // A file that changed since it was added is written as far as it goes and listed,
        // so that no job calls the disc a success.
        SourceCase{"grown", Change::Grown, 0, false, kOk, kComplete, true, Data::Original},
        SourceCase{"grownCached", Change::Grown, -1, false, kOk, kComplete, true, Data::Original},
        SourceCase{"shrunk", Change::Shrunk, 0, false, kOk, kComplete, true, Data::ShrunkThenZeros},
        SourceCase{"shrunkCached", Change::Shrunk, -1, false, kOk, kComplete, true, Data::ShrunkThenZeros},
        SourceCase{"shrunkStop", Change::Shrunk, 0, true, kOk, -1008, true, Data::Zeros},
        SourceCase{"shrunkCachedStop", Change::Shrunk, -1, true, -1008, 0, true, Data::Zeros},
        SourceCase{"shrunkAfterLayout", Change::ShrunkAfterLayout, 0, false, kOk, kComplete, true, Data::ShrunkThenZeros},
        SourceCase{"shrunkAfterCaching", Change::ShrunkAfterLayout, -1, false, kOk, kComplete, false, Data::Original}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.label); });

TEST(HugeFile, MasterCommandLeavesOutFilesOfFourGigabytesOrMore) {
    ScratchDir dir;
    writeFile(dir / "src" / "small.txt", "small");
    {
        // Sparse: no disc space is used.
        std::ofstream(dir / "src" / "huge.bin").close();
        // A sparse file one byte over 4 GiB, too large for the 32-bit sizes; the run must still
        // make the image with exit code 3 and name huge.bin.
        fs::resize_file(dir / "src" / "huge.bin", 0x100000000ull + 1);
    }
    fs::path image = dir / "out.iso";
    auto r = run(quote(builtProgram("qomas_master")) + " " + quote(dir / "src") + " -o " + quote(image));
    EXPECT_EQ(r.exitCode, 3) << r.output;  // made, but not everything is on it
    EXPECT_NE(r.output.find("huge.bin: ファイルサイズが制限の4GBを越えています"), std::string::npos) << r.output;
    auto listing = run("isoinfo -J -l -i " + quote(image));
    EXPECT_NE(listing.output.find("small.txt"), std::string::npos) << listing.output;
    EXPECT_EQ(listing.output.find("huge.bin"), std::string::npos) << listing.output;
}

TEST(Cancel, AbortFlagOfTheCancelSourceStopsTheLayout) {
    ScratchDir dir;
    writeFile(dir / "f", "x");
    abortedContext = 0;
    // The fourth argument is the context each tree reports to the abort query: 41 is never marked,
    // 42 is marked, 0 has none.
    ApiTree running(dir, 1028, 0, 41), cancelled(dir, 1028, 0, 42), unowned(dir, 1028, 0, 0);
    for (ApiTree* t : {&running, &cancelled, &unowned}) {
        ASSERT_EQ(t->folder("\\"), kOk);
        ASSERT_EQ(t->file("\\f", dir / "f"), kOk);
    }
    // The abort is set only after the files are added, so the layout is the step that sees it:
    // only the cancelled tree fails, with -1013, and then refuses to stream.
    abortedContext = 42;
    EXPECT_EQ(running.layout(), kOk);
    EXPECT_EQ(cancelled.layout(), -1013);
    EXPECT_EQ(unowned.layout(), kOk);
    char buffer[2048];
    int32_t delivered = 0;
    EXPECT_EQ(ReadImageSectors(cancelled.id(), 1, buffer, &delivered), -1006);
    // Reset so the abort does not reach later tests in this process.
    abortedContext = 0;
}

TEST(Limits, SixteenBitNumbersAreNotExceeded) {
    ScratchDir dir;
    {
        ApiTree siblings(dir, 1);
        ASSERT_EQ(siblings.folder("\\"), kOk);
        // 65536 siblings in one folder are one more than a 16-bit count holds; /nowhere is never
        // read, because layout fails first.
        for (int i = 0; i < 65536; ++i)
            ASSERT_EQ(AddTreeFile(siblings.id(), ("\\f" + std::to_string(i)).c_str(), "/nowhere", 0x20, 0, 1, 1), kOk);
        EXPECT_EQ(siblings.layout(), -1014);
    }
    {
        ApiTree folders(dir, 1);
        ASSERT_EQ(folders.folder("\\"), kOk);
        for (int i = 0; i < 300; ++i) {
            std::string parent = "\\p" + std::to_string(i) + "\\";
            ASSERT_EQ(folders.folder(parent), kOk);
            // 219 subfolders under each of the 300 parents.
            for (int j = 0; j < 219; ++j) ASSERT_EQ(folders.folder(parent + std::to_string(j) + "\\"), kOk);
        }
        EXPECT_EQ(folders.layout(), -1014);  // 1 + 300 + 65700 directories
    }
}

}  // namespace
