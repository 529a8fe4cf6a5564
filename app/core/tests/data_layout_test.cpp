/*
 * Tests the data-disc layout. Entries live in the job as text lines of disc path, then source,
 * then a trailing "|", each ended by CRLF, with entryCount kept beside them; addEntries,
 * setEntries, removeEntries and modifyEntries all work through that text. Adds run in three modes
 * (selected path, full path, or asking through a callback that may change the mode partway through
 * a batch) and report paths that were added, missing, too long, unstorable or cancelled.
 * Destination strings are normalised or refused before use. The remaining tests cover
 * drag-and-drop URI lists, size and count texts, capacity scales and small dialog helpers.
 */
#include "vardo/app/data_layout.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"
#include "vardo/app/job_model.h"

namespace vardo::app {
namespace {

namespace fs = std::filesystem;

class DataLayoutTest : public ::testing::Test {
protected:
    // Builds a folder holding a non-ASCII subfolder and a file, plus a file at the top, so folder
    // adds and file adds both have real paths.
    void SetUp() override {
        fs::create_directories(dir / "docs" / "写真");
        std::ofstream(dir / "docs" / "a.txt") << "a";
        std::ofstream(dir / "b.bin") << "b";
    }
    std::string p(const std::string& name) const { return (dir / name).string(); }
    // Reads the stored text back as entries, so tests compare parsed rows rather than raw text.
    std::vector<DataEntry> entries() const { return parseEntries(job.entries); }

