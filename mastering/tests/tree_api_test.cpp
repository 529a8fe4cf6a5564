// The tree behind the C interface: adding, refusing, merging, finding and enumerating.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "api_tree.h"

using namespace mastest;

namespace {

// One enumerated row, with fields in the order the find calls fill them; the tests read recorded
// as 1 for an entry added with the top attribute bit, that is, from an earlier session.
struct Listed {
    std::string path;
    int32_t isFolder = 0, depth = 0, attributes = 0, recorded = 0;
    uint32_t sizeLow = 0, sizeHigh = 0, timeLow = 0, timeHigh = 0;
    std::string source;
};

std::vector<Listed> children(int32_t tree, const char* folder) {
    std::vector<Listed> out;
    int32_t cursor = 0;
    Listed self;
    char source[1024];
    // The first call positions the cursor on the folder itself and fills that folder's own columns
    // into self, which is thrown away; when it fails, the function returns before any cursor
    // exists to close.
    if (FindFirstTreeEntry(tree, folder, &cursor, &self.isFolder, &self.depth, &self.attributes, &self.sizeLow,
                           &self.sizeHigh, &self.timeLow, &self.timeHigh, &self.recorded, source) != kOk)
        return out;
    while (true) {
        Listed e;
        char path[1024];
        // One source buffer serves every row, so it is copied into e.source right after each call.
        if (FindNextTreeEntry(tree, cursor, path, &e.isFolder, &e.depth, &e.attributes, &e.sizeLow, &e.sizeHigh,
                              &e.timeLow, &e.timeHigh, &e.recorded, source) != kOk)
            break;
        e.path = path;
        e.source = source;
        out.push_back(e);
    }
    FindCloseTreeEntry(tree, cursor);
    return out;
}

TEST(TreeAdd, RefusesWhatWouldCorruptTheCatalogOrTheTree) {
    ScratchDir dir;
    ApiTree t(dir, 1028);
    ASSERT_EQ(t.folder("\\"), kOk);
    struct Case {
        const char* path;
        const char* source;
        int32_t attributes;
        int32_t expected;
    };
    // One backslash plus 1000 characters, used below to exceed a single catalog line.
    const std::string longPath = "\\" + std::string(1000, 'x');
    // Every malformed path or source is expected to give -1011; only the over-long path gives
    // -1010.
    const Case cases[] = {
        {"\\a\x0E" "b.txt", "/src", 0x20, -1011},  // the column separator
        {"\\a\x07" "b.txt", "/src", 0x20, -1011},  // the stored path separator
        {"\\a\r\nb.txt", "/src", 0x20, -1011},
        {"\\a.txt", "/sr\tc", 0x20, -1011},
        {"a.txt", "/src", 0x20, -1011},             // not from the root
        {"\\a\\\\b.txt", "/src", 0x20, -1011},     // empty component
        {"\\..\\b.txt", "/src", 0x20, -1011},
        {"\\a.txt", "", 0x20, -1011},
        {"\\old.txt", "not a number", static_cast<int32_t>(0x80000020), -1011},
        {longPath.c_str(), "/src", 0x20, -1010},   // longer than a catalog line
    };
    // The case's path is streamed into each failure message, so a failing row names itself.
    for (const Case& c : cases)
        EXPECT_EQ(AddTreeFile(t.id(), c.path, c.source, c.attributes, 1, 1, 1), c.expected) << c.path;
    EXPECT_EQ(AddTreeFolder(t.id(), "\\bad\x0E\\", 0x10, 0, 0), -1011);
    EXPECT_EQ(AddTreeFolder(t.id(), "\\nofinalseparator", 0x10, 0, 0), -1011);
    EXPECT_EQ(AddTreeFile(9999, "\\a.txt", "/src", 0x20, 1, 1, 1), -1002);
    // Layout still succeeds after all those refusals and the root lists nothing, so a refused add
    // leaves no partial entry behind.
    ASSERT_EQ(t.layout(), kOk);
    EXPECT_TRUE(children(t.id(), "\\").empty());
}

TEST(TreeAdd, KeepsEveryColumnOfEveryEntry) {
    ScratchDir dir;
    ApiTree t(dir, 1028);
    ASSERT_EQ(t.folder("\\"), kOk);
    // The non-ASCII folder name checks that multibyte UTF-8 components survive storage and
    // enumeration unchanged.
    ASSERT_EQ(t.folder("\\日本\\", 0x10), kOk);
    // An attribute word past 16 bits must not push the path out of its column.
    ASSERT_EQ(AddTreeFile(t.id(), "\\日本\\wide.txt", "/src/wide", 0x12322, 4000000000u, 0xAABBCCDD, 0x01D2A3B4), kOk);
    // With the top attribute bit set, the source is a number rather than a path; the bit comes
    // back as recorded 1 and not inside attributes (0x80000002 becomes 2).
    ASSERT_EQ(AddTreeFile(t.id(), "\\日本\\old.txt", "1234", static_cast<int32_t>(0x80000002), 77, 5, 6), kOk);
    // The clock is read just before the add with time 0, 0, so that the stored time can be bounded
    // from below.
    timespec before{};
    clock_gettime(CLOCK_REALTIME, &before);
    ASSERT_EQ(AddTreeFile(t.id(), "\\日本\\now.txt", "/src/now", 0x20, 1, 0, 0), kOk);
    ASSERT_EQ(t.layout(), kOk);

    auto list = children(t.id(), "\\日本\\");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].path, "\\日本\\now.txt");
    uint64_t ft = (uint64_t(list[0].timeHigh) << 32) | list[0].timeLow;
    // Converts Unix seconds to 100-nanosecond ticks since 1601. For example, tv_sec 1 gives
    // 10000000 plus the offset.
    uint64_t beforeFt = uint64_t(before.tv_sec) * 10000000 + 116444736000000000ull;
    // One second of slack below, because the stored time may have been truncated to a whole second
    // earlier than before.
    EXPECT_GE(ft + 10000000, beforeFt);  // a time of 0, 0 is the time of the call
    // Sixty seconds (600000000 ticks) of slack above, for a slow run.
    EXPECT_LE(ft, beforeFt + 600000000ull);

    EXPECT_EQ(list[1].path, "\\日本\\old.txt");
    EXPECT_EQ(list[1].recorded, 1);
    EXPECT_EQ(list[1].attributes, 2);
    EXPECT_EQ(list[1].source, "1234");

    EXPECT_EQ(list[2].path, "\\日本\\wide.txt");
    // Only the low 16 bits of the attribute word come back, so 0x12322 reads as 0x2322 and the
    // path column stays intact.
    EXPECT_EQ(list[2].attributes, 0x2322);
    EXPECT_EQ(list[2].sizeLow, 4000000000u);
    EXPECT_EQ(list[2].sizeHigh, 0u);
    EXPECT_EQ(list[2].timeLow, 0xAABBCCDDu);
    EXPECT_EQ(list[2].timeHigh, 0x01D2A3B4u);
    EXPECT_EQ(list[2].source, "/src/wide");
    EXPECT_EQ(list[2].depth, 2);
}

