/*
 * Drives the data job editor against real files in a temporary folder. The fixture fills a data
 * job record, default settings and a scripted prompter, and hands the editor hooks that stand in
 * for the file and folder pickers, the clipboard, the change notice and the name-error display.
 * Tests add entries by picker, paste and drop, wait for the background counter to finish, then
 * check the stored entry text, the totals, the capacity bar and the model's cells. Others cover
 * refused drops, deletion, the name check, closing while a walk runs, and the label and session
 * controls.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QThread>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QTimer>
#include <QLineEdit>
#include <QToolButton>
#include <QComboBox>
#include <fstream>

#include "data_job_fixture.h"
#include "gui_app.h"
#include "jobs/capacity_bar.h"
#include "jobs/data_entries_model.h"
#include "jobs/data_job_editor.h"
#include "service_bus.h"
#include "vardo/app/job_file.h"

using namespace vardo::gui;
namespace fs = std::filesystem;
using vardo::app::DataEntry;

namespace {

using test::app;

class DataJobEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        settings = vardo::app::defaultSettings();
        job.kind = int32_t(vardo::app::JobKind::Data);
        job.volumeLabel = "<DATE_TIME>";
        // The test tree whose contents are listed before the totals check below.
        tree = test::makeDataTree(dir.path());
        bigFile = dir / "大きな画像.bin";
    }
    std::unique_ptr<DataJobEditor> makeEditor() {
        DataEditorHooks hooks;
        // The hooks read the fixture's fields when called, so a test sets picked or pickedFolder
        // just before triggering the command.
        hooks.pickFiles = [this] { return picked; };
        hooks.pickFolder = [this] { return pickedFolder; };
        hooks.clipboard = [this] { return &clipboard; };
        hooks.changed = [this] { ++changes; };
        // Records the error list a name check produces.
        hooks.showNameErrors = [this](const std::string& list, bool) {
            shownErrors = list;
            return true;
        };
        auto e = std::make_unique<DataJobEditor>(job, run, settings, prompter, hooks);
        e->resize(800, 500);
        return e;
    }
    void waitForCounts(DataJobEditor& e) {
        // Polls up to 1000 times with 10 ms sleeps, about ten seconds, pumping events so the
        // counter's results can arrive; one last pump delivers anything still queued.
        for (int i = 0; i < 1000 && e.counting(); ++i) {
            QApplication::processEvents();
            QThread::msleep(10);
        }
        QApplication::processEvents();
        ASSERT_FALSE(e.counting()) << "the counts never came";
    }
    void drop(DataJobEditor& e, const QByteArray& uriList) {
        // Records whether the list view accepted a drop of this uri-list.
        lastDropAccepted = test::dropOn(e.findChild<QTreeView*>("lvwDList")->viewport(), uriList);
    }
    static QByteArray uri(const fs::path& p) { return test::fileUri(p); }

    vardo::app::test::TempDir dir;
    fs::path tree, bigFile;
    vardo::app::JobRecord job;
    vardo::app::JobRun run;
    vardo::app::Settings settings;
    vardo::app::test::ScriptedPrompter prompter;
    QStringList picked;
    QString pickedFolder;
    QMimeData clipboard;
    std::string shownErrors;
    int changes = 0;
    bool lastDropAccepted = false;
};

TEST_F(DataJobEditorTest, ComposesAJobByPickerPasteAndDropAndShowsItsSize) {
    auto e = makeEditor();
    auto* view = e->findChild<QTreeView*>("lvwDList");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(e->findChild<QLabel*>("lblDropHint")->isVisibleTo(e.get()));

    pickedFolder = QString::fromStdString(tree.string());
    e->findChild<QToolBar*>("tbEdit")->findChild<QAction*>("btbAddFolder")->trigger();
    picked = {QString::fromStdString(bigFile.string())};
    e->findChild<QAction*>("btbAdd")->trigger();
    fs::create_directories(dir / "貼り付け");
    std::ofstream(dir / "貼り付け" / "メモ.txt") << "paste";
    // Entries of a uri-list end with CRLF.
    clipboard.setData("text/uri-list", uri(dir / "貼り付け") + "\r\n");
    e->Command_Paste();
    std::ofstream(dir / "落とした.txt") << "dropped";
    drop(*e, uri(dir / "落とした.txt") + "\r\n");
    EXPECT_TRUE(lastDropAccepted);
    waitForCounts(*e);

    EXPECT_EQ(job.entryCount, 4);
    const auto entries = vardo::app::parseEntries(job.entries);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], (DataEntry{"\\素材\\*.*", tree.string() + "/*.*"}));
    EXPECT_EQ(entries[1], (DataEntry{"\\大きな画像.bin", bigFile.string()}));
    EXPECT_EQ(entries[2], (DataEntry{"\\貼り付け\\*.*", (dir / "貼り付け").string() + "/*.*"}));
    EXPECT_EQ(entries[3], (DataEntry{"\\落とした.txt", (dir / "落とした.txt").string()}));
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(prompter.told.empty()) << prompter.told.front();

    // The tree: 4 folders (3 deep ones and the empty one), 2 files of 2 KB and 6 KB;
    // the big file 3,072 KB; the pasted folder 1 file; the dropped file 1 file.
    const vardo::app::EntryCount t = e->totals();
    EXPECT_EQ(t.folders, 4);
    EXPECT_EQ(t.files, 5);
    EXPECT_EQ(t.kb, 2 + 6 + 3072 + 2 + 2);
    // 3084 KB / 2 = 1542, plus 4 folders, plus 5 / 8 = 0 in integer division, plus 22 and 150,
    // gives 1718 sectors.
    const int64_t sectors = (2 + 6 + 3072 + 2 + 2) / 2 + 4 + 5 / 8 + 22 + 150;
    EXPECT_EQ(e->capacityBar()->usedSectors(), sectors);
    EXPECT_EQ(e->capacityBar()->text(), "4オブジェクト - 4フォルダ  5ファイル - ディスクの合計サイズ: 3.36MB");
    EXPECT_FALSE(e->findChild<QLabel*>("lblDropHint")->isVisibleTo(e.get()));
    auto& m = e->model();
    EXPECT_EQ(m.data(m.index(0, DataEntriesModel::DiscPath), Qt::DisplayRole).toString(), " \\素材\\*.*");
    // Counts and sizes are shown as right-aligned padded text.
    EXPECT_EQ(m.data(m.index(0, DataEntriesModel::Folders), Qt::DisplayRole).toString(), "      4");
    EXPECT_EQ(m.data(m.index(1, DataEntriesModel::Size), Qt::DisplayRole).toString(), "    3.00MB");
    // The fourth row's key is 04P.
    EXPECT_EQ(m.data(m.index(3, 0), DataEntriesModel::kKeyRole).toString(), "04P");

    // Saved, the job reads back with the same entries in `vardo job show`.
    const fs::path file = dir / "data.qoj";
    ASSERT_TRUE(vardo::app::saveJobFile(file, job));
    std::string shown;
    // Runs the command-line tool built beside the tests; it must exit with 0.
    ASSERT_EQ(vardo::app::test::runProgram({(vardo::app::test::binDir() / "vardo").string(), "job", "show", file.string()},
                                           &shown),
              0)
        << shown;
    // The entry text as stored, in the tool's quoted form (a "\\" doubled).
    std::string quoted;
    // Escapes each backslash, CR and LF the way the tool prints the stored text.
    for (char c : job.entries) quoted += c == '\\' ? std::string("\\\\") : c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    EXPECT_NE(shown.find("entries = \"" + quoted + "\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("entryCount = 4"), std::string::npos) << shown;
}

TEST_F(DataJobEditorTest, RefusesPartialAndForeignUrisAndDropsWhileTheJobRuns) {
    auto e = makeEditor();
    // The http address and the host-named file URI are refused and both named in one message; the
    // local file does not exist and is not added.
    drop(*e, "http://example.com/a.txt\r\nfile://server/share/x\r\n" + uri(dir / "落ちない.txt") + "\r\n");
    EXPECT_EQ(job.entryCount, 0) << "a name that is not there is not added";
    ASSERT_EQ(prompter.told.size(), 1u);
    EXPECT_NE(prompter.told[0].find("http://example.com/a.txt"), std::string::npos);
    EXPECT_NE(prompter.told[0].find("file://server/share/x"), std::string::npos);

    prompter.told.clear();
    // The clipboard holds no file list, so paste only tells the user there is nothing to paste.
    e->Command_Paste();
    ASSERT_EQ(prompter.told.size(), 1u);
    EXPECT_EQ(prompter.told[0], vardo::app::kMsgNothingToPaste);

    // With editing off, the add command is disabled and drops are not accepted; turning it back on
    // takes the same drop.
    e->enableEditing(false);
    EXPECT_FALSE(e->findChild<QAction*>("btbAdd")->isEnabled());
    drop(*e, uri(bigFile) + "\r\n");
    EXPECT_FALSE(lastDropAccepted) << "no drop effect while the job runs";
    EXPECT_EQ(job.entryCount, 0);
    e->enableEditing(true);
    drop(*e, uri(bigFile) + "\r\n");
    EXPECT_EQ(job.entryCount, 1);
}

TEST_F(DataJobEditorTest, DeletingRenumbersAndCutsExactlyTheSelectedLines) {
    // File i holds 1500 times i bytes; the totals later count f2's 3000 bytes as 4 KB and f4's
    // 6000 bytes as 6 KB.
    for (int i = 1; i <= 5; ++i) std::ofstream(dir / ("f" + std::to_string(i))) << std::string(size_t(i) * 1500, 'x');
    for (int i = 1; i <= 5; ++i) job.entries += vardo::app::entryLine({"\\f" + std::to_string(i), (dir / ("f" + std::to_string(i))).string()});
    job.entryCount = 5;
    auto e = makeEditor();
    waitForCounts(*e);
    const int64_t before = e->totals().kb;
    auto* view = e->findChild<QTreeView*>("lvwDList");
    auto* sel = view->selectionModel();
    // Rows 1 and 3, that is f2 and f4, are selected.
    sel->select(view->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(view->model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // (Key events are left out: Qt's default keyboard would outlive the tests' application.)
    e->Command_Delete();
    EXPECT_EQ(job.entryCount, 3);
    EXPECT_EQ(vardo::app::parseEntries(job.entries),
              (std::vector<DataEntry>{{"\\f1", (dir / "f1").string()}, {"\\f3", (dir / "f3").string()}, {"\\f5", (dir / "f5").string()}}));
    auto& m = e->model();
    // The remaining rows are renumbered, so the third row's key is now 03P.
    EXPECT_EQ(m.data(m.index(2, 0), DataEntriesModel::kKeyRole).toString(), "03P");
    EXPECT_EQ(e->totals().kb, before - 4 - 6) << "f2 (3,000 bytes) and f4 (6,000 bytes) are taken off";
    EXPECT_EQ(e->totals().files, 3);

    // The prompter answers from this list: No keeps the entries, Yes clears them and empties the
    // capacity bar.
    prompter.answers = {vardo::app::Answer::No};
    e->Command_DeleteAll();
    EXPECT_EQ(job.entryCount, 3) << "No keeps the job";
    prompter.answers = {vardo::app::Answer::Yes};
    e->Command_DeleteAll();
    EXPECT_EQ(job.entryCount, 0);
    EXPECT_EQ(e->capacityBar()->usedSectors(), 0);
}

TEST_F(DataJobEditorTest, TheNameCheckListsNamesTheFileSystemCannotHold) {
    job.fileSystemCD = 3;  // Joliet: 106 characters
    // One character over the limit noted above.
    const std::string longName(107, 'n');
    std::ofstream(tree / longName) << "x";
    job.entries = vardo::app::entryLine({"\\素材\\*.*", tree.string() + "/*.*"});
    job.entryCount = 1;
    auto e = makeEditor();
    e->Command_CheckNames();
    // Each error line is the disc path, then |-1|, then CRLF.
    EXPECT_EQ(shownErrors, "\\素材\\" + longName + "|-1|\r\n");
    EXPECT_EQ(run.nameErrors, 1);
    fs::remove(tree / longName);
    shownErrors.clear();
    e->Command_CheckNames();
    EXPECT_EQ(shownErrors, "");
    // With nothing to report, the error list stays empty and the prompter gets a message instead.
    EXPECT_EQ(prompter.told.back(), "このジョブのフォルダおよびファイルは全てアクセス可能です。");
}

TEST_F(DataJobEditorTest, ClosingDuringAWalkStopsTheWalkFirst) {
    // A wide folder keeps the counter busy; destroying the editor must stop and join it.
    const fs::path wide = dir / "wide";
    fs::create_directories(wide);
    // Three thousand empty files keep the counter busy long enough.
    for (int i = 0; i < 3000; ++i) std::ofstream(wide / std::to_string(i));
    job.entries = vardo::app::entryLine({"\\wide\\*.*", wide.string() + "/*.*"});
    job.entryCount = 1;
    for (int round = 0; round < 5; ++round) {
        auto e = makeEditor();
        // prepareClose agrees while the background count runs, so destroying the editor has to
        // stop and join that walk.
        EXPECT_TRUE(e->prepareClose());
        e.reset();  // under AddressSanitizer a walk reading freed state would be caught
    }
    // A walk on the window thread (the name check) asks the close to wait for its end.
    auto e = makeEditor();
    waitForCounts(*e);
    bool closed = false;
    e->setCloseWhenIdle([&] { closed = true; });
    bool refused = false;
    // The zero-delay timer fires from the events the name check pumps, so prepareClose runs during
    // that walk, is refused and requests a stop; the close callback runs once the walk has ended.
    QTimer::singleShot(0, [&] { refused = !e->prepareClose(); });
    e->Command_CheckNames();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(closed) << "the window closes once the walk has stopped";
    EXPECT_NE(run.stopRequested, 0);
}

TEST_F(DataJobEditorTest, VolumeLabelButtonsAndTheSessionList) {
    auto e = makeEditor();
    auto* label = e->findChild<QLineEdit*>("txtVolumeLabel");
    EXPECT_EQ(label->maxLength(), 32);
    e->findChild<QToolButton*>("btnLabelNow")->click();
    // The label set now is 11 characters with an underscore at index 6; the other button restores
    // the <DATE_TIME> placeholder.
    EXPECT_EQ(job.volumeLabel.size(), 11u);
    EXPECT_EQ(job.volumeLabel[6], '_');
    e->findChild<QToolButton*>("btnLabelAtMastering")->click();
    EXPECT_EQ(job.volumeLabel, "<DATE_TIME>");
    auto* sessions = e->findChild<QComboBox*>("cmbMultisession");
    // 34 choices; sessionLink 0 shows as index 1, and choosing index 0 stores -1.
    EXPECT_EQ(sessions->count(), 34);
    EXPECT_EQ(sessions->currentIndex(), 1) << "sessionLink 0 loads the last track";
    sessions->setCurrentIndex(0);
    e->storeFields();
    EXPECT_EQ(job.sessionLink, -1);
    EXPECT_EQ(e->findChild<QAction*>("btbAdd")->toolTip(), "ファイルの追加");
}

}  // namespace
