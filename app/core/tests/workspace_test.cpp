/*
 * Tests the workspace text format, loading a saved workspace into a job table, the recent-jobs
 * list, and the naming and cleanup of job temp files. Round trips go through workspaceText and
 * parseWorkspace. loadWorkspace is driven by an opener callback that returns the slot it used, or
 * 0 when the job did not open. saveWorkspace is driven by callbacks that pick out the new jobs and
 * save them, plus a ScriptedPrompter that answers its question. Each test that writes files works
 * in its own TempDir.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "vardo/app/job_file.h"
#include "vardo/app/workspace.h"

namespace vardo::app {
namespace {

using test::TempDir;

TEST(Workspace, TextRoundTrip) {
    // The header holds the job count and then the workspace's first field (5 here). Each job then
    // takes two CRLF lines: first its slot and path, then its five remaining numbers, negatives
    // such as -5 included.
    Workspace ws{5, {{2, "/jobs/データ.qoj", 0, 10, 20, 3000, 2000}, {5, "/jobs/b.qoj", 1, -5, 0, 100, 200}}};
    std::string text = workspaceText(ws);
    EXPECT_EQ(text, "2,5\r\n2,/jobs/データ.qoj\r\n0,10,20,3000,2000\r\n5,/jobs/b.qoj\r\n1,-5,0,100,200\r\n");
    int expected = 0;
    // The second argument receives the job count that the header announced.
    auto back = parseWorkspace(text, &expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, ws);
    EXPECT_EQ(expected, 2);
    // Paths may hold commas.
    ws.jobs[0].path = "/jobs/a,b.qoj";
    // The test expects everything after the slot on that line to be read as the path, so the comma
    // survives the round trip.
    EXPECT_EQ(*parseWorkspace(workspaceText(ws)), ws);
}

TEST(Workspace, DamagedTextKeepsTheGoodJobs) {
    // Each case gives the text, whether a workspace comes back at all, and how many jobs it keeps.
    // A bad header or an absurd one (1000 jobs) rejects the whole text. A damaged job only costs
    // jobs: a missing second job keeps the first, one job of two survives a bad state, and a short
    // position line drops its only job.
    struct {
        const char* text;
        bool valid;
        size_t jobs;
    } cases[] = {
        {"", false, 0},
        {"x,1\r\n", false, 0},
        {"1000,1\r\n", false, 0},
        {"2,1\r\n1,/a.qoj\r\n0,1,2,3,4\r\n", true, 1},         // second job missing
        {"2,1\r\n1,/a.qoj\r\n9,1,2,3,4\r\n2,/b.qoj\r\n0,1,2,3,4\r\n", true, 1},  // bad state
        {"1,1\r\n1,/a.qoj\r\n0,1,2,3\r\n", true, 0},           // short position line
    };
    for (const auto& c : cases) {
        // Labels any failure inside the loop with the case's text.
        SCOPED_TRACE(c.text);
        auto ws = parseWorkspace(c.text);
        EXPECT_EQ(bool(ws), c.valid);
        // Only a workspace that came back has jobs to count.
        if (ws) {
            EXPECT_EQ(ws->jobs.size(), c.jobs);
        }
    }
}

// A workspace saved with jobs in slots 2 and 5 reopens them there and leaves 1, 3, 4 free;
// a slot that is taken by an open job is never overwritten.
TEST(Workspace, ReopensJobsInTheirSlotsWithoutOverwritingOpenJobs) {
    TempDir dir;
    // The kinds differ so that record(slot).kind later shows which file landed in which slot.
    JobRecord a, b, c;
    a.kind = 4;
    b.kind = 5;
    c.kind = 1;
    ASSERT_TRUE(saveJobFile(dir / "a.qoj", a));
    ASSERT_TRUE(saveJobFile(dir / "b.qoj", b));
    ASSERT_TRUE(saveJobFile(dir / "c.qoj", c));
    Workspace ws{5, {{2, (dir / "a.qoj").string(), 0, 0, 0, 1, 1}, {5, (dir / "b.qoj").string(), 0, 0, 0, 1, 1}}};

    JobTable table;
    // The saved slot is passed as the wanted slot. The tests count a nonzero return as an opened
    // job: the never opener gives 0 and nothing opens.
    auto open = [&](const WorkspaceJob& j) { return openJobFile(table, j.path, j.slot, {}); };
    auto r = loadWorkspace(1, workspaceText(ws), open);
    EXPECT_EQ(r.opened, 2);
    // The saved active slot 5 is kept because its job opened in that very slot.
    EXPECT_EQ(r.activeSlot, 5);
    EXPECT_TRUE(r.message.empty());
    EXPECT_EQ(table.openSlots(), (std::vector<int>{2, 5}));
    EXPECT_EQ(table.record(5).kind, 5);

    // Another table where slot 2 holds an unsaved job: the workspace job takes a free slot.
    JobTable busy;
    // Slots 1 and 2 are taken; the label change below makes slot 2 hold unsaved work.
    ASSERT_EQ(busy.newJob(JobKind::Audio, {}, {}), 1);
    ASSERT_EQ(busy.newJob(JobKind::Audio, {}, {}), 2);
    busy.record(2).volumeLabel = "unsaved";
    // c.qoj asks for the taken slot 2, a.qoj for slot 999, and the saved active slot is 2.
    Workspace clash{2, {{2, (dir / "c.qoj").string(), 0, 0, 0, 1, 1}, {999, (dir / "a.qoj").string(), 0, 0, 0, 1, 1}}};
    auto open2 = [&](const WorkspaceJob& j) { return openJobFile(busy, j.path, j.slot, {}); };
    r = loadWorkspace(3, workspaceText(clash), open2);
    EXPECT_EQ(r.opened, 2);
    EXPECT_EQ(busy.record(2).volumeLabel, "unsaved");
    // c.qoj goes to the first free slot, 3, and a.qoj to 4, so the table grows to four slots. The
    // active slot follows the job saved in slot 2 to its new slot, 3.
    EXPECT_EQ(busy.record(3).kind, 1);
    EXPECT_EQ(busy.record(4).kind, 4);
    EXPECT_EQ(busy.slotCount(), 4);
    EXPECT_EQ(r.activeSlot, 3);
}

TEST(Workspace, EmptyAndPartlyLoadedWorkspacesAreTold) {
    auto never = [](const WorkspaceJob&) { return 0; };
    // Empty text gives a message that names the workspace number, here 4.
    EXPECT_EQ(loadWorkspace(4, "", never).message, "ワークスペース4はまだ保存されていません。");
    Workspace ws{1, {{1, "/gone.qoj", 0, 0, 0, 1, 1}, {2, "/here.qoj", 0, 0, 0, 1, 1}}};
    auto r = loadWorkspace(1, workspaceText(ws), never);
    EXPECT_EQ(r.opened, 0);
    EXPECT_TRUE(r.message.empty());  // nothing opened: silent
    int next = 1;
    // Only /here.qoj opens, taking slots from 1 upward, so one of the two jobs is reported as not
    // loaded.
    auto some = [&](const WorkspaceJob& j) { return j.path == "/here.qoj" ? next++ : 0; };
    r = loadWorkspace(1, workspaceText(ws), some);
    EXPECT_EQ(r.opened, 1);
    EXPECT_EQ(r.message, "ファイルが見つからないか無効なため、1つまたは複数のジョブがロードされませんでした。");
    // The menu text puts & before the number as its access key and adds " *" when the flag is
    // true.
    EXPECT_EQ(workspaceMenuText(3, true), "&3 *");
    EXPECT_EQ(workspaceMenuText(4, false), "&4");
}

TEST(Workspace, RecentJobs) {
    RecentJobs list{"a", "b", "c", "d", "e", "f", "g", "h"};
    // The match ignores case: "C" finds "c", and the entry takes the new spelling.
    addRecentJob(list, "C");  // present at 3: swaps with the first
    EXPECT_EQ(list, (RecentJobs{"C", "b", "a", "d", "e", "f", "g", "h"}));
    addRecentJob(list, "x");  // new: the others move down, the last drops
    EXPECT_EQ(list, (RecentJobs{"x", "C", "b", "a", "d", "e", "f", "g"}));
    RecentJobs few{"/j/a.qoj"};
    addRecentJob(few, "/j/b.qoj");
    // Entries are numbered from &1, with two spaces before the path, newest first.
    EXPECT_EQ(recentJobMenuTexts(few), (std::vector<std::string>{"&1  /j/b.qoj", "&2  /j/a.qoj"}));
}

TEST(Workspace, TempFileCleanupTouchesOnlyItsSlot) {
    TempDir dir;
    // A name is ~QoJ, then the slot, then a kind code, an optional number, and .tmp.
    EXPECT_EQ(jobTempFile(dir.path(), 3, TempKind::Catalog).filename(), "~QoJ3DB.tmp");
    EXPECT_EQ(jobTempFile(dir.path(), 3, TempKind::AudioTrack, 12).filename(), "~QoJ3C12.tmp");
    EXPECT_EQ(jobTempFile(dir.path(), 0, TempKind::FolderProbe).filename(), "~QoJ0Dg.tmp");
    const char* names[] = {"~QoJ1DB.tmp", "~QoJ1CA.tmp", "~QoJ1Cp.tmp", "~QoJ1T3.tmp", "~QoJ1C12.tmp",
                           "~QoJ12DB.tmp", "~QoJ10Cp.tmp", "~QoJ19T1.tmp", "~QoJ11C2.tmp", "keep.tmp", "~QoJ1DB.txt"};
    for (const char* n : names) test::writeBytes(dir / n, {1});
    // Of the eleven files, only the five whose slot part is exactly 1 go. Slots 10, 11, 12 and 19
    // share the leading digit but stay, as do the foreign name and the .txt file.
    EXPECT_EQ(deleteJobTempFiles(dir.path(), 1), 5);
    for (const char* n : {"~QoJ12DB.tmp", "~QoJ10Cp.tmp", "~QoJ19T1.tmp", "~QoJ11C2.tmp", "keep.tmp", "~QoJ1DB.txt"})
        EXPECT_TRUE(std::filesystem::exists(dir / n)) << n;
    // Slot 11 now has just ~QoJ11C2.tmp.
    EXPECT_EQ(deleteJobTempFiles(dir.path(), 11), 1);
    // At start-up every "~Qo*.tmp" goes, but not a link's target.
    auto outside = dir / "outside";
    std::filesystem::create_directory(outside);
    test::writeBytes(outside / "target", {2});
    // The link's name matches the start-up pattern, while its target lies outside the folder.
    std::filesystem::create_symlink(outside / "target", dir / "~QoLink.tmp");
    EXPECT_EQ(deleteLeftoverTempFiles(dir.path()), 3);
    EXPECT_TRUE(std::filesystem::exists(dir / "keep.tmp"));
    EXPECT_TRUE(std::filesystem::exists(outside / "target"));
}

}  // namespace
}  // namespace vardo::app

namespace vardo::app {
namespace {

TEST(Workspace, SaveAsksBeforeReplacingAndSavesNewJobsFirst) {
    // Slot 3's path is a job title, not a file, and the never callback returns true only for slot
    // 3, so that job has to be saved before the workspace text is built.
    std::vector<WorkspaceJob> jobs = {{1, "/j/a.qoj", 2, 0, 0, 10, 10}, {3, "データディスクジョブ2", 0, 5, 5, 20, 20}};
    auto never = [](int slot) { return slot == 3; };
    // Reports success and hands back the saved path, which replaces slot 3's path in the text.
    auto saved = [](int, std::string& path) {
        path = "/j/new.qoj";
        return true;
    };
    auto cancelled = [](int, std::string&) { return false; };
    test::ScriptedPrompter p;
    // Arguments: workspace 2, its stored text, the active slot, the jobs, the callbacks and the
    // prompter. Empty stored text leaves nothing to replace, so no question is asked.
    auto text = saveWorkspace(2, "", 3, jobs, never, saved, p);
    ASSERT_TRUE(text);
    EXPECT_TRUE(p.asked.empty());
    EXPECT_EQ(*text, "2,3\r\n1,/j/a.qoj\r\n2,0,0,10,10\r\n3,/j/new.qoj\r\n0,5,5,20,20\r\n");

    // A cancelled save of a new job gives no workspace text at all.
    EXPECT_FALSE(saveWorkspace(2, "", 3, jobs, never, cancelled, p));

    p.answers = {Answer::No};
    // With text already stored, the prompter is asked first, and No stops the save.
    EXPECT_FALSE(saveWorkspace(2, *text, 3, jobs, never, saved, p));
    EXPECT_EQ(p.asked.back(), "ワークスペース2は既に存在しています。現行のワークスペースで上書きしますか?");
    p.answers = {Answer::Yes};
    EXPECT_TRUE(saveWorkspace(2, *text, 3, jobs, never, saved, p));
}

}  // namespace
}  // namespace vardo::app
