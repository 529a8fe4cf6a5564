/*
 * Tests the options form's checks and text helpers. checkOptions validates an OptionsEntry and
 * reports the tab and message of the first check that fails. probeTempFolder writes and removes a
 * probe file, normaliseOsj rewrites the OSJ list before it is stored, and small helpers format the
 * window's lines. The case table depends on check order: the temp folder is checked before the
 * tray seconds and the OSJ list, and the tray seconds before the blank size, so an entry with
 * several faults names only the earliest tab.
 */
#include "vardo/app/options_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "test_support.h"

namespace vardo::app {
namespace {

namespace fs = std::filesystem;

TEST(OptionsForm, OkChecksRunInOrderAndNameTheirTab) {
    test::TempDir dir;
    // The locked folder is given mode 0500 (read and execute, no write) so the probe cannot create
    // its file there.
    fs::create_directories(dir / "locked");
    ::chmod((dir / "locked").c_str(), 0500);
    // A process with effective uid 0 can write into a 0500 folder anyway, so under root the
    // read-only case is expected to pass with tab 0 instead of failing.
    const bool rootIgnoresModes = ::geteuid() == 0;
    std::ofstream(dir / "plain") << "x";
    const std::string good = dir.path().string();
    struct Case {
        const char* label;
        OptionsEntry entry;
        int32_t tab;
    };
    // The fields are tempFolder, traySeconds, blankSizeMode, blankSectors and osj, in the order
    // the lambdas below change them. This baseline passes every check, and each case alters one or
    // a few fields.
    const OptionsEntry ok{good, "30", 0, "360000", ""};
    // Returns a copy of ok edited by the given lambda, so every case starts from the passing
    // baseline rather than from the previous case.
    auto with = [&](auto change) {
        OptionsEntry e = ok;
        change(e);
        return e;
    };
    // A tab of 0 means the entry passes. The rows fix the bounds: tray seconds of 5 passes, while
    // 4, 61 and non-numbers fail. Blank sectors are checked only in mode 2, and 4999 is one below
    // the 5000 that passes. OSJ lines fail when too short, when not starting with 97, or when
    // holding a letter.
    const std::vector<Case> cases{
        {"all good", ok, 0},
        {"drive letter form", with([](auto& e) { e.tempFolder = "C:"; }), kTabTempImage},
        {"relative folder", with([](auto& e) { e.tempFolder = "tmp"; }), kTabTempImage},
        {"missing folder", with([&](auto& e) { e.tempFolder = good + "/nowhere"; }), kTabTempImage},
        {"a file", with([&](auto& e) { e.tempFolder = good + "/plain"; }), kTabTempImage},
        {"read-only folder", with([&](auto& e) { e.tempFolder = good + "/locked"; }), rootIgnoresModes ? 0 : kTabTempImage},
        {"tray 4 s, even when manual", with([](auto& e) { e.traySeconds = "4"; }), kTabRounds},
        {"tray 61 s", with([](auto& e) { e.traySeconds = "61"; }), kTabRounds},
        {"tray not a number", with([](auto& e) { e.traySeconds = "5x"; }), kTabRounds},
        {"tray 5 s", with([](auto& e) { e.traySeconds = "5"; }), 0},
        {"blank 4999 chosen", with([](auto& e) { e.blankSizeMode = 2, e.blankSectors = "4999"; }), kTabBlankSize},
        {"blank 4999 not chosen", with([](auto& e) { e.blankSizeMode = 1, e.blankSectors = "4999"; }), 0},
        {"blank 5000", with([](auto& e) { e.blankSizeMode = 2, e.blankSectors = "5000"; }), 0},
        {"osj short line", with([](auto& e) { e.osj = "972701\n97270"; }), kTabRestrictions},
        {"osj not 97", with([](auto& e) { e.osj = "962701"; }), kTabRestrictions},
        {"osj letters", with([](auto& e) { e.osj = "97270a"; }), kTabRestrictions},
        {"first failure wins", with([](auto& e) { e.traySeconds = "1", e.osj = "x", e.tempFolder = "rel"; }), kTabTempImage},
        {"tray before blank", with([](auto& e) { e.traySeconds = "1", e.blankSizeMode = 2, e.blankSectors = "1"; }), kTabRounds},
    };
    for (const auto& c : cases) {
        // Only the tab is compared here; the message is streamed so that a failing case shows what
        // the form said.
        const OptionsVerdict v = checkOptions(c.entry);
        EXPECT_EQ(v.tab, c.tab) << c.label << ": " << v.message;
    }
    // Each failing check carries its own message, and the blank-size text is spelled out in full
    // here.
    EXPECT_EQ(checkOptions(with([](auto& e) { e.tempFolder = "C:"; })).message, kMsgBadTempFolder);
    EXPECT_EQ(checkOptions(with([](auto& e) { e.traySeconds = "0"; })).message, kMsgBadTraySeconds);
    EXPECT_EQ(checkOptions(with([](auto& e) { e.blankSizeMode = 2, e.blankSectors = "1"; })).message,
              "ブランクディスクのサイズは、5000 セクタより小さくすることはできません。");
    EXPECT_EQ(checkOptions(with([](auto& e) { e.osj = "1"; })).message, kMsgBadOsj);
    // The probe must leave nothing in the locked folder; under root it may have written there, so
    // the check is waived. The mode is then set back to 0700 so the temporary directory can be
    // deleted.
    EXPECT_TRUE(fs::is_empty(dir / "locked") || rootIgnoresModes);
    ::chmod((dir / "locked").c_str(), 0700);
}

// probeTempFolder uses a fixed file name. This test checks that a file already under that name
// keeps its contents, that the probe still reports success, and that the probe's own file is gone
// afterwards.
TEST(OptionsForm, TheFolderProbeWritesItsOwnFileAndLeavesOthersAlone) {
    test::TempDir dir;
    // Someone else's file under the probe's name, and a link planted there, both stay.
    std::ofstream(dir / "~QoJ0Dg.tmp") << "not yours";
    EXPECT_TRUE(probeTempFolder(dir.path().string()));
    std::ifstream in(dir / "~QoJ0Dg.tmp");
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "not yours");
    size_t files = 0;
    // Only the planted file may remain, so the directory must hold exactly one entry.
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u) << "the probe removes its own file";

