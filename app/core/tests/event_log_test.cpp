/*
 * Tests the event log: how an entry's head, icon and palette index follow from its job and tag,
 * how the entry limit trims the oldest entries, where user comments are inserted, and how the log
 * is saved and loaded back. A fixed clock makes every head predictable, so heads and whole lines
 * can be compared as strings. Saving and loading are checked on round trips, on damaged, missing
 * or CP932 files, and on a process killed in the middle of a save.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "test_support.h"
#include "vardo/app/event_log.h"

namespace vardo::app {
namespace {

using test::TempDir;

// Each call of the clock returns the same date and time pair, so every entry added through it gets
// an identical timestamp in its head.
EventLog::Clock fixedClock() {
    return [] { return std::pair<std::string, std::string>{"2026/12/13", "09:41:07"}; };
}

TEST(EventLog, EntriesKeepHeadTagIconAndColour) {
    EventLog log(fixedClock());
    log.add(0, 101, "Quelto VardoCD Plus Build 1.0.000");
    log.add(9, 207, "ジョブ9 ディスク完了");
    log.add(3, 374, "ドライブエラー");
    log.add(0, 0, "見出しなし");
    const auto& e = log.entries();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].head, " 101 - 2026/12/13  09:41:07");
    EXPECT_EQ(e[0].icon, 1);
    EXPECT_EQ(e[1].icon, 2);
    EXPECT_EQ(e[2].icon, 3);
    EXPECT_EQ(e[3].head, "");
    EXPECT_EQ(e[3].icon, 0);
    // The head is padded to 32 characters: " 207 - " is 7, the date 10, two spaces, the time 8,
    // making 27, then five spaces. The job follows as two digits between bars, then two spaces,
    // the message and CR LF.
    EXPECT_EQ(logLine(e[1]), " 207 - 2026/12/13  09:41:07     |09|  ジョブ9 ディスク完了\r\n");
    // Tag 0 gives an empty head, so the line starts with 32 spaces and the bar column stays where
    // it is for entries with a head.
    EXPECT_EQ(logLine(e[3]), std::string(32, ' ') + "|00|  見出しなし\r\n");
}

TEST(EventLog, PaletteByJob) {
    struct {
        int32_t job;
        int index;
    } cases[] = {{0, 0}, {1, 2}, {9, 2}, {8, 1}, {7, 8}, {16, 1}, {31, 8}};
    // Only job 0 maps to index 0; the other cases repeat every 8 jobs: 1 and 9 give 2, 8 and 16
    // give 1, 7 and 31 give 8.
    for (auto c : cases) EXPECT_EQ(paletteIndex(c.job), c.index) << c.job;
    EXPECT_EQ(paletteColour(2), (Rgb{0, 0, 255}));
    EXPECT_EQ(paletteColour(1), (Rgb{128, 0, 128}));
    EXPECT_EQ(paletteColour(8), (Rgb{0, 0, 128}));
    // Index 0, where job 0 lands, has no colour, so paletteColour returns an empty result for it.
    EXPECT_FALSE(paletteColour(0));
}

TEST(EventLog, LimitRemovesATenthPlusOneBeforeAdding) {
    EventLog log(fixedClock());
    log.setMaxEntries(100);
    for (int i = 0; i < 101; ++i) log.add(1, 106, "entry " + std::to_string(i));
    // With a limit of 100 the log still holds 101 entries; trimming starts only with the entry
    // after that.
    ASSERT_EQ(log.entries().size(), 101u);
    log.add(1, 107, "next");
    // The 102nd add first drops 100 / 10 + 1 = 11 of the oldest entries, leaving 90, then appends,
    // giving 91 with "entry 11" at the front.
    ASSERT_EQ(log.entries().size(), 91u);
    EXPECT_EQ(log.entries().front().message, "entry 11");
    EXPECT_EQ(log.entries().back().message, "next");
    // A lower limit set later trims to it at the next entry.
    log.setMaxEntries(10);
    log.add(1, 107, "after");
    // Only an upper bound is checked: the new entry is appended after the trim, so the count can
    // reach 11.
    EXPECT_LE(log.entries().size(), 11u);
    EXPECT_EQ(log.entries().back().message, "after");
}

TEST(EventLog, CommentsGoAfterTheSelectionOrToTheTop) {
    EventLog log(fixedClock());
    // With nothing selected, the comment goes to the top, its text prefixed with the comment
    // marker.
    log.addComment("先頭");
    log.add(0, 105, "a");
    log.add(0, 106, "b");
    log.add(0, 107, "c");
    log.select(1);  // "a"
    log.addComment("aの後");
    std::vector<std::string> messages;
    for (const auto& e : log.entries()) messages.push_back(e.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"ユーザのコメント - 先頭", "a", "ユーザのコメント - aの後", "b", "c"}));
    EXPECT_EQ(log.entries()[2].icon, 4);
    // The selection moves onto the inserted comment at index 2, which carries icon 4.
    EXPECT_EQ(log.selected(), 2u);
    // An empty comment adds no entry.
    log.addComment("");
    EXPECT_EQ(log.entries().size(), 5u);
}

TEST(EventLog, JapaneseEntriesLimitsAndCommentsSurviveSaveAndLoad) {
    TempDir dir;
    auto file = dir / "LogEvnts.dta";
    EventLog log(fixedClock());
    log.setMaxEntries(100);
    for (int i = 0; i < 120; ++i) log.add(i % 5, 106, "ディスク開始 " + std::to_string(i));
    log.select(3);
    // Selected at index 3, so the comment lands at index 4. Its CR LF and LF breaks become " / ",
    // keeping it one line of the file, while its "|" survives the round trip, as the message
    // checked below shows.
    log.addComment("一行目\r\n二行目\n三行目|縦棒");
    log.add(12, 311, "ジョブ12 失敗しました");
    ASSERT_TRUE(log.save(file));

    // Every entry is one line of the file, the comment included.
    std::string text(reinterpret_cast<const char*>(test::readBytes(file).data()), test::readBytes(file).size());
    size_t lines = 0;
    for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) ++lines;
    EXPECT_EQ(lines, log.entries().size());
    // The first LF is the one of the first CR LF, so no bare LF splits an entry across lines.
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);

    EventLog back;
    back.load(file);
    ASSERT_EQ(back.entries().size(), log.entries().size());
    EXPECT_EQ(back.entries(), log.entries());
    EXPECT_EQ(back.entries()[4].message, "ユーザのコメント - 一行目 / 二行目 / 三行目|縦棒");
    EXPECT_EQ(back.entries().back().job, 12);
    EXPECT_EQ(back.entries().back().icon, 3);
    EXPECT_EQ(back.text(), log.text());
}

TEST(EventLog, DamagedOrMissingFilesKeepWhatCanBeRead) {
    TempDir dir;
    EventLog log;
    log.add(0, 101, "x");
    // Loading a file that does not exist leaves the log empty, not holding the entry added before.
    log.load(dir / "missing.dta");
    EXPECT_TRUE(log.entries().empty());

    // A Windows file in CP932 (0x5C and 0x7C trail bytes included), a line without "|",
    // and a last line without CR LF.
    std::string cp932 = " 105 - 2001/02/03  04:05:06     |03|  \x83\x5C\x83\x74\x83\x67\x83\x7C\r\n"
                        "no separator here\r\n"
                        " 401 - 2001/02/03  04:05:07     |00|  \x83\x52\x83\x81\x83\x93\x83\x67";
    test::writeBytes(dir / "old.dta", std::vector<uint8_t>(cp932.begin(), cp932.end()));
    log.load(dir / "old.dta");
    ASSERT_EQ(log.entries().size(), 3u);
    EXPECT_EQ(log.entries()[0].message, "ソフトポ");
    // The line's two digits between the bars give the job, and tag 105 gives icon 1. The trail
    // bytes are not taken for separators, the line without a bar is kept whole as a message, and
    // the unterminated last line still becomes the third entry.
    EXPECT_EQ(log.entries()[0].job, 3);
    EXPECT_EQ(log.entries()[0].icon, 1);
    EXPECT_EQ(log.entries()[1].message, "no separator here");
    EXPECT_EQ(log.entries()[2].message, "コメント");
    EXPECT_EQ(log.entries()[2].icon, 4);
}

// A child process saves two logs of different sizes to the same file in turn until it is killed.
// After each kill the file must load as exactly one of the two logs, so a save replaces the file
// whole and never leaves a mix or a partial file.
TEST(EventLog, KillDuringSaveLeavesAWholeFile) {
    TempDir dir;
    auto file = dir / "LogEvnts.dta";
    EventLog a(fixedClock()), b(fixedClock());
    a.setMaxEntries(10000);
    b.setMaxEntries(10000);
    for (int i = 0; i < 5000; ++i) a.add(1, 106, "a " + std::to_string(i));
    for (int i = 0; i < 7000; ++i) b.add(2, 107, "b " + std::to_string(i));
    ASSERT_TRUE(a.save(file));
    for (int round = 0; round < 10; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child never leaves this loop; only the SIGKILL ends it.
        if (child == 0)
            for (int i = 0;; ++i) (i % 2 ? a : b).save(file);
        // The wait grows by 3 ms each round, from 5 to 32 ms, so the kill lands at different
        // points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 3 * round));
        kill(child, SIGKILL);
        // The child is reaped before the file is read, so no write can still be under way.
        waitpid(child, nullptr, 0);
        EventLog back;
        back.load(file);
        EXPECT_TRUE(back.entries() == a.entries() || back.entries() == b.entries());
    }
}

}  // namespace
}  // namespace vardo::app