    test::TempDir dir;
    JobRecord job;
};

TEST_F(DataLayoutTest, AddModesGiveTheirDiscPathsAndSkipRepeatsAndMissingPaths) {
    const std::string docs = p("docs"), file = p("b.bin");
    std::string full = docs;
    // In full-path mode, the disc path is the source with every '/' turned into '\', as built
    // here.
    std::replace(full.begin(), full.end(), '/', '\\');
    const std::vector<std::string> paths{docs, file, p("gone"), docs, "/"};
    AddResult r = addEntries(job, paths, kAddSelectedPath, {});
    EXPECT_EQ(entries(), (std::vector<DataEntry>{{"\\docs\\*.*", docs + "/*.*"}, {"\\b.bin", file}, {"\\*.*", "/*.*"}}));
    EXPECT_EQ(job.entryCount, 3);
    EXPECT_EQ(r.missing, std::vector<std::string>{p("gone")});

    r = addEntries(job, std::vector<std::string>{docs, file}, kAddFullPath, {});
    std::string fullFile = file;
    std::replace(fullFile.begin(), fullFile.end(), '/', '\\');
    // These are not repeats, because their disc paths differ from the earlier ones, so the count
    // goes from 3 to 5.
    EXPECT_EQ(r.added, (std::vector<DataEntry>{{full + "\\*.*", docs + "/*.*"}, {fullFile, file}}));
    EXPECT_EQ(job.entryCount, 5);
    r = addEntries(job, std::vector<std::string>{file}, kAddSelectedPath, {});
    EXPECT_TRUE(r.added.empty()) << "the same file at the same place once";
    EXPECT_EQ(job.entryCount, 5);
}

TEST_F(DataLayoutTest, AskingModeTakesTheAnswerFollowsAChangedModeAndCancelKeepsWhatWasAdded) {
    std::vector<std::string> asked;
    int answers = 0;
    // Records the default disc path and the source, then answers a path on the first call,
    // switches to selected-path mode on the second, and gives an empty path after that.
    AskDestination ask = [&](const std::string& def, const std::string& source) {
        asked.push_back(def + "|" + source);
        if (++answers == 1) return AskedDestination{"\\into\\a.txt", kAddAsk};
        if (answers == 2) return AskedDestination{"\\mine\\*.*", kAddSelectedPath};  // "選択したパス" ticked
        return AskedDestination{"", kAddAsk};
    };
    const std::vector<std::string> paths{p("docs/a.txt"), p("docs"), p("b.bin")};
    AddResult r = addEntries(job, paths, kAddAsk, ask);
    // Once the second answer switched the mode, b.bin is placed without asking.
    EXPECT_EQ(asked.size(), 2u) << "the mode chosen in the dialog holds for the rest of the batch";
    EXPECT_EQ(r.addMode, kAddSelectedPath);
    EXPECT_EQ(entries(), (std::vector<DataEntry>{{"\\into\\a.txt", p("docs/a.txt")},
                                                 {"\\mine\\*.*", p("docs") + "/*.*"},
                                                 {"\\b.bin", p("b.bin")}}));
    job = {};
    // Starting at 2 makes the first call answer an empty path, which counts as Cancel.
    answers = 2;
    r = addEntries(job, paths, kAddAsk, ask);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(job.entryCount, 0) << "Cancel drops the path asked and the rest";
}

TEST_F(DataLayoutTest, EntriesThatWouldPassTheStoredLimitAreRefusedAtTheAdd) {
    // Fills the stored text to 40 characters under the limit, so at least one of the two new lines
    // cannot fit.
    job.entries.assign(kMaxEntriesText - 40, 'x');
    job.entryCount = 1;
    const std::vector<std::string> paths{p("b.bin"), p("docs")};
    AddResult r = addEntries(job, paths, kAddSelectedPath, {});
    EXPECT_LE(job.entries.size(), kMaxEntriesText);
    EXPECT_EQ(r.added.size() + r.tooLong.size(), 2u);
    EXPECT_FALSE(r.tooLong.empty());
    // Only added lines are counted; refused ones leave entryCount alone.
    EXPECT_EQ(job.entryCount, 1 + int32_t(r.added.size()));
    EXPECT_EQ(r.unstorable, std::vector<std::string>{});
    // A '|' in a name would split the stored line, so such a path is reported as unstorable rather
    // than too long.
    fs::create_directories(dir / "bar|name");
    r = addEntries(job, std::vector<std::string>{p("bar|name")}, kAddSelectedPath, {});
    EXPECT_EQ(r.unstorable, std::vector<std::string>{p("bar|name")});
}

TEST_F(DataLayoutTest, RemovingEntriesTwoAndFourOfFiveCutsExactlyThoseLines) {
    setEntries(job, {{"\\1", "/1"}, {"\\2", "/2"}, {"\\3", "/3"}, {"\\4", "/4"}, {"\\5", "/5"}});
    const std::vector<int32_t> rows{3, 1, 3};
    // The duplicate row is dropped and the rest keep their given order. Rows 3 and 1 are "\4" and
    // "\2".
    EXPECT_EQ(removeEntries(job, rows), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(job.entries, "\\1|/1|\r\n\\3|/3|\r\n\\5|/5|\r\n");
    EXPECT_EQ(job.entryCount, 3);
    // Numbers below 100 are padded to two digits before the "P"; three digits stay as they are.
    EXPECT_EQ(rowKey(5), "05P");
    EXPECT_EQ(rowKey(123), "123P");
}

TEST_F(DataLayoutTest, DestinationsAreNormalisedOrRefused) {
    struct Case {
        const char* disc;
        std::string sources;
        const char* expected;  // accepted disc path, or "" when refused
        bool changed;
    };
    const std::string folder = p("docs") + "/*.*", file = p("b.bin");
    // An exact path is kept. In the second case spaces are trimmed, doubled backslashes merged, a
    // leading one added and the ".*\" ending made "*.*". A bare "\" with a file source takes the
    // file name. The fourth case keeps its disc path but is still reported changed. '?', ':' and a
    // missing source are refused.
    for (const auto& c : {
             Case{"\\docs\\*.*", folder, "\\docs\\*.*", false},
             Case{"  new\\\\place\\.*\\", folder, "\\new\\place\\*.*", true},
             Case{"\\", file, "\\b.bin", true},
             Case{"\\a\\b.bin", p("docs") + "//../b.bin", "\\a\\b.bin", true},
             Case{"\\a?b", file, "", false},
             Case{"\\a:b\\*.*", folder, "", false},
             Case{"\\x", p("gone"), "", false},
         }) {
        const Destination d = normaliseDestination(c.disc, c.sources);
        // An empty expected value marks a refused case, where only the error text is checked.
        if (*c.expected == 0) {
            EXPECT_FALSE(d.error.empty()) << c.disc;
            continue;
        }
        EXPECT_EQ(d.error, "") << c.disc;
        EXPECT_EQ(d.discPath, c.expected) << c.disc;
        EXPECT_EQ(d.changed, c.changed) << c.disc;
    }
    const Destination bad = normaliseDestination("\\a|b", file);
    EXPECT_EQ(bad.error, "次の文字はフォルダまたはファイル名に含めることはできません:\n\n  / : * ? \" < > |");
    const Destination missing = normaliseDestination("\\x", p("gone"));
    EXPECT_EQ(missing.error, "無効なフォルダ名またはファイル名です.");
    // A missing source is blamed on the sources, not on the disc path.
    EXPECT_TRUE(missing.errorOnSources);

    // For a folder source the choices are the root, its own name under the root, and the whole
    // source path used as a disc path.
    const DestinationChoices f = destinationChoices(folder);
    EXPECT_EQ(f.root, "\\*.*");
    EXPECT_EQ(f.selected, "\\docs\\*.*");
    EXPECT_EQ(f.full.substr(f.full.size() - 9), "\\docs\\*.*");
    EXPECT_EQ(destinationChoices(file).root, "\\b.bin");
    // A file has no separate selected-path choice.
    EXPECT_EQ(destinationChoices(file).selected, "");
}

TEST_F(DataLayoutTest, ModifyingOneRowTakesTheAnswerSeveralKeepTheirNames) {
    setEntries(job, {{"\\a\\x.txt", "/s/x.txt"}, {"\\b\\*.*", "/s/b/*.*"}, {"\\c", "/s/c"}});
    const std::vector<int32_t> two{0, 1};
    // With several rows, each file row takes the destination folder plus its own name, folder rows
    // take it as is, and the Destination's sources are not applied.
    modifyEntries(job, two, Destination{"\\dest\\sub\\*.*", {"/s/x.txt"}, false, "", false});
    EXPECT_EQ(entries(), (std::vector<DataEntry>{{"\\dest\\sub\\x.txt", "/s/x.txt"},
                                                 {"\\dest\\sub\\*.*", "/s/b/*.*"},
                                                 {"\\c", "/s/c"}}));
    const std::vector<int32_t> one{2};
    // With one row, both the disc path and the source are replaced from the answer.
    modifyEntries(job, one, Destination{"\\new", {"/t/c2"}, false, "", false});
    EXPECT_EQ(entries()[2], (DataEntry{"\\new", "/t/c2"}));
    EXPECT_EQ(job.entryCount, 3);
}

TEST(DataLayoutUris, OnlyWholeLocalFileNamesAreTaken) {
    // Lines starting with "#" are skipped, percent escapes decode to UTF-8, and "localhost" counts
    // as local. The scheme is matched without regard to case, and a bare LF also ends a line.
    const UriList l = parseUriList(
        "# dragged\r\nfile:///home/u/%E5%86%99%E7%9C%9F/a%20b.txt\r\nfile://localhost/srv/x\r\n"
        "http://example.com/a\r\nfile://server/share/a\r\nfile:relative\r\nfile:///a?b\r\nfile:///bad%2\r\n"
        "FILE:///Upper\n");
    EXPECT_EQ(l.paths, (std::vector<std::string>{"/home/u/写真/a b.txt", "/srv/x", "/Upper"}));
    // Refused: other schemes, other hosts, no "//", a query mark, and a broken escape. Comment
    // lines appear in neither list.
    EXPECT_EQ(l.refused, (std::vector<std::string>{"http://example.com/a", "file://server/share/a", "file:relative",
                                                   "file:///a?b", "file:///bad%2"}));
}

TEST(DataLayoutTexts, SizesCountsTotalsAndTheEstimate) {
    // The argument is in KB. Below 1024 it prints KB with thousands separators; from 1024 it
    // prints MB with two decimals, so 2388 / 1024 gives 2.33.
    EXPECT_EQ(sizeText(0), "0KB");
    EXPECT_EQ(sizeText(1022), "1,022KB");
    EXPECT_EQ(sizeText(1024), "1.00MB");
    EXPECT_EQ(sizeText(2'388), "2.33MB");
    EXPECT_EQ(sizeText(4'718'592), "4,608.00MB");
    EXPECT_EQ(countText(1234567), "1,234,567");
    EXPECT_EQ(formatCount("%1オブジェクト", 12345), "12,345オブジェクト");
    // A name may itself hold "|": the code is the last field.
    EXPECT_EQ(parseErrorList("\\a|b.txt|-4|\r\n/src/x|-10|\r\nbroken\r\n"),
              (std::vector<NameError>{{"\\a|b.txt", -4}, {"/src/x", -10}}));
    EXPECT_EQ(padLeft("12", 7), "     12");
    // Width is counted in characters, so the two-character name gets one space.
    EXPECT_EQ(padLeft("写真", 3), " 写真");
    EXPECT_EQ(totalsText(0, {}), "");
    EXPECT_EQ(totalsKB(0, {}), 0);
    const EntryCount t{10, 100, 2000};
    // 3 objects with a size field of 2000 give 2 × 1194 = 2388 KB, which the text below shows as
    // 2.33MB.
    EXPECT_EQ(totalsKB(3, t), 2 * 1194);
    EXPECT_EQ(totalsText(3, t), "3オブジェクト - 10フォルダ  100ファイル - ディスクの合計サイズ: 2.33MB");
    EXPECT_EQ(totalsKB(1, {}), 600) << "an empty job still estimates 300 sectors";
}

TEST(DataLayoutTexts, CapacityScalesTicksAndMarks) {
    struct Case {
        bool data, audio, dvd, ddcd;
        int64_t width, step;
        const char* tick;  // label of the first tick
    };
    // Audio scales count sectors at 75 per second, so 45000 is 600 s, shown as "10:00". Data
    // scales use 512 units per MB: 51200 is "100MB", 102400 "200MB" and 307200 "600MB".
    for (auto c : {Case{true, false, true, true, 2340000, 307200, "600MB"}, Case{true, false, false, true, 740000, 102400, "200MB"},
                   Case{false, true, true, false, 370000, 45000, "10:00"}, Case{true, false, false, false, 370000, 51200, "100MB"},
                   Case{false, false, true, false, 370000, 51200, "100MB"}}) {
        const CapacityScale s = capacityScale(c.data, c.audio, c.dvd, c.ddcd);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.step, c.step);
        EXPECT_EQ(tickLabel(s, s.step), c.tick);
    }
    // 360000 sectors is 80 minutes at 75 per second.
    EXPECT_EQ(capacityScale(false, true, false, false).lastTick, 360000);
    // 14025 sectors is 187 s, shown as 3:07.
    EXPECT_EQ(tickLabel(capacityScale(false, true, false, false), 4500 * 3 + 75 * 7), "3:07");
    auto marks = capacityMarks(true, true, true);
    // With all three flags set, only the last mark is labelled; with none set there are two marks,
    // and the first is labelled "CD".
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].label, "");
    EXPECT_EQ(marks[1].label, "");
    EXPECT_EQ(marks[2].label, "DVD");
    marks = capacityMarks(false, false, false);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].label, "CD");
}