TEST(TreeAdd, GrowsPastTheFirstThousandEntries) {
    ScratchDir dir;
    writeFile(dir / "f", "content");
    ApiTree t(dir, 1028);
    ASSERT_EQ(t.folder("\\"), kOk);
    // Names f10000 through f11000 all have five digits, so text order matches numeric order and
    // the last one listed is f11000.
    for (int i = 0; i < 1001; ++i) ASSERT_EQ(t.file("\\f" + std::to_string(10000 + i), dir / "f"), kOk);
    ASSERT_EQ(t.layout(), kOk);
    auto list = children(t.id(), "\\");
    ASSERT_EQ(list.size(), 1001u);
    EXPECT_EQ(list.back().path, "\\f11000");
    // 7 is the length of "content", which was read from the source file.
    EXPECT_EQ(list.back().sizeLow, 7u);
}

TEST(TreeMerge, KeepsOneEntryPerPathAndReportsCaseOnlyDifferences) {
    ScratchDir dir;
    writeFile(dir / "first", "first");
    writeFile(dir / "second", "second!");
    writeFile(dir / "new", "new data");
    ApiTree t(dir, 1028);
    ASSERT_EQ(t.folder("\\"), kOk);
    ASSERT_EQ(t.folder("\\sub\\"), kOk);
    ASSERT_EQ(t.folder("\\SUB\\"), kOk);  // the same folder named twice: silently one
    ASSERT_EQ(t.file("\\sub\\Name.txt", dir / "first"), kOk);
    // A file differing only in case from Name.txt is not added; it is expected to be reported as
    // unreadable further down, and the first one is kept.
    ASSERT_EQ(t.file("\\sub\\NAME.TXT", dir / "second"), kOk);
    ASSERT_EQ(t.file("\\sub\\same.txt", dir / "first"), kOk);
    ASSERT_EQ(t.file("\\sub\\same.txt", dir / "first"), kOk);
    // A file of an earlier session gives way to the new one of the same path.
    ASSERT_EQ(AddTreeFile(t.id(), "\\sub\\kept.txt", "20", static_cast<int32_t>(0x80000020), 5, 1, 1), kOk);
    // The new KEPT.txt replaces the earlier-session kept.txt even though the case differs, so the
    // listing shows recorded 0.
    ASSERT_EQ(t.file("\\sub\\KEPT.txt", dir / "new"), kOk);
    ASSERT_EQ(t.layout(), kOk);

    auto list = children(t.id(), "\\sub\\");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].path, "\\sub\\KEPT.txt");
    EXPECT_EQ(list[0].recorded, 0);
    EXPECT_EQ(list[1].path, "\\sub\\Name.txt");
    EXPECT_EQ(list[2].path, "\\sub\\same.txt");
    // Unreadable paths come back as text, one path per line, each ending in CRLF.
    EXPECT_EQ(t.unreadable(), (dir / "second").string() + "\r\n");

    // Extracting the streamed image shows that the kept entries point at the right sources and not
    // just at the right names.
    auto image = extract(dir, t.stream(64));
    ASSERT_EQ(image.tool.exitCode, 0) << image.tool.output;
    EXPECT_EQ(readFile(image.tree / "sub" / "KEPT.txt"), "new data");
    EXPECT_EQ(readFile(image.tree / "sub" / "Name.txt"), "first");
}

