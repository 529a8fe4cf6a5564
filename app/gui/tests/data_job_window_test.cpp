// frmJobData inside the program's main window, driven by the main window's menus and keys:
// the Edit menu on the editor, closing during a walk, the options window's effects, and a
// data job composed by picker, paste and drop, saved, and written with F6 on emulated
// recorders, with the discs read back by outside tools.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "data_job_fixture.h"
#include "drives/drive_commands.h"
#include "gui_app.h"
#include "jobs/capacity_bar.h"
#include "jobs/data_entries_model.h"
#include "jobs/data_job_editor.h"
#include "jobs/data_job_window.h"
#include "jobs/job_commands_adapter.h"
#include "jobs/job_windows.h"
#include "options/options_window.h"
#include "jobs/job_checks.h"
#include "shell/main_window.h"
#include "shell/menu_builder.h"
#include "shell/program_windows.h"
#include "shell/shell_commands.h"
#include "vardo/app/data_size.h"
#include "vardo/app/job_file.h"
#include "vardo/app/program.h"
#include "vardo/app/single_instance.h"

using namespace vardo;
namespace fs = std::filesystem;

namespace {

// The program's windows put together as the program itself does, on the test's folders.
struct Shell {
    // Members are initialised in declaration order, so windows and prompter exist before program
    // takes them, and main exists before jobs looks up its "mdiClient" area. The drive scope gets
    // lambdas rather than values, so program.engine() and program.mainContext() are read each time
    // they are called, not once here. The two lambdas that return false and the two empty braces
    // fill the remaining ShellScope fields.
    explicit Shell(const app::ProgramPaths& paths)
        : program(app::ProductConfiguration{}, paths, windows, prompter),
          drives(gui::DriveScope{program.drives(), program.settings(), program.jobs(), prompter, &program.robot(),
                                 [this] { return program.engine(); }, [this] { return program.mainContext(); }},
                 main),
          commands(new gui::ShellCommands(gui::ShellScope{program.settings(), program.drives(), program.jobs(), prompter,
                                                          paths.programFolder, [] { return false; }, [] { return false; },
                                                          {}, {}},
                                          main, drives, nullptr)),
          jobs(*main.findChild<QMdiArea*>("mdiClient"), program, prompter),
          adapter(jobs, program) {
        // The links run both ways and the objects they point at only exist once the initialiser
        // list is done, so they are set here. The program is given to the windows first, then the
        // drive and shell commands and the job windows are attached.
        windows.setProgram(&program);
        windows.attach(&drives, commands, nullptr);
        windows.setJobWindows(&jobs);
        commands->setJobCommands(&adapter);
        main.resize(1100, 760);
    }
    // Clearing dirty before removing each open window keeps the removal from asking whether to
    // save. The window goes before its slot is released. Only a shell whose program was started is
    // asked to close it.
    ~Shell() {
        for (int slot : jobs.openSlots()) {
            program.jobs().run(slot).dirty = 0;
            jobs.remove(slot);
            program.releaseJob(slot);
        }
        // Windows handed to deleteLater during removal are destroyed here, while the program and
        // the job windows they refer to still exist.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (started) {
            program.queryClose();
            program.close();
        }
    }
    // A missing action counts as disabled in enabled(), so a wrong name fails an EXPECT_TRUE
    // rather than crashing.
    QAction* action(const char* name) const { return gui::findAction(&main, name); }
    bool enabled(const char* name) const {
        QAction* a = action(name);
        return a && a->isEnabled();
    }
    // A new data job from the File menu, in its window.
    gui::DataJobWindow* newDataJob() {
        // The cast yields null when the active window is not a data job window, which the tests
        // assert against.
        action("mnuNewDataJob")->trigger();
        return dynamic_cast<gui::DataJobWindow*>(jobs.activeWindow());
    }

    // Declared first so that the application object exists before MainWindow and every other
    // member is built.
    struct AppFirst {
        AppFirst() { gui::test::app(); }
    } appFirst;
    gui::MainWindow main;
    app::test::ScriptedPrompter prompter;
    gui::ProgramWindows windows{main};
    app::Program program;
    gui::DriveCommands drives;
    gui::ShellCommands* commands;  // owned by the main window
    gui::JobWindows jobs;
    gui::JobCommandsAdapter adapter;
    // Set only by startShell; the destructor closes only a program that start() ran on.
    bool started = false;
};

