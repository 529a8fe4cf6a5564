/*
 * Exercises the scanner that turns a job's entry lines into a disc tree, with RecordingTarget
 * standing in for the mastering engine so that every folder, file, size and time handed over can
 * be inspected afterwards. Each fixture test writes a small source tree under a temporary folder,
 * adds entries with entryLine, calls scanJobEntries in one of its modes, then reads both the
 * target and the ScanReport, whose nameErrors text holds one "path|code|" line per problem.
 * ScanHooks stand in for the operator's dialogs, the stop button, file comparison and engine-error
 * reports. Free helpers for sizes, file times, name checks, entry text and mastering flags are
 * checked on their own.
 */
#include "vardo/app/folder_scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "test_support.h"
#include "vardo/app/data_size.h"
#include "vardo/app/job_model.h"
#include "vardo/app/mastering_flags.h"

namespace vardo::app {
namespace {

namespace fs = std::filesystem;

// Records the tree the scanner builds; names are judged by the same rules as ISO level 1
// only as far as the tests need: a name with "~" has bad characters, one over 12 is long.
struct RecordingTarget : MasteringTarget {
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<uint32_t> sizes;
    std::vector<uint64_t> times;
    // Index of the addTreeFile call that fails with -1007; -1 never matches a size. The failing
    // call records nothing, so files.size() stays at that index.
    int32_t failFileAt = -1;
    int32_t addTreeFolder(const std::string& imagePath, int32_t attributes, uint32_t, uint32_t) override {
        // Every folder the scanner creates must carry attribute value 16; any other value fails
        // the test from inside the scan.
        EXPECT_EQ(attributes, 16);
        folders.push_back(imagePath);
        return 1001;
    }
    int32_t addTreeFile(const std::string& imagePath, const std::string& source, int32_t, uint32_t size, uint32_t low,
                        uint32_t high) override {
        if (static_cast<int32_t>(files.size()) == failFileAt) return -1007;
        files.emplace_back(imagePath, source);
        sizes.push_back(size);
        // Joins the two 32-bit halves back into one 64-bit time so tests can compare it with
        // fileTimeOf directly.
        times.push_back(uint64_t{high} << 32 | low);
        return 1001;
    }
    int32_t makeIsoName(const std::string& name, int32_t) override {
        if (name.find('~') != std::string::npos) return -1011;
        return name.size() > 12 ? -1010 : 1001;
    }
};

// Creates missing parent folders first, then fills the file with exactly `bytes` copies of 'x';
// the stream closes at the end of the statement, so the size is final on return.
void write(const fs::path& p, size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << std::string(bytes, 'x');
}

class FolderScannerTest : public ::testing::Test {
protected:
    // Source tree: a.txt (1 byte), sub/b.bin (2049), sub/deeper/c.dat (4096) and an empty folder,
    // three folders and three files in all. fileSystemCD 3 sets the 106-character name limit used
    // below.
    void SetUp() override {
        src = dir / "src";
        write(src / "a.txt", 1);
        write(src / "sub" / "b.bin", 2049);
        write(src / "sub" / "deeper" / "c.dat", 4096);
        fs::create_directories(src / "empty");
        job.fileSystemCD = 3;
    }
    // Appends one CR LF terminated line to the job's entry text; entries are scanned in the order
    // they were added.
    void addEntry(const std::string& disc, const std::string& source) { job.entries += entryLine({disc, source}); }
    bool scan(ScanMode mode) { return scanJobEntries(job, mode, target, settings, hooks, report); }
    // Splits report.nameErrors at each CR LF, relying on every line, the last one included, ending
    // in CR LF.
    std::vector<std::string> errorLines() const {
        std::vector<std::string> out;
        std::string_view t = report.nameErrors;
        while (!t.empty()) {
            auto at = t.find("\r\n");
            out.emplace_back(t.substr(0, at));
            t.remove_prefix(at + 2);
        }
        return out;
    }