TEST(TreeFind, AnswersAfterTheLayout) {
    ScratchDir dir;
    writeFile(dir / "f", "x");
    ApiTree t(dir, 1028);
    ASSERT_EQ(t.folder("\\"), kOk);
    ASSERT_EQ(t.folder("\\Docs\\"), kOk);
    ASSERT_EQ(t.file("\\Docs\\Report.txt", dir / "f"), kOk);
    ASSERT_EQ(t.file("\\top.txt", dir / "f"), kOk);
    ASSERT_EQ(t.layout(), kOk);
    // Lookups ignore case; an existing path gives 1003 and a missing one gives 1004.
    EXPECT_EQ(FindTreeEntry(t.id(), "\\docs\\report.TXT"), 1003);
    EXPECT_EQ(FindTreeEntry(t.id(), "\\top.txt"), 1003);
    EXPECT_EQ(FindTreeEntry(t.id(), "\\missing.txt"), 1004);
    EXPECT_EQ(FindTreeFile(t.id(), "\\Docs\\", "Report.txt"), 1003);
    // An empty file name in an existing folder is expected to give 1003, like a match.
    EXPECT_EQ(FindTreeFile(t.id(), "\\Docs\\", ""), 1003);
    // An existing folder without the named file gives 1005, which is distinct from a missing
    // folder (1004).
    EXPECT_EQ(FindTreeFile(t.id(), "\\Docs\\", "Other.txt"), 1005);
    EXPECT_EQ(FindTreeFile(t.id(), "\\Nope\\", "Report.txt"), 1004);
    int32_t cursor = 0;
    // Every output pointer is null, and the missing folder is still expected to give 1004.
    EXPECT_EQ(FindFirstTreeEntry(t.id(), "\\Nope\\", &cursor, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr),
              1004);
}