// Uses dir and bin from the base fixture for every file and folder the tests create or run.
class DataJobWindowTest : public app::test::JobOnServiceTest {
protected:
    // The window tests need no drive service; the runs below ask for it themselves.
    void SetUp() override {
        // The application comes first, and the tree is built anew in each test's dir. bigFile is
        // the 3 MB file makeDataTree writes at the root, beside "素材" rather than inside it.
        gui::test::app();
        tree = gui::test::makeDataTree(dir.path());
        bigFile = dir / "大きな画像.bin";
    }
    // The program file and folder point at the build's bin. The settings, log and instance socket
    // live in the test's own dir, so tests do not share them.
    app::ProgramPaths paths() const {
        app::ProgramPaths p;
        p.programFile = bin / "VardoCD";
        p.programFolder = bin;
        p.settingsFile = dir / "VardoCD.iii";
        p.logFile = dir / "LogEvnts.dta";
        p.instanceSocket = app::instanceSocketPath(dir.path());
        return p;
    }
    // Showing the main window lets the key and focus events sent later reach it.
    std::unique_ptr<Shell> openShell() {
        auto s = std::make_unique<Shell>(paths());
        s->program.settings().tempFolder = dir.path().string();
        s->main.show();
        return s;
    }
    // Polls every 10 ms for up to 20 seconds. True once the editor has stopped counting the
    // entries it was given.
    static bool countsIn(gui::DataJobWindow* w) {
        return gui::test::waitUntil([w] { return !w->editor().counting(); }, 20);
    }
    // The entry list is found by its object name. ClearAndSelect with Rows replaces any earlier
    // selection with the whole of the given row.
    static QTreeView* entryList(gui::JobWindow* w) { return w->findChild<QTreeView*>("lvwDList"); }
    static void selectRow(gui::JobWindow* w, int row) {
        QTreeView* list = entryList(w);
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Skips a run that lacks the drive service, the engine, vardo or the outside readers.
    bool canRun() {
        // True only when every listed build product is reported built and osirrox is found. A test
        // that gets false skips.
        return built({"QoHelper", "libQo.so", "libQoMas.so", "vardo"}) && app::test::haveProgram("osirrox");
    }
    // The program started on the bus, its drives listed.
    std::unique_ptr<Shell> startShell() {
        // On a failed start the first message the prompter was told is printed with the failure.
        // tempFolder is set again once start has returned, so the run sees dir.
        auto s = openShell();
        EXPECT_EQ(s->program.start("", {}), app::StartOutcome::Running)
            << (s->prompter.told.empty() ? "" : s->prompter.told[0]);
        s->started = true;
        s->program.settings().tempFolder = dir.path().string();
        return s;
    }
    // The recorders chosen for the job, as the drive pane leaves them, and the action.
    static void chooseRecorders(Shell& s, int slot, std::initializer_list<int> recorders, int action) {
        // The list is rewritten from zero. For {0, 1} that gives recorders[0] = 0, recorders[1] =
        // 1 and recorderCount = 2. drivesChanged lets the job windows pick up the new list. The
        // action is chosen by its item data, not its position; findData returns -1 when no item
        // matches, which leaves nothing selected.
        app::JobRecord& rec = s.program.jobs().record(slot);
        rec.recorderCount = 0;
        for (int r : recorders) rec.recorders[size_t(rec.recorderCount++)] = r;
        s.jobs.drivesChanged();
        auto* actions = s.jobs.window(slot)->findChild<QComboBox*>("cmbAction");
        actions->setCurrentIndex(actions->findData(action));
    }
    // F6 on the main window, as the operator starts the active job; true once it ended.
    static bool runWithF6(Shell& s, int slot, int seconds) {
        // F6 only reaches the shortcut once the main window is active. A runStatus at or above
        // kQueued means the job was taken up. The lambda holds a reference to run, so each poll
        // sees the status as it changes, up to `seconds` × 100 polls of 10 ms.
        s.main.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&s.main));
        QTest::keyClick(&s.main, Qt::Key_F6);
        const app::JobRun& run = s.program.jobs().run(slot);
        EXPECT_GE(run.runStatus, app::kQueued) << "F6 started the job";
        return gui::test::waitUntil([&run] { return run.runStatus < app::kQueued; }, seconds);
    }

    fs::path tree, bigFile;
};

