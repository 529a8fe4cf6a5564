/*
 * Checks the operator-facing texts of the main window: job-count panels, the status LED, byte
 * counts with thousands separators, the version report and the tip list. Each test feeds fixed
 * inputs and compares the exact result.
 */
#include <gtest/gtest.h>

#include <set>

#include "vardo/app/shell_texts.h"

namespace vardo::app {
namespace {

TEST(ShellTexts, JobCountPanels) {
    // Both counts at zero give an empty panel, and a zero waiting count drops the second part, as
    // the next two lines show.
    EXPECT_EQ(runningJobsPanel(0, 0), "");
    EXPECT_EQ(runningJobsPanel(1, 0), "実行中ジョブ:1");
    EXPECT_EQ(runningJobsPanel(1, 2), "実行中ジョブ:1, 待機中ジョブ:2");
    EXPECT_EQ(openJobsPanel(0), "");
    EXPECT_EQ(openJobsPanel(3), "総ジョブ数:3");
    EXPECT_EQ(statusLed(0, 0, false), StatusLed::Idle);
    EXPECT_EQ(statusLed(0, 1, false), StatusLed::Running);
    EXPECT_EQ(statusLed(1, 0, true), StatusLed::Busy);
}

TEST(ShellTexts, ByteCounts) {
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {{0, "0 Bytes"}, {999, "999 Bytes"}, {1000, "1,000 Bytes"}, {1234567, "1,234,567 Bytes"},
                 {12345678901, "12,345,678,901 Bytes"}};
    // 12345678901 does not fit in 32 bits, so the formatter must keep the full uint64_t;
    // separators go every three digits from the right.
    for (const auto& c : cases) EXPECT_EQ(formatByteCount(c.bytes), c.text);
}

TEST(ShellTexts, VersionReportGroupsAndMissingFiles) {
    std::vector<std::vector<VersionFile>> groups{
        {{"VardoCD", std::array<int32_t, 4>{1, 0, 0, 12}, 2048000}},
        {{"libQo.so", std::array<int32_t, 4>{0, 1, 0, 0}, 512}, {"libQoRobo.so", std::nullopt, 0}},
    };
    // Groups are separated by a blank line, and a file with no version is reported as not found
    // instead of showing version and size.
    EXPECT_EQ(versionReport(groups),
              "VardoCD  1.0.0.12  (2,048,000 Bytes)\n\n"
              "libQo.so  0.1.0.0  (512 Bytes)\n"
              "libQoRobo.so - ファイルが見つかりません\n");
}

TEST(ShellTexts, TwentySixDistinctTips) {
    auto tips = tipsOfTheDay();
    EXPECT_EQ(tips.size(), 26u);
    // A set drops duplicates, so equal sizes prove that all 26 tips differ.
    EXPECT_EQ(std::set<std::string_view>(tips.begin(), tips.end()).size(), tips.size());
}

}  // namespace
}  // namespace vardo::app