TEST(TreeClose, DeletesItsFilesAndRefusesStrangers) {
    ScratchDir dir;
    writeFile(dir / "f", "cached");
    // The third argument is the cache threshold; -1 is the value that the threshold cases below
    // expect to cache every file.
    ApiTree t(dir, 1028, -1);
    ASSERT_EQ(t.folder("\\"), kOk);
    ASSERT_EQ(t.file("\\f", dir / "f"), kOk);
    ASSERT_EQ(t.layout(), kOk);
    EXPECT_TRUE(fs::exists(t.catalog()));
    EXPECT_TRUE(fs::exists(t.cache()));
    // An id that no open tree has is refused with -1002.
    EXPECT_EQ(CloseImageTree(t.id() + 1000), -1002);
    EXPECT_EQ(t.close(), kOk);
    EXPECT_FALSE(fs::exists(t.catalog()));
    EXPECT_FALSE(fs::exists(t.cache()));
}

TEST(TreeLayout, AddsFoldersTheCallerLeftOut) {
    ScratchDir dir;
    writeFile(dir / "f", "deep file");
    ApiTree t(dir, 1028);
    // Neither the root nor the x and y folders are added; the extract below shows that layout
    // supplies them.
    ASSERT_EQ(t.file("\\x\\y\\f.txt", dir / "f"), kOk);  // neither the root nor its folders
    ASSERT_EQ(t.layout(), kOk);
    auto image = extract(dir, t.stream(16));
    ASSERT_EQ(image.tool.exitCode, 0) << image.tool.output;
    EXPECT_EQ(readFile(image.tree / "x" / "y" / "f.txt"), "deep file");
}

}  // namespace

namespace {

TEST(TreeLayout, CutsNamesSoThatEveryDirectoryRecordFits) {
    ScratchDir dir;
    writeFile(dir / "f", "long named content");
    // 226 + 4 characters, longer than the 207-byte ISO name that fits once the XA fields are
    // counted.
    const std::string isoLong = std::string(226, 'n') + ".txt";
    const std::string jolietLong = std::string(146, 'j') + ".txt";
    // Plain names, Joliet and XA flags together give the longest directory records.
    ApiTree t(dir, 2 | 4 | 0x100);  // plain names, Joliet, XA: the longest records there are
    ASSERT_EQ(t.folder("\\"), kOk);
    ASSERT_EQ(t.file("\\" + isoLong, dir / "f"), kOk);
    ASSERT_EQ(t.file("\\" + jolietLong, dir / "f"), kOk);
    ASSERT_EQ(t.layout(), kOk);
    writeFile(dir / "xa.img", t.stream(16));
    // The XA image is cut down to 2048-byte user data, so that isoinfo and xorriso, which read
    // plain sectors, can parse it.
    stripXaBlocks(dir / "xa.img", dir / "user.iso", 2336);

    auto iso = run("isoinfo -l -i " + quote(dir / "user.iso"));
    EXPECT_TRUE(complaints(iso.output).empty()) << iso.output;
    // 33 fixed bytes + 14 XA bytes + 207 name bytes + no pad: 254.
    EXPECT_NE(iso.output.find("  " + std::string(201, 'n') + ".txt;1"), std::string::npos) << iso.output;
    auto xorriso = run("xorriso -indev " + quote(dir / "user.iso") + " -find /");
    EXPECT_TRUE(complaints(xorriso.output).empty()) << xorriso.output;

    auto e = run("osirrox -indev " + quote(dir / "user.iso") + " -extract / " + quote(dir / "out"));
    ASSERT_EQ(e.exitCode, 0) << e.output;
    // Joliet: 103 characters with ";1" when XA fields follow the name.
    EXPECT_EQ(readFile(dir / "out" / (std::string(97, 'j') + ".txt")), "long named content");
}

}  // namespace