TEST_F(DataJobWindowTest, TheEditMenuReachesTheEditorAndFollowsItsState) {
    auto shell = openShell();
    gui::DataJobWindow* w = shell->newDataJob();
    ASSERT_NE(w, nullptr) << "a data job opens in frmJobData";
    EXPECT_EQ(w->objectName(), "frmJobData");
    // The slot of the job just opened, used to read its record and run.
    const int slot = shell->jobs.active();
    // All tbEdit bars are collected so the count can show there is exactly one.
    const auto bars = w->findChildren<QToolBar*>("tbEdit");
    ASSERT_EQ(bars.size(), 1) << "the editor's buttons sit in the frame's tbEdit";
    for (const char* key : {"btbAddFolder", "btbAdd", "btbDelete", "btbModify", "btbFileVerify", "btbCheckNames",
                            "btbOptions", "btbRefresh"})
        EXPECT_NE(bars[0]->findChild<QAction*>(key), nullptr) << key;
    // On an empty job, paste and add-file are offered but neither delete is.
    EXPECT_TRUE(shell->enabled("mnuPaste"));
    EXPECT_TRUE(shell->enabled("mnuAddFile"));
    EXPECT_FALSE(shell->enabled("mnuDeleteAll")) << "no entries yet";
    EXPECT_FALSE(shell->enabled("mnuDelete"));

    // The answer is queued before the trigger, because the picker runs modally inside trigger()
    // and must find it waiting.
    gui::test::answerPicker(bigFile);
    shell->action("mnuAddFile")->trigger();
    ASSERT_TRUE(countsIn(w));
    EXPECT_EQ(shell->program.jobs().record(slot).entryCount, 1);
    // " *" in the title marks unsaved changes.
    EXPECT_TRUE(w->windowTitle().endsWith(" *")) << w->windowTitle().toStdString();
    EXPECT_TRUE(shell->enabled("mnuDeleteAll"));
    EXPECT_FALSE(shell->enabled("mnuDelete")) << "nothing selected";
    selectRow(w, 0);
    EXPECT_TRUE(shell->enabled("mnuDelete")) << "the selection reaches the menu";
    EXPECT_TRUE(shell->enabled("mnuModify"));

    // While the job runs or waits, nothing in the window edits the job.
    w->showToolbarState(app::JobToolbar::Running);
    // With the toolbar in its running state, the add button, the volume label and the multisession
    // choice are all off.
    EXPECT_FALSE(bars[0]->findChild<QAction*>("btbAdd")->isEnabled());
    EXPECT_FALSE(w->findChild<QLineEdit*>("txtVolumeLabel")->isEnabled());
    EXPECT_FALSE(w->findChild<QComboBox*>("cmbMultisession")->isEnabled());
    EXPECT_FALSE(w->commandEnabled(gui::EditCommand::Delete));
    // dropOn reports whether the drag-enter was accepted; here it must be refused, and the entry
    // count stays at 1.
    EXPECT_FALSE(gui::test::dropOn(entryList(w)->viewport(), gui::test::fileUri(tree) + "\r\n"));
    EXPECT_EQ(shell->program.jobs().record(slot).entryCount, 1);
    w->showToolbarState(app::JobToolbar::Ready);
    EXPECT_TRUE(bars[0]->findChild<QAction*>("btbAdd")->isEnabled());

    // The selection is set again before deleting, so the delete has a row to act on.
    selectRow(w, 0);
    shell->action("mnuDelete")->trigger();
    EXPECT_EQ(shell->program.jobs().record(slot).entryCount, 0);
    // Deleting the only entry empties the capacity bar.
    EXPECT_EQ(w->editor().capacityBar()->usedSectors(), 0);
}