    test::TempDir dir;
    fs::path src;
    JobRecord job;
    RecordingTarget target;
    ScanSettings settings;
    ScanHooks hooks;
    ScanReport report;
};

TEST_F(FolderScannerTest, CountsAndEstimatesMatchTheSizeRules) {
    struct Case {
        uint64_t bytes;
        int64_t kb;
    };
    // The cases pin the rule as whole 2048-byte blocks counted in KB, rounded up: 1025 bytes is
    // one block, so 2 KB; 5000 bytes is three blocks, so 6 KB; 5 GiB is 2621440 blocks, so 5242880
    // KB.
    for (auto c : {Case{0, 0}, Case{1, 2}, Case{1024, 2}, Case{1025, 2}, Case{2049, 4}, Case{3073, 4}, Case{4096, 4},
                   Case{5000, 6}, Case{uint64_t{5} << 30, 5242880}})
        EXPECT_EQ(fileSizeKB(c.bytes), c.kb) << c.bytes;

    // Arguments are folders, files and KB as in EntryCount. The expected values fit 172 + folders
    // + whole eighths of files + KB / 2, never below 300: {10, 100, 2000} gives 172 + 10 + 12 +
    // 1000 = 1194.
    EXPECT_EQ(dataSizeSectors({}), 300);
    EXPECT_EQ(dataSizeSectors({10, 100, 2000}), 1194);
    EXPECT_EQ(dataSizeSectors({0, 7, 600}), 472) << "seven files make no whole eighth";
    EXPECT_EQ(dataSizeSectors({0, 0, 250}), 300) << "297 is raised to the minimum";

    EntryCount c;
    // The same EntryCount is reused below; the drop from 3 folders to 0 shows countEntry
    // overwrites its totals instead of adding to them.
    ASSERT_TRUE(countEntry((src / "*.*").string(), c));
    EXPECT_EQ(c.folders, 3);  // sub, sub/deeper, empty
    EXPECT_EQ(c.files, 3);
    // a.txt's 1 byte rounds to 2 KB, b.bin's 2049 bytes to 4 KB and c.dat's 4096 bytes to 4 KB.
    EXPECT_EQ(c.kb, 2 + 4 + 4);
    ASSERT_TRUE(countEntry((src / "a.txt").string(), c));
    EXPECT_EQ(c.folders, 0);
    EXPECT_EQ(c.files, 1);
    ASSERT_TRUE(countEntry((src / "empty" / "*.*").string(), c));
    EXPECT_EQ(c.files + c.folders + c.kb, 0) << "an empty folder is found and brings nothing";
    // A missing folder or a missing file makes countEntry return false.
    EXPECT_FALSE(countEntry((dir / "gone" / "*.*").string(), c));
    EXPECT_FALSE(countEntry((dir / "gone.txt").string(), c));
}

TEST_F(FolderScannerTest, BuildsTheTreeWithFoldersBeforeTheirFiles) {
    // The wildcard entry copies the whole src tree under \disc\, and the single-file entry puts
    // a.txt under a new name inside \top\, a folder that exists only on the disc.
    addEntry("\\disc\\*.*", (src / "*.*").string());
    addEntry("\\top\\renamed.txt", (src / "a.txt").string());
    ASSERT_TRUE(scan(ScanMode::BuildTree));
    EXPECT_EQ(report.errorCount, 0) << report.nameErrors;
    EXPECT_EQ(target.folders, (std::vector<std::string>{"\\", "\\disc\\", "\\disc\\empty\\", "\\disc\\sub\\",
                                                         "\\disc\\sub\\deeper\\", "\\top\\"}));
    ASSERT_EQ(target.files.size(), 4u);
    EXPECT_EQ(target.files[0], std::make_pair(std::string("\\disc\\a.txt"), (src / "a.txt").string()));
    EXPECT_EQ(target.files[1].first, "\\disc\\sub\\b.bin");
    EXPECT_EQ(target.files[2].first, "\\disc\\sub\\deeper\\c.dat");
    EXPECT_EQ(target.files[3].first, "\\top\\renamed.txt");
    EXPECT_EQ(target.sizes[1], 2049u);
    struct stat st {};
    ASSERT_EQ(stat((src / "a.txt").c_str(), &st), 0);
    // With fileDates unset, the time handed over is the source's modification time converted by
    // fileTimeOf, nanoseconds included.
    EXPECT_EQ(target.times[0], fileTimeOf(st.st_mtim.tv_sec, int32_t(st.st_mtim.tv_nsec)));

    job.fileDates = 1;  // mastering date: no source times
    // Clears the recorded lists and failFileAt before the second scan; the job and the report
    // carry over.
    target = {};
    ASSERT_TRUE(scan(ScanMode::BuildTree));
    EXPECT_EQ(target.times[0], 0u);
}

TEST_F(FolderScannerTest, FileTimeIsCountedFrom1601) {
    // Counts 100-nanosecond ticks: the start of 1970 lies 11644473600 seconds after 1601, times
    // 10^7. One second plus 500 ns adds 10000000 + 5 ticks.
    EXPECT_EQ(fileTimeOf(0, 0), 116444736000000000ull);
    EXPECT_EQ(fileTimeOf(1, 500), 116444736010000005ull);
    EXPECT_EQ(fileTimeOf(-11644473601, 0), 0u) << "before 1601 clamps instead of wrapping";
}

TEST_F(FolderScannerTest, LinkLoopsFifosAndDanglingLinksAreListedAndSkipped) {
    // sub/loop points back at src, so following it would walk src again inside itself. dangling
    // points at nothing, and the FIFO is neither a file nor a folder.
    fs::create_directory_symlink(src, src / "sub" / "loop");
    fs::create_symlink(src / "nowhere", src / "dangling");
    ASSERT_EQ(mkfifo((src / "pipe").c_str(), 0600), 0);
    fs::create_symlink(src / "sub" / "b.bin", src / "link-to-file");
    addEntry("\\*.*", (src / "*.*").string());

    EntryCount c;
    ASSERT_TRUE(countEntry((src / "*.*").string(), c));
    // countEntry follows the link to a file and counts it as a fourth file; the loop, the pipe and
    // the dangling link add nothing.
    EXPECT_EQ(c.files, 4) << "a.txt, b.bin, c.dat and the link to b.bin";

    // With no confirmErrors hook set, the listed problems count as a refusal and the build returns
    // false.
    EXPECT_FALSE(scan(ScanMode::BuildTree)) << "unanswered, the dialog's default (Cancel) stops the build";
    hooks.confirmErrors = [](const std::string&, ScanMode, bool) { return true; };
    target = {};
    ASSERT_TRUE(scan(ScanMode::BuildTree)) << "OK goes on without the listed files";
    auto lines = errorLines();
    // These lines give source paths, not disc paths, with a separate code per kind: -10 for the
    // dangling link, -12 for the FIFO, -13 for the loop.
    EXPECT_EQ(lines, (std::vector<std::string>{(src / "dangling").string() + "|-10|",
                                               (src / "pipe").string() + "|-12|",
                                               (src / "sub" / "loop").string() + "|-13|"}));
    for (const auto& [disc, source] : target.files) {
        EXPECT_EQ(disc.find("loop"), std::string::npos);
        EXPECT_EQ(disc.find("pipe"), std::string::npos);
    }
    // The four files are a.txt, b.bin, c.dat and link-to-file; skipping the listed entries leaves
    // the rest of the tree intact.
    EXPECT_EQ(target.files.size(), 4u);
    EXPECT_EQ(scanErrorText(kScanNotRegularFile).empty(), false);
    EXPECT_EQ(scanErrorText(kScanLinkLoop).empty(), false);
}

TEST_F(FolderScannerTest, NameChecksFollowTheFileSystemAndSkipFailedFoldersWhole) {
    struct Case {
        uint32_t fileSystem;
        size_t length;
        int32_t code;
    };
    RecordingTarget t;
    // The limits the cases set: file systems 3 and 5 allow 106 characters, 4 allows 128 and 2
    // allows 212. One character more gives kScanNameTooLong.
    for (auto c : {Case{3, 106, 0}, Case{3, 107, kScanNameTooLong}, Case{5, 107, kScanNameTooLong}, Case{4, 128, 0},
                   Case{4, 129, kScanNameTooLong}, Case{2, 212, 0}, Case{2, 213, kScanNameTooLong}})
        EXPECT_EQ(checkDiscName(t, c.fileSystem, std::string(c.length, 'n')), c.code) << c.fileSystem << "/" << c.length;
    std::string kana;
    // 106 three-byte characters pass on file system 3, so the limit counts characters, not UTF-8
    // bytes.
    for (int i = 0; i < 106; ++i) kana += "あ";  // 318 bytes, 106 characters
    EXPECT_EQ(checkDiscName(t, 3, kana), 0);
    // On file systems 0 and 1 the verdict comes from the target's makeIsoName: its -1011 for '~'
    // surfaces as kScanBadCharacters, and its -1010 for 13 characters as kScanNameTooLong.
    EXPECT_EQ(checkDiscName(t, 0, "A~B"), kScanBadCharacters);
    EXPECT_EQ(checkDiscName(t, 1, "LONGNAME12345"), kScanNameTooLong);

    job.fileSystemCD = 0;
    write(src / "sub" / "bad~name.txt", 1);
    // The disc folder bad~dir fails its own check, so the first entry yields one line and its
    // files, bad~name.txt included, are never walked. The second entry walks the same source and
    // lists only bad~name.txt.
    addEntry("\\ok\\bad~dir\\*.*", (src / "sub" / "*.*").string());
    addEntry("\\ok2\\*.*", (src / "sub" / "*.*").string());
    bool asked = false;
    hooks.confirmErrors = [&](const std::string& list, ScanMode mode, bool truncated) {
        asked = true;
        EXPECT_EQ(mode, ScanMode::BuildTree);
        EXPECT_FALSE(truncated);
        // Each line is the disc path, '|', the code, '|' and CR LF; the folder and the file both
        // get -4.
        EXPECT_EQ(list, "\\ok\\bad~dir|-4|\r\n\\ok2\\bad~name.txt|-4|\r\n");
        return false;
    };
    EXPECT_FALSE(scan(ScanMode::BuildTree)) << "Cancel in the dialog stops the build";
    EXPECT_TRUE(asked);
    for (const auto& f : target.folders) EXPECT_EQ(f.find("bad~dir"), std::string::npos) << f;
    for (const auto& [disc, source] : target.files) EXPECT_EQ(disc.find("bad~name"), std::string::npos);

    hooks.confirmErrors = [](const std::string&, ScanMode, bool) { return false; };
    // In CheckNames mode the scan returns true even when the dialog answers false.
    EXPECT_TRUE(scan(ScanMode::CheckNames)) << "the check-only dialog is informational";
}

TEST_F(FolderScannerTest, NamesAreCheckedByTheFileSystemOfTheMediumWritten) {
    struct Case {
        int32_t medium;
        size_t length;
        bool listed;
    };
    job.fileSystemCD = 0;    // ISO level 1: the fake's 12 characters
    job.fileSystemDDCD = 2;  // 212 characters
    job.fileSystemDVD = 4;   // UDF: 128 characters
    // Media 5 and 0 take fileSystemCD, 8 and 9 take fileSystemDVD, 88 and 89 take fileSystemDDCD.
    // So 13 characters fail only under the 12-character rule, 129 only under UDF's 128, and 213
    // only under the 212 limit.
    for (auto c : {Case{5, 13, true}, Case{0, 13, true}, Case{8, 13, false}, Case{9, 128, false}, Case{8, 129, true},
                   Case{88, 129, false}, Case{89, 213, true}}) {
        // A fresh folder per case holds just one file, so any listed name can only be that file.
        test::TempDir d;
        write(d.path() / std::string(c.length, 'n'), 1);
        job.entries = entryLine({"\\*.*", (d.path() / "*.*").string()});
        settings.mediumKind = c.medium;
        scan(ScanMode::CheckNames);
        // errorCount is exact on every pass although report is never cleared here, so each scan
        // starts its report anew.
        EXPECT_EQ(report.errorCount, c.listed ? 1 : 0) << c.medium << "/" << c.length << ": " << report.nameErrors;
    }
}

TEST_F(FolderScannerTest, FilesWhoseDiscNamesDifferOnlyInCaseAreReportedNotDropped) {
    write(src / "Readme.TXT", 3);
    write(src / "readme.txt", 5);
    write(dir / "other" / "A.TXT", 7);
    addEntry("\\*.*", (src / "*.*").string());
    // The same source at the disc path the wildcard entry already gives a.txt is no twin. A
    // different source at \A.TXT differs from \a.txt only in case, so it is a twin.
    addEntry("\\a.txt", (src / "a.txt").string());  // the same file at the same place: no twin
    addEntry("\\A.TXT", (dir / "other" / "A.TXT").string());
    std::string shown;
    hooks.confirmErrors = [&](const std::string& list, ScanMode, bool) {
        shown = list;
        return true;
    };
    EXPECT_TRUE(scan(ScanMode::BuildTree));
    // Readme.TXT is met first and reaches the tree; readme.txt and the third entry's A.TXT are
    // listed by disc path with -14.
    EXPECT_EQ(errorLines(), (std::vector<std::string>{"\\readme.txt|-14|", "\\A.TXT|-14|"})) << report.nameErrors;
    EXPECT_EQ(shown, report.nameErrors) << "the operator sees them before the write";
    EXPECT_EQ(scanErrorText(kScanCaseTwin), "大文字と小文字の違いだけで同じ名前のファイルがあるため書き込めません");
    size_t readmes = 0;
    for (const auto& [disc, source] : target.files) readmes += disc == "\\Readme.TXT" || disc == "\\readme.txt";
    EXPECT_EQ(readmes, 1u) << "only the first reaches the tree";
}

TEST_F(FolderScannerTest, NamesADiscPathCannotCarryAreRefused) {
    // A backslash inside a source name would read as a folder break in a disc path, and byte 0xff
    // is not valid UTF-8. Both are listed with -4, even in CheckNames mode.
    write(src / "back\\slash.txt", 1);
    write(src / std::string("bad\xff.txt"), 1);
    addEntry("\\*.*", (src / "*.*").string());
    ASSERT_TRUE(scan(ScanMode::CheckNames));
    EXPECT_NE(report.nameErrors.find("\\back\\slash.txt|-4|"), std::string::npos) << report.nameErrors;
    EXPECT_NE(report.nameErrors.find("bad\xff.txt|-4|"), std::string::npos);

    // Refuses the entry-line separators '|' and CR, backslash, tab and bytes that are not UTF-8;
    // other Unicode text and spaces are allowed.
    for (const char* bad : {"/a|b", "/a\r", "/a\\b", "/a\xff", "/a\tb"}) EXPECT_FALSE(storableInJob(bad)) << bad;
    EXPECT_TRUE(storableInJob("/home/ユーザ/写真 1/*.*"));
    NewEntryRefusal why{};
    // On refusal, newEntryForPath returns nothing and gives the reason through the pointer:
    // NotStorable for a path storableInJob refuses, Missing for one that does not exist.
    EXPECT_FALSE(newEntryForPath((src / "back\\slash.txt").string(), &why));
    EXPECT_EQ(why, NewEntryRefusal::NotStorable);
    EXPECT_FALSE(newEntryForPath((dir / "missing").string(), &why));
    EXPECT_EQ(why, NewEntryRefusal::Missing);
}

TEST_F(FolderScannerTest, NewEntriesForFilesFoldersAndTheRoot) {
    auto folder = newEntryForPath((src / "sub").string() + "/");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->source, (src / "sub").string() + "/*.*");
    EXPECT_EQ(folder->defaultDiscPath, "\\sub\\*.*");
    std::string full = (src / "sub").string();
    for (auto& ch : full)
        if (ch == '/') ch = '\\';
    EXPECT_EQ(folder->fullDiscPath, full + "\\*.*");
    auto file = newEntryForPath((src / "a.txt").string());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->source, (src / "a.txt").string());
    EXPECT_EQ(file->defaultDiscPath, "\\a.txt");
    // The root has no last component, so both disc paths collapse to \*.*.
    auto root = newEntryForPath("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->source, "/*.*");
    EXPECT_EQ(root->defaultDiscPath, "\\*.*");
    EXPECT_EQ(root->fullDiscPath, "\\*.*");
}

TEST_F(FolderScannerTest, MissingSourcesExcludedFilesAndEngineFailures) {
    write(src / "sub" / "~QoJ1DB.tmp", 10);
    // Excluded files are matched by full source path and skipped without being listed.
    settings.excludedFiles = {(src / "sub" / "~QoJ1DB.tmp").string()};
    addEntry("\\gone\\*.*", (dir / "gone" / "*.*").string());
    addEntry("\\x.txt", (dir / "x.txt").string());
    addEntry("\\*.*", (src / "sub" / "*.*").string());
    hooks.confirmErrors = [](const std::string&, ScanMode, bool) { return true; };
    ASSERT_TRUE(scan(ScanMode::BuildTree));
    // Missing sources are listed by source path with -11, and confirmErrors returning true lets
    // the rest of the build go on.
    EXPECT_EQ(errorLines(), (std::vector<std::string>{(dir / "gone" / "*.*").string() + "|-11|",
                                                      (dir / "x.txt").string() + "|-11|"}));
    for (const auto& [disc, source] : target.files) EXPECT_EQ(disc.find("~QoJ"), std::string::npos);

    std::vector<int32_t> told;
    hooks.engineError = [&](int32_t r) { told.push_back(r); };
    target = {};
    // The second addTreeFile call fails. Its code reaches engineError unchanged, and the scan
    // returns false.
    target.failFileAt = 1;
    EXPECT_FALSE(scan(ScanMode::BuildTree));
    EXPECT_EQ(told, (std::vector<int32_t>{-1007}));
    EXPECT_EQ(target.files.size(), 1u) << "the walk ends at the failure";
}

TEST_F(FolderScannerTest, StopAndCompareMode) {
    addEntry("\\*.*", (src / "*.*").string());
    int calls = 0;
    // keepGoing answers true on the first two polls and false on the third.
    hooks.keepGoing = [&] { return ++calls < 3; };
    EXPECT_FALSE(scan(ScanMode::BuildTree));
    EXPECT_LT(target.files.size(), 3u);

    hooks.keepGoing = nullptr;
    std::vector<std::string> compared;
    // CompareFiles mode hands each disc path and source to verifyFile. The second call returns -2,
    // which ends the walk right after \sub\b.bin.
    hooks.verifyFile = [&](const std::string& disc, const std::string&) {
        compared.push_back(disc);
        return compared.size() == 2 ? -2 : 1;
    };
    EXPECT_FALSE(scan(ScanMode::CompareFiles)) << "the compare dialog's stop ends the walk";
    // a.txt in the root is compared before the file inside sub.
    EXPECT_EQ(compared, (std::vector<std::string>{"\\a.txt", "\\sub\\b.bin"}));
}

TEST_F(FolderScannerTest, ErrorListStopsGrowingAtItsLimit) {
    // 400 empty files with names of 121 to 123 characters, each over file system 3's 106-character
    // limit, so every one fails and every list line runs past 120 bytes.
    for (int i = 0; i < 400; ++i) write(src / "many" / (std::string(120, 'n') + std::to_string(i)), 0);
    addEntry("\\*.*", (src / "many" / "*.*").string());
    bool sawTruncated = false;
    hooks.confirmErrors = [&](const std::string&, ScanMode, bool truncated) {
        sawTruncated = truncated;
        return true;
    };
    ASSERT_TRUE(scan(ScanMode::CheckNames));
    // errorCount still counts all 400 after the text stops growing. The text stops once it reaches
    // 10000 bytes, so it ends between 10000 and 10200.
    EXPECT_EQ(report.errorCount, 400);
    EXPECT_TRUE(report.truncated);
    EXPECT_TRUE(sawTruncated);
    EXPECT_LT(report.nameErrors.size(), 10000u + 200u);
    EXPECT_GE(report.nameErrors.size(), 10000u);
}

TEST(EntryText, LinesSplitAtCrAndBar) {
    // Each line is the disc path, '|', the source, '|' and CR LF.
    const std::string text = "\\a\\*.*|/src/a/*.*|\r\n\\b.txt|/src/b.txt|\r\n";
    EXPECT_EQ(parseEntries(text), (std::vector<DataEntry>{{"\\a\\*.*", "/src/a/*.*"}, {"\\b.txt", "/src/b.txt"}}));
    EXPECT_EQ(entryLine({"\\b.txt", "/src/b.txt"}), "\\b.txt|/src/b.txt|\r\n");
    EXPECT_TRUE(parseEntries("").empty());
    EXPECT_EQ(parseEntries("\\c|/c|").size(), 1u) << "a last line without CR LF";
    // Only a source ending in *.* counts as a folder; /x.* does not.
    EXPECT_TRUE(isFolderSource("/*.*"));
    EXPECT_FALSE(isFolderSource("/x.*"));
}

TEST(MasteringFlags, TableOfMediaAndOptions) {
    struct Case {
        int32_t medium;
        uint32_t fsCD, fsDDCD;
        int32_t fsDVD, cdMode;
        uint32_t newer;
        bool stopOnUnreadable, checkDvd;
        int32_t flags;
    };
    // The rows change one or two inputs at a time. The 1028 for medium 5 with fsCD 3 and the 1036
    // for medium 9 with fsDVD 5 come back as engine flags in the image builder test.
    const Case cases[] = {
        {5, 0, 3, 5, 1, 0, false, true, 1},
        {6, 1, 3, 5, 1, 0, false, true, 1024},
        {5, 2, 3, 5, 1, 0, false, true, 2},
        {5, 3, 3, 5, 1, 0, false, true, 1028},
        {5, 5, 3, 5, 2, 0, false, true, 1028 + 0x100},
        {8, 3, 3, 4, 2, 0, false, true, 9},
        {9, 3, 3, 5, 1, 0, false, true, 1036},
        {88, 3, 0, 5, 1, 0, false, true, 1},
        {89, 3, 2, 5, 1, 0, false, true, 2},
        {88, 3, 3, 5, 2, 0, false, true, 1284},
        {4, 3, 3, 5, 1, 1, true, false, 0x200 + 0x10000 + 0x20000},
    };
    for (const auto& c : cases) {
        JobRecord job;
        job.fileSystemCD = c.fsCD;
        job.fileSystemDDCD = c.fsDDCD;
        job.fileSystemDVD = c.fsDVD;
        job.cdMode = c.cdMode;
        job.replaceOnlyNewer = c.newer;
        // The options argument is each row's {stopOnUnreadable, checkDvd}.
        EXPECT_EQ(masteringFlags(job, c.medium, {c.stopOnUnreadable, c.checkDvd}), c.flags) << "medium " << c.medium;
    }
}

}  // namespace
}  // namespace vardo::app