namespace {

TEST(TreeLayout, HiddenAttributeSetsTheExistenceBitOfTheEntryOnly) {
    ScratchDir dir;
    writeFile(dir / "f", "hidden");
    // Flag 1 is the strict name mode in the command's name table.
    ApiTree t(dir, 1);
    ASSERT_EQ(t.folder("\\"), kOk);
    ASSERT_EQ(t.folder("\\SECRET\\", 0x12), kOk);
    ASSERT_EQ(t.file("\\SECRET\\FILE.TXT", dir / "f", 0x22), kOk);
    ASSERT_EQ(t.file("\\PLAIN.TXT", dir / "f"), kOk);
    ASSERT_EQ(t.layout(), kOk);
    writeFile(dir / "i.iso", t.stream(16));
    auto listing = run("isoinfo -l -i " + quote(dir / "i.iso")).output;
    // isoinfo shows the flag byte in brackets; a plain file has 00.
    EXPECT_NE(listing.find(" 00]  PLAIN.TXT;1"), std::string::npos) << listing;
    // The hidden folder has 03: the directory bit plus the existence bit.
    EXPECT_NE(listing.find(" 03]  SECRET"), std::string::npos) << listing;
    // A hidden file has only the existence bit, 01.
    EXPECT_NE(listing.find(" 01]  FILE.TXT;1"), std::string::npos) << listing;
    // The folder's own "." record must not carry the hidden bit; only its entry in the parent
    // does.
    EXPECT_EQ(listing.find(" 03]  . "), std::string::npos) << listing;
}

}  // namespace

namespace {

struct ThresholdCase {
    int32_t threshold;
    // 3000 bytes round up to 2 sectors of 2048 and 9000 bytes to 5, so the cache size is a whole
    // number of sectors.
    uintmax_t cacheBytes;  // small file 3000 bytes (2 sectors), large 9000 bytes (5 sectors)
};

class CacheThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(CacheThreshold, CachesExactlyTheFilesBelowIt) {
    ScratchDir dir;
    writeFile(dir / "small", patternBytes(3000, 1));
    writeFile(dir / "large", patternBytes(9000, 2));
    ApiTree t(dir, 1028, GetParam().threshold);
    ASSERT_EQ(t.folder("\\"), kOk);
    ASSERT_EQ(t.file("\\large.bin", dir / "large"), kOk);
    ASSERT_EQ(t.file("\\small.bin", dir / "small"), kOk);
    ASSERT_EQ(t.layout(), kOk);
    // A missing cache file counts as zero bytes.
    EXPECT_EQ(fs::exists(t.cache()) ? fs::file_size(t.cache()) : 0u, GetParam().cacheBytes);
    // Cached or not, the image holds the same bytes.
    auto e = extract(dir, t.stream(4));
    ASSERT_EQ(e.tool.exitCode, 0) << e.tool.output;
    EXPECT_EQ(readFile(e.tree / "small.bin"), readFile(dir / "small"));
    EXPECT_EQ(readFile(e.tree / "large.bin"), readFile(dir / "large"));
}

// 0 caches nothing; -1 caches both files (7 sectors); 5000 caches only the 3000-byte file; 3000
// caches neither, so a file whose size equals the threshold is not cached.
INSTANTIATE_TEST_SUITE_P(Thresholds, CacheThreshold,
                         ::testing::Values(ThresholdCase{0, 0}, ThresholdCase{-1, 7 * 2048},
                                           ThresholdCase{5000, 2 * 2048}, ThresholdCase{3000, 0}));

}  // namespace