TEST_F(DataJobWindowTest, ClosingDuringANameCheckStopsTheWalkAndThenCloses) {
    // Five thousand empty files in one folder keep the name check walking long enough for the
    // close to land in the middle of it.
    const fs::path wide = dir / "wide";
    fs::create_directories(wide);
    for (int i = 0; i < 5000; ++i) std::ofstream(wide / std::to_string(i));
    auto shell = openShell();
    gui::DataJobWindow* w = shell->newDataJob();
    ASSERT_NE(w, nullptr);
    const int slot = shell->jobs.active();
    gui::test::answerPicker(wide);
    shell->action("mnuAddFolder")->trigger();
    ASSERT_TRUE(countsIn(w));
    ASSERT_EQ(shell->program.jobs().record(slot).entryCount, 1);

    // The operator closes the window while the check walks; the job is not saved.
    shell->prompter.answers = {app::Answer::No};
    // The subwindow is taken now, while the job is still the active one.
    QMdiSubWindow* sub = shell->main.mdi()->activeSubWindow();
    bool keptDuringWalk = false;
    // A zero-delay timer fires inside the event loop the check runs while it walks. The window
    // must still exist right after close() returns.
    QTimer::singleShot(0, [&] {
        sub->close();
        keptDuringWalk = shell->jobs.window(slot) != nullptr;
    });
    // The trigger returns only once the walk has ended, so keptDuringWalk has been set by the next
    // check.
    shell->action("mnuCheckNames")->trigger();
    EXPECT_TRUE(keptDuringWalk) << "the close waits for the walk";
    EXPECT_TRUE(gui::test::waitUntil([&] { return shell->jobs.window(slot) == nullptr; }, 10))
        << "the window closes once the walk has stopped";
    // After the close with No to saving, the job slot is free again.
    EXPECT_FALSE(shell->program.jobs().inUse(slot));
    // The check's message that everything is accessible must not appear for a walk that was
    // stopped.
    for (const auto& t : shell->prompter.told)
        EXPECT_EQ(t.find("全てアクセス可能"), std::string::npos) << "a stopped walk reports nothing: " << t;
}

TEST_F(DataJobWindowTest, OptionsOkReachesTheOpenWindowsAndCancelStoresNothing) {
    auto shell = openShell();
    gui::DataJobWindow* w = shell->newDataJob();
    ASSERT_NE(w, nullptr);
    // A VIDEO_TS folder with an IFO file is what the DVD-video check flags.
    const fs::path video = dir / "VIDEO_TS";
    fs::create_directories(video);
    std::ofstream(video / "VIDEO_TS.IFO") << "ifo";
    gui::test::answerPicker(video);
    shell->action("mnuAddFolder")->trigger();
    ASSERT_TRUE(countsIn(w));
    auto& model = w->editor().model();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0))
        << "a DVD folder is checked and drawn red";
    // The tool button that shows btbAdd is kept so its autoRaise can be read after OK.
    QToolButton* add = nullptr;
    for (auto* b : w->findChild<QToolBar*>("tbEdit")->findChildren<QToolButton*>())
        if (b->defaultAction() && b->defaultAction()->objectName() == "btbAdd") add = b;
    ASSERT_NE(add, nullptr);

    // The options window answered as the operator would: ticks changed, then OK or Cancel.
    auto answer = [&](bool ok) {
        gui::test::onNextModal([ok](QWidget* modal) {
            auto* options = qobject_cast<gui::OptionsWindow*>(modal);
            ASSERT_NE(options, nullptr);
            for (const char* name : {"chkCheckDvdVideo", "chkFlatToolbar", "chkGridLines", "chkAutorunShield"})
                options->findChild<QCheckBox*>(name)->toggle();
            options->findChild<QComboBox*>("cmbLogMax")->setCurrentIndex(0);
            ok ? options->accept() : options->reject();
        });
        shell->action("mnuOptions")->trigger();
    };
    // A copy is taken, not a reference, so it still holds the old values after Cancel.
    const app::Settings before = shell->program.settings();
    answer(false);
    EXPECT_EQ(shell->program.settings().checkDvdVideo, before.checkDvdVideo) << "Cancel stores nothing";
    EXPECT_EQ(shell->program.settings().toolbarStyle, before.toolbarStyle);
    EXPECT_EQ(shell->program.settings().logMaxEntries, before.logMaxEntries);

    // After OK the toggled ticks are off, the toolbar style is 0, and the first log-limit item is
    // stored as 100.
    answer(true);
    const app::Settings& after = shell->program.settings();
    EXPECT_EQ(after.checkDvdVideo, app::kOff);
    EXPECT_EQ(after.toolbarStyle, 0);
    EXPECT_EQ(after.gridLines, app::kOff);
    EXPECT_EQ(after.logMaxEntries, 100);
    // With the DVD check off, the folder's foreground role is empty, so the default colour is
    // drawn.
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::ForegroundRole).isValid()) << "the open data job follows the check";
    EXPECT_FALSE(add->autoRaise()) << "the standard style reaches the job window's toolbar";
    auto* mainBar = shell->main.findChild<QToolBar*>("tbMain");
    ASSERT_NE(mainBar, nullptr);
    for (auto* b : mainBar->findChildren<QToolButton*>()) EXPECT_FALSE(b->autoRaise());
    // Panel 6 shows the text statusPanels gives for the new shield setting.
    EXPECT_EQ(shell->main.findChild<QLabel*>("sbrPanel6")->text().toStdString(),
              app::statusPanels(0, false, after.autorunShield).autorunShield);
    // The grid-lines setting is read through allColumnsShowFocus, which is false here.
    EXPECT_FALSE(entryList(w)->allColumnsShowFocus()) << "grid lines off in the entry list";
}