    test::TempDir other;
    // The planted symlink points at a target that does not exist. Writing through the link would
    // create dir/target.
    fs::create_symlink(dir / "target", other / "~QoJ0Dg.tmp");
    EXPECT_TRUE(probeTempFolder(other.path().string()));
    EXPECT_FALSE(fs::exists(dir / "target")) << "a link is never followed";
}

TEST(OptionsForm, OsjListsAreNormalisedBeforeTheyAreStored) {
    struct Case {
        const char* typed;
        bool ok;
        const char* stored;
    };
    // Normalisation trims spaces around each entry and drops trailing blank lines. It ends every
    // kept line with CRLF and turns an all-blank list into an empty string. A blank line between
    // two entries, or a five-digit entry, makes it fail, and then the stored value is not checked.
    for (auto c : {Case{"972701\n\n\n", true, "972701\r\n"}, Case{"  972701  \r\n972702", true, "972701\r\n972702\r\n"},
                   Case{"\r\n", true, ""}, Case{"", true, ""}, Case{"972701\n97270", false, ""},
                   Case{"972701\n\n972702", false, ""}}) {
        std::string stored;
        EXPECT_EQ(normaliseOsj(c.typed, stored), c.ok) << c.typed;
        if (c.ok) {
            EXPECT_EQ(stored, c.stored) << c.typed;
        }
    }
    test::TempDir dir;
    // The verdict carries the normalised list, so the caller stores the CRLF form, not what was
    // typed.
    EXPECT_EQ(checkOptions({dir.path().string(), "30", 0, "", "972701\n\n\n"}).osj, "972701\r\n");
}

TEST(OptionsForm, LinesOfTheWindow) {
    EXPECT_EQ(bufferItemText(512), "512   (18.8MB)");
    EXPECT_EQ(bufferItemText(32), "32   (1.2MB)");
    // 360000 sectors of 2048 bytes are 703.125 MiB, shown as 703.13MB; at 75 sectors a second they
    // last 4800 s, shown as 80:00. 5000 sectors give 9.77MB and 66.7 s, shown as 1:06.
    EXPECT_EQ(blankSizeLine(360000), "703.13MB - 80:00");
    EXPECT_EQ(blankSizeLine(5000), "9.77MB - 1:06");
    // A stored 0 is shown as the default of 30 seconds; any other value is shown as it stands.
    EXPECT_EQ(traySecondsShown(0), 30);
    EXPECT_EQ(traySecondsShown(12), 12);
    // A relative path gets an error text, while a valid path is echoed in parentheses within the
    // line.
    EXPECT_EQ(freeSpaceLine("relative"), "無効なフォルダ名またはファイル名です");
    EXPECT_NE(freeSpaceLine("/").find("(/)"), std::string::npos);
    // The default temp folder text carries no trailing slash unless it is the root itself.
    const std::string d = defaultTempFolderText();
    EXPECT_TRUE(d == "/" || d.back() != '/') << d;
}

}  // namespace
}  // namespace vardo::app