TEST(DataLayoutTexts, TooltipsLabelsSessionsAndTheFileCacheList) {
    struct Tip {
        const char* caption;
        const char* tip;
    };
    // A parenthesised accelerator, a "&", a trailing "..." or a trailing ":" is dropped. "..."
    // alone and "(X)" stay as they are.
    for (auto t : {Tip{"フォルダの追加(&F)...", "フォルダの追加"}, Tip{"&Add...", "Add"}, Tip{"名前:", "名前"},
                   Tip{"...", "..."}, Tip{"(X)", "(X)"}, Tip{"ファイル比較(&V)", "ファイル比較"}})
        EXPECT_EQ(toolTipFromCaption(t.caption), t.tip) << t.caption;
    std::tm tm{};
    // tm_isdst of -1 lets mktime decide daylight saving, so the local time round-trips. The label
    // is two-digit year, month and day, then hour and minute.
    tm.tm_year = 126, tm.tm_mon = 11, tm.tm_mday = 3, tm.tm_hour = 9, tm.tm_min = 5, tm.tm_isdst = -1;
    EXPECT_EQ(labelForNow(std::mktime(&tm)), "261203_0905");
    // Clamped to 32 characters, not bytes: 33 three-byte kana become 32 of them, which is 96
    // bytes.
    EXPECT_EQ(clampVolumeLabel(std::string(40, 'a')), std::string(32, 'a'));
    std::string kana;
    for (int i = 0; i < 33; ++i) kana += "ア";
    EXPECT_EQ(clampVolumeLabel(kana).size(), 32u * 3);
    EXPECT_EQ(sessionLinkItems().size(), 34u);
    EXPECT_EQ(sessionLinkItems()[2], "トラック 1 をロード");
    // An index of -1 maps to the first item, and value and index round-trip at 32.
    EXPECT_EQ(sessionLinkIndex(-1), 0);
    EXPECT_EQ(sessionLinkOfIndex(sessionLinkIndex(32)), 32);
    // Matched without regard to case, and only as a top-level folder.
    EXPECT_TRUE(isDvdVideoFolder("\\video_ts\\*.*"));
    EXPECT_FALSE(isDvdVideoFolder("\\VIDEO_TS\\x\\*.*"));
    // The row text is the disc path after one space.
    EXPECT_EQ(rowText({"\\a\\*.*", "/a/*.*"}), " \\a\\*.*");

    struct Cache {
        int32_t stored, index;
    };
    // Stored value to list index: 0 gives 0, -1 gives 11, 1024 gives 1 and 16384 gives 5. 20000 is
    // not a listed value but still lands on 5.
    for (auto c : {Cache{0, 0}, Cache{-1, 11}, Cache{1024, 1}, Cache{16384, 5}, Cache{20000, 5}, Cache{512 * 1024, 10}})
        EXPECT_EQ(fileCacheIndex(c.stored), c.index) << c.stored;
    // Back from index to stored value, where index 11 gives -1.
    EXPECT_EQ(fileCacheValue(5), 16384);
    EXPECT_EQ(fileCacheValue(11), -1);
    EXPECT_EQ(fileCacheItems()[1], "1KB以下のファイルをキャッシュ");
}

}  // namespace
}  // namespace vardo::app