TEST_F(DataJobWindowTest, AComposedJobIsSavedAndWrittenWithF6OnTwoRecorders) {
    if (!canRun()) GTEST_SKIP() << "the drive service, the engine, vardo or osirrox is missing";
    // The disc is to hold exactly this folder's contents.
    const fs::path src = dir / "src";
    tree = gui::test::makeDataTree(src);
    bigFile = src / "大きな画像.bin";
    fs::create_directories(src / "貼り付け");
    std::ofstream(src / "貼り付け" / "メモ.txt") << "paste";
    std::ofstream(src / "落とした.txt") << "dropped";
    newDisc("blank1.disc");
    newDisc("blank2.disc");
    // An atapi adapter 0 with nothing on it, and a scsi adapter 1 with two recorders at targets 1
    // and 2, each backed by its own blank disc image.
    serve("[adapter 0]\nbus = atapi\n[adapter 1]\nbus = scsi\n" +
          app::test::busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank1.disc").string()) +
          app::test::busDevice(1, 2, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank2.disc").string()));
    auto shell = startShell();
    // Both recorders must be listed before the job is composed.
    ASSERT_EQ(shell->program.drives().count(), 2);
    gui::DataJobWindow* w = shell->newDataJob();
    ASSERT_NE(w, nullptr);
    const int slot = shell->jobs.active();
    QToolBar* tbEdit = w->findChild<QToolBar*>("tbEdit");

    // By the pickers, by paste from the clipboard, by a drop on the list.
    gui::test::answerPicker(tree);
    tbEdit->findChild<QAction*>("btbAddFolder")->trigger();
    gui::test::answerPicker(bigFile);
    tbEdit->findChild<QAction*>("btbAdd")->trigger();
    // The clipboard takes ownership of the mime data once it is set, so it is not deleted here.
    auto* copied = new QMimeData;
    copied->setData("text/uri-list", gui::test::fileUri(src / "貼り付け") + "\r\n");
    QApplication::clipboard()->setMimeData(copied);
    ASSERT_TRUE(shell->enabled("mnuPaste"));
    shell->action("mnuPaste")->trigger();
    // Unlike the refusal in the first test, this drop must be accepted.
    EXPECT_TRUE(gui::test::dropOn(entryList(w)->viewport(), gui::test::fileUri(src / "落とした.txt") + "\r\n"));
    ASSERT_TRUE(countsIn(w));
    // Any message told during composing fails the test, and the first one is printed.
    EXPECT_TRUE(shell->prompter.told.empty()) << shell->prompter.told.front();

    const app::JobRecord& rec = shell->program.jobs().record(slot);
    EXPECT_EQ(app::parseEntries(rec.entries),
              (std::vector<app::DataEntry>{{"\\素材\\*.*", tree.string() + "/*.*"},
                                           {"\\大きな画像.bin", bigFile.string()},
                                           {"\\貼り付け\\*.*", (src / "貼り付け").string() + "/*.*"},
                                           {"\\落とした.txt", (src / "落とした.txt").string()}}));
    // 4 folders; files of 2, 6, 3,072, 2 and 2 KB: sizeKB / 2 + folders + files / 8 + 172.
    const app::EntryCount totals = w->editor().totals();
    EXPECT_EQ(totals.folders, 4);
    EXPECT_EQ(totals.files, 5);
    EXPECT_EQ(totals.kb, 3084);
    EXPECT_EQ(w->editor().capacityBar()->usedSectors(), 3084 / 2 + 4 + 5 / 8 + 22 + 150);
    EXPECT_EQ(w->editor().capacityBar()->text(), "4オブジェクト - 4フォルダ  5ファイル - ディスクの合計サイズ: 3.36MB");

    // Saved, the job file reads back equal in the command-line tool.
    const fs::path file = dir / "データ.qoj";
    // Saved with saveAs; the file is then loaded back and shown by the command-line tool.
    ASSERT_TRUE(shell->jobs.saveAs(slot, file));
    const auto stored = app::loadJobFile(file);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->entries, rec.entries);
    EXPECT_EQ(stored->entryCount, 4);
    std::string shown;
    ASSERT_EQ(vardo({"job", "show", file.string()}, &shown), 0) << shown;
    std::string quoted;
    // Backslash, CR and LF are escaped as the tool prints strings, so "\素材" is looked for as
    // "\\素材" and a line break as "\r\n".
    for (char c : rec.entries)
        quoted += c == '\\' ? std::string("\\\\") : c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    EXPECT_NE(shown.find("entries = \"" + quoted + "\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("entryCount = 4"), std::string::npos) << shown;

    // Written and verified on both recorders at once.
    chooseRecorders(*shell, slot, {0, 1}, 4);
    // Up to 300 seconds for both discs.
    ASSERT_TRUE(runWithF6(*shell, slot, 300)) << "the job never ended";
    const app::JobRun& run = shell->program.jobs().run(slot);
    EXPECT_EQ(run.runStatus, app::kFinished) << run.errorText;
    EXPECT_EQ(run.failedDiscs, 0);
    // Once the run has ended, the start button and editing are on again.
    EXPECT_EQ(w->findChild<QToolButton*>("btbGo")->isEnabled(), true) << "tbJob ready again";
    EXPECT_TRUE(w->findChild<QAction*>("btbAdd")->isEnabled()) << "editing back on after the run";
    for (const char* disc : {"blank1.disc", "blank2.disc"}) {
        SCOPED_TRACE(disc);
        // An empty difference means the files read back from that disc image match src.
        EXPECT_EQ(folderDifference(src, extractDisc(dir / disc)), "");
    }
}

TEST_F(DataJobWindowTest, AFileCutWhileTheJobWritesIsNamedAndTheJobIsNoSuccess) {
    if (!canRun()) GTEST_SKIP() << "the drive service, the engine, vardo or osirrox is missing";
    // A test write first, then the write: the tree built for the test pass serves the write
    // too, and the file is cut between the two, after the tree has taken its size.
    const fs::path src = dir / "cut";
    fs::create_directories(src);
    // One file that stays whole and one of 1 MB that is cut during the run.
    std::ofstream(src / "a_kept.bin", std::ios::binary) << std::string(300 * 1024, 'k');
    const fs::path victim = src / "z_victim.bin";
    std::ofstream(victim, std::ios::binary) << std::string(1024 * 1024, 'v');
    newDisc("blank.disc");
    serve("[adapter 1]\nbus = scsi\n" +
          app::test::busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank.disc").string()));
    auto shell = startShell();
    gui::DataJobWindow* w = shell->newDataJob();
    ASSERT_NE(w, nullptr);
    const int slot = shell->jobs.active();
    gui::test::answerPicker(src);
    shell->action("mnuAddFolder")->trigger();
    ASSERT_TRUE(countsIn(w));
    chooseRecorders(*shell, slot, {0}, 1);

    const app::JobRun& run = shell->program.jobs().run(slot);
    bool cut = false;
    QTimer watch;
    // Every 5 ms the watch checks the run. The first time masteringTree is above zero, the victim
    // is cut to 1000 bytes, and only once.
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!cut && run.masteringTree > 0) {
            fs::resize_file(victim, 1000);
            cut = true;
        }
    });
    watch.start();
    ASSERT_TRUE(runWithF6(*shell, slot, 300)) << "the job never ended";
    // If the job ended before the tree was seen, the cut never happened and the test proves
    // nothing.
    ASSERT_TRUE(cut) << "the job ended before its tree was seen";
    EXPECT_NE(run.runStatus, app::kFinished) << "a cut file is no success";
    std::string said = run.errorText;
    for (const auto& t : shell->prompter.told) said += "\n" + t;
    // The victim's full path must appear in the run's error text or in a message the operator was
    // told.
    EXPECT_NE(said.find(victim.string()), std::string::npos) << said;
    // The success message must not appear.
    EXPECT_EQ(said.find("正常に終了しました"), std::string::npos) << said;
}

}  // namespace
