// The tool windows reached from the real main window, offscreen, with the program started on
// the drive service's emulated drives: every drive and image command opens its window, and
// an image job run with F6 from its window writes both recorders (or nothing, for a damaged
// image).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "drives/drive_commands.h"
#include "drives/drive_pane.h"
#include "gui_app.h"
#include "jobs/image_job_window.h"
#include "jobs/job_commands_adapter.h"
#include "jobs/job_windows.h"
#include "service_bus.h"
#include "shell/main_window.h"
#include "shell/menu_builder.h"
#include "shell/program_windows.h"
#include "shell/shell_commands.h"
#include "tools/image_tools.h"
#include "tools/tool_windows.h"
#include "vardo/app/job_builder.h"
#include "vardo/app/image_files.h"
#include "vardo/app/job_file.h"
#include "vardo/app/program.h"
#include "vardo/app/settings.h"

namespace vardo::gui {
namespace {

namespace fs = std::filesystem;
using app::test::runProgram;

// The program's windows and commands as main() puts them together, around a program started
// on the test's drive service.
class ProgramOnBus : public app::test::ServiceBusTest {
protected:
    void SetUp() override {
        // The test is skipped rather than failed when the helper, the libraries or the
        // command-line tool have not been built.
        if (!built({"QoHelper", "libQo.so", "libQoMas.so", "libQoWave.so", "vardo"}))
            GTEST_SKIP() << "libraries missing";
        test::app();
    }

    void start(const std::string& bus) {
        serve(bus);
        // Neither the starter nor the tips stand before the main window.
        app::Settings s = app::defaultSettings();
        s.showStarter = app::kOff;
        s.showTips = app::kOff;
        s.tempFolder = (dir / "tmp").string();
        fs::create_directories(s.tempFolder);
        ASSERT_TRUE(app::saveSettings(dir / "VardoCD.iii", s));

        window = std::make_unique<MainWindow>();
        windows = std::make_unique<ProgramWindows>(*window);
        app::ProgramPaths paths;
        paths.programFile = bin / "VardoCD";
        paths.programFolder = bin;
        paths.settingsFile = dir / "VardoCD.iii";
        paths.logFile = dir / "LogEvnts.dta";
        // The program is made with the windows object, and `setProgram` then hands the program
        // back to it; the drive commands, shell commands, job windows and tools below all reach
        // the program through `p`.
        program = std::make_unique<app::Program>(app::ProductConfiguration{}, paths, *windows, prompter);
        windows->setProgram(program.get());
        app::Program& p = *program;
        driveCommands = std::make_unique<DriveCommands>(
            DriveScope{p.drives(), p.settings(), p.jobs(), prompter, &p.robot(), [&p] { return p.engine(); },
                       [&p] { return p.mainContext(); }},
            *window);
        ShellScope scope{p.settings(),
                         p.drives(),
                         p.jobs(),
                         prompter,
                         bin,
                         [] { return false; },
                         [] { return false; },
                         [this, &p] {
                             // The rescan callback reads `tools` when it runs, which is after
                             // `tools` is set further down; the rescan happens only if every
                             // explorer could be closed.
                             if (tools->closeExplorers()) p.rescan();
                         },
                         [] { return std::string(); }};
        commands = new ShellCommands(scope, *window, *driveCommands, nullptr);
        // The windows object is given the commands only after both exist, so they are attached
        // after construction instead of passed in.
        windows->attach(driveCommands.get(), commands, nullptr);
        jobWindows = std::make_unique<JobWindows>(*window->mdi(), p, prompter);
        windows->setJobWindows(jobWindows.get());
        jobCommands = std::make_unique<JobCommandsAdapter>(*jobWindows, p);
        // Until this call the shell commands have no job commands, so the job menu items act on
        // nothing.
        commands->setJobCommands(jobCommands.get());
        connectImageTools(*window, prompter);
        // The getters are read whenever a tool needs them: the selected drives, whether any job is
        // running or queued, the active job and the build target. A global build goes to "built",
        // a track build to "built.iso".
        tools = new ToolWindows(*window, commands->later(),
                                {p.drives(), p.settings(), [&p] { return p.qoBindings(); },
                                 [this] { return window->drivePane()->selectedDrives(); },
                                 [&p] { return p.jobs().countRunningJobs() + p.jobs().countQueuedJobs() > 0; },
                                 [this, &p] { return activeJobOf(*jobWindows, p.jobs()); },
                                 [this](bool global, const QString&) { return buildTarget(global); },
                                 [this] { driveCommands->showStatuses(); }, "VardoCD"},
                                prompter);
        // If the program does not reach Running, the first message it told explains why.
        ASSERT_EQ(program->start("", {}), app::StartOutcome::Running) << (prompter.told.empty() ? "" : prompter.told[0]);
        window->resize(1000, 760);
        // Lets the window lay out and show before the tests drive it.
        QApplication::processEvents();
    }

    void TearDown() override {
        if (program) {
            // Explorers are closed first because they mark their drives as in use.
            tools->closeExplorers();
            // Changed jobs go unsaved: a save would ask for a file name.
            prompter.answers.assign(8, app::Answer::No);
            jobWindows->closeAll();
            // The program closes only if `queryClose` agrees.
            if (program->queryClose()) program->close();
        }
        // The raw pointers are only cleared here. The window goes before the drive commands, the
        // program and the windows object.
        commands = nullptr;
        tools = nullptr;
        jobCommands.reset();
        jobWindows.reset();
        window.reset();
        driveCommands.reset();
        program.reset();
        windows.reset();
        ServiceBusTest::TearDown();
    }

    QString buildTarget(bool global) const {
        // With `global` false the name keeps ".iso"; with `global` true it has no extension and,
        // as the first test expects, comes back as "built.gi".
        return QString::fromStdString((dir / (global ? "built" : "built.iso")).string());
    }
    void select(std::vector<int> drives) {
        window->drivePane()->selectDrives(drives);
        // The refresh makes the menu states follow the new selection before `trigger` checks that
        // the action is enabled.
        commands->refresh();
    }
    void trigger(const char* name) {
        QAction* a = findAction(window.get(), name);
        ASSERT_NE(a, nullptr) << name;
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    // The modal windows that open while `run` runs, in order; each is closed unless it is
    // left to end by itself.
    static std::vector<std::string> modalsDuring(const std::function<void()>& run, bool close) {
        std::vector<std::string> seen;
        QTimer poll;
        // The timer fires only while events are processed, as inside a modal's own event loop, so
        // `run` must open the modal for anything to be seen.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w) return;
            // A name is added only when it differs from the last one, so a modal seen on many
            // polls counts once.
            if (seen.empty() || seen.back() != w->objectName().toStdString()) seen.push_back(w->objectName().toStdString());
            // Only dialogs are rejected; with `close` false a modal stays until it ends itself.
            if (auto* d = qobject_cast<QDialog*>(w); d && close) d->reject();
        });
        poll.start(10);
        run();
        poll.stop();
        return seen;
    }
    int explorerCount() const {
        int n = 0;
        for (QMdiSubWindow* sub : window->mdi()->subWindowList())
            if (sub->widget() && sub->widget()->objectName() == "frmDiscDriveExplorer") ++n;
        return n;
    }
    QWidget* activeChild() const {
        QMdiSubWindow* sub = window->mdi()->activeSubWindow();
        return sub ? sub->widget() : nullptr;
    }
    // Waits until the job in `slot` has run to an end (or the time is up); its status.
    int32_t waitForJob(int slot, int seconds) {
        // Polls every 50 ms, so `seconds * 20` tries cover the given seconds; e.g. 120 seconds
        // gives 2400 tries.
        for (int i = 0; i < seconds * 20; ++i) {
            const int32_t status = program->jobs().run(slot).runStatus;
            // A status from kFinished up to, but not including, kQueued counts as the end of the
            // run.
            if (status >= app::kFinished && status < app::kQueued) return status;
            QTest::qWait(50);
        }
        return program->jobs().run(slot).runStatus;
    }
    std::string press(const std::string& source, const std::string& disc, const std::string& medium) {
        std::string out;
        // The helper presses the source image onto a new disc file of the given medium; the disc
        // file's path is what the bus description wants.
        EXPECT_EQ(runProgram({(bin / "QoHelper").string(), "disc", "press", (dir / source).string(), "-o",
                              (dir / disc).string(), "--medium", medium},
                             &out),
                  0)
            << out;
        return (dir / disc).string();
    }
    std::string sh(const std::string& script) {
        std::string out;
        // The script runs inside the test's folder, so relative names such as `tree` and
        // `data.iso` land there.
        EXPECT_EQ(runProgram({"sh", "-c", "cd '" + dir.path().string() + "' && " + script}, &out), 0) << out;
        return out;
    }

    app::test::ScriptedPrompter prompter;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ProgramWindows> windows;
    std::unique_ptr<app::Program> program;
    std::unique_ptr<DriveCommands> driveCommands;
    ShellCommands* commands = nullptr;
    std::unique_ptr<JobWindows> jobWindows;
    std::unique_ptr<JobCommandsAdapter> jobCommands;
    ToolWindows* tools = nullptr;
};

TEST_F(ProgramOnBus, EveryToolCommandOpensItsWindow) {
    // Builds a small ISO of one text file; it is pressed below onto the rewritable disc of drive
    // 0.
    sh("mkdir -p tree && echo hello > tree/readme.txt && genisoimage -quiet -J -r -V TOOLS -o data.iso tree");
    start("[adapter 0]\nbus = atapi\n" +
          app::test::busDevice(0, 0, "HP", "CD-Writer+ 9100c", "1.0a", "cd", press("data.iso", "rw.disc", "cdrw")) +
          app::test::busDevice(0, 1, "HP", "CD-Writer+ 9100c", "1.0b", "cd", newDisc("blank.disc").string()));
    auto& drives = program->drives().drives;
    // Two drives are expected: the rewritable disc in drive 0 and the blank disc in drive 1.
    ASSERT_EQ(drives.size(), 2u);

    // The disc explorer, by F4 and by the two image commands, one window per drive.
    select({0});
    QTest::keyClick(window.get(), Qt::Key_F4);
    QWidget* explorer = activeChild();
    ASSERT_NE(explorer, nullptr);
    EXPECT_EQ(explorer->objectName(), "frmDiscDriveExplorer");
    // The test expects the explored drive's usage to be 3 while its explorer is open and 0 once it
    // is closed.
    EXPECT_EQ(drives[0].usage, 3) << "the drive is being explored";
    trigger("mnuDriveGlobalImage");
    // A second explorer command for a drive that already has one brings that window forward and
    // sets its image check box.
    EXPECT_EQ(activeChild(), explorer) << "the open explorer comes to the front";
    EXPECT_TRUE(explorer->findChild<QCheckBox*>("chkGlobalImage")->isChecked());
    select({1});
    trigger("mnuDriveTrackImage");
    // Another drive gets its own explorer, so two are open here.
    ASSERT_NE(activeChild(), explorer);
    EXPECT_TRUE(activeChild()->findChild<QCheckBox*>("chkTrackImage")->isChecked());
    EXPECT_EQ(explorerCount(), 2);
    // Closing must succeed for the usage counts to drop back to 0.
    ASSERT_TRUE(tools->closeExplorers());
    EXPECT_EQ(drives[0].usage, 0);
    EXPECT_EQ(drives[1].usage, 0);
    EXPECT_EQ(explorerCount(), 0);

    // The drive and image tools, each by its command.
    struct Case {
        const char* command;
        std::vector<int> selection;
        std::vector<std::string> windows;
        bool closeThem;
        std::vector<std::string> told;
    };
    drives[0].hasBattery = -1;
    // `closeThem` is false only where the tool's window closes by itself when its work ends.
    const Case cases[] = {
        {"mnuBattery", {0}, {"frmShowBatteryStatus"}, true, {}},
        // The erase runs to its end on the rewritable disc and says so.
        {"mnuEraseQuick", {0}, {"frmErase"}, false, {"正常に終了しました。"}},
        {"mnuDriveTuning", {}, {"frmDrivesSettingNT"}, true, {}},
        {"mnuFileFinder", {}, {"frmGCDFinder"}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        select(c.selection);
        // One Yes is queued for each command, for the question it may ask first; `asked` and
        // `told` are cleared so each case checks only its own messages.
        prompter.answers = {app::Answer::Yes};
        prompter.asked.clear();
        prompter.told.clear();
        EXPECT_EQ(modalsDuring([&] { trigger(c.command); }, c.closeThem), c.windows);
        EXPECT_EQ(prompter.told, c.told) << "asked: " << ::testing::PrintToString(prompter.asked);
    }
    // After the erase has run, drive 0 is no longer marked as in use.
    EXPECT_EQ(drives[0].usage, 0);
    // This tool is opened through the deferred opener by its menu name instead of through an
    // action.
    EXPECT_EQ(modalsDuring([&] { commands->later().open("mnuSupportedDrives"); }, true),
              (std::vector<std::string>{"frmDriveSupport"}));

    // The data job's image commands build in frmBuildImage.
    app::JobSpec wanted;
    wanted.sources = {(dir / "tree").string()};
    auto job = app::buildJob(wanted);
    ASSERT_TRUE(job);
    ASSERT_TRUE(app::saveJobFile(dir / "data.qoj", *job));
    // A positive result means the job opened in a window; the refresh then enables the job's image
    // commands.
    ASSERT_GT(jobWindows->open(dir / "data.qoj"), 0);
    commands->refresh();
    for (const char* command : {"mnuJobTrackImage", "mnuJobGlobalImage"}) {
        SCOPED_TRACE(command);
        prompter.told.clear();
        // Each build's window ends by itself and the builder tells its success message.
        EXPECT_EQ(modalsDuring([&] { trigger(command); }, false), (std::vector<std::string>{"frmBuildImage"}));
        EXPECT_EQ(prompter.told, (std::vector<std::string>{"正常に終了しました。"}));
    }
    EXPECT_GT(fs::file_size(dir / "built.iso"), 0u);
    // The global build was asked for "built" without an extension, and the file appears as
    // "built.gi".
    EXPECT_GT(fs::file_size(dir / "built.gi"), 0u) << "a global image's name gets its extension";
    // The newest built image heads the list of image files in the settings.
    EXPECT_EQ(program->settings().imageFiles[0], (dir / "built.gi").string());

    // The image job's own window.
    trigger("mnuNewImageJob");
    ASSERT_NE(activeChild(), nullptr);
    EXPECT_EQ(activeChild()->objectName(), "frmJobImage");
}

TEST_F(ProgramOnBus, AnImageJobRunWithF6WritesBothRecordersAndADamagedImageNothing) {
    // A data job built into a global image and an ISO at one moment: the ISO is the data
    // track the global image holds.
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    // The fixed time, set just before, makes the global image and the ISO built from one job hold
    // the same data track, so each written disc can be compared with the ISO byte for byte.
    sh("mkdir -p tree/sub && echo hello > tree/readme.txt && head -c 300000 /dev/urandom > tree/sub/data.bin");
    std::string out;
    ASSERT_EQ(vardo({"job", "new", "data", "-o", (dir / "data.qoj").string(), "--source", (dir / "tree").string()}, &out), 0)
        << out;
    ASSERT_EQ(vardo({"build", (dir / "data.qoj").string(), "-o", (dir / "disc.gi").string(), "--global"}, &out), 0) << out;
    ASSERT_EQ(vardo({"build", (dir / "data.qoj").string(), "-o", (dir / "disc.iso").string()}, &out), 0) << out;
    ::unsetenv("SOURCE_DATE_EPOCH");
    // Both recorders hold blank discs whose bytes are read before and after each run.
    const auto blank1 = newDisc("blank1.disc"), blank2 = newDisc("blank2.disc");
    start("[adapter 0]\nbus = atapi\n" +
          app::test::busDevice(0, 0, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", blank1.string()) +
          app::test::busDevice(0, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", blank2.string()));

    // A damaged global image: the window says so, F6 is refused and no disc is touched.
    {
        std::ofstream bad(dir / "bad.gi", std::ios::binary);
        // 4096 bytes of one repeated value, which the window must refuse as an image.
        bad << std::string(4096, '\x5a');
    }
    const auto before1 = app::test::readBytes(blank1), before2 = app::test::readBytes(blank2);
    trigger("mnuNewImageJob");
    auto* job = qobject_cast<ImageJobWindow*>(activeChild());
    ASSERT_NE(job, nullptr);
    const int slot = jobWindows->active();
    select({0, 1});
    // With both drives selected, F8 gives the active job its recorders; the assertion checks that
    // there are two.
    QTest::keyClick(window.get(), Qt::Key_F8);
    ASSERT_EQ(program->jobs().record(slot).recorderCount, 2);
    auto* action = job->findChild<QComboBox*>("cmbAction");
    // The action combo is set by the value stored in its item data, not by its position.
    action->setCurrentIndex(action->findData(int(app::JobAction::Write)));
    job->findChild<QComboBox*>("cmbImageFile")->setEditText(QString::fromStdString((dir / "bad.gi").string()));
    // Editing the image name is enough for the window to re-examine the file and show its kind.
    EXPECT_EQ(job->kindText().toStdString(), app::kMsgNotAnImage);
    EXPECT_FALSE(findAction(window.get(), "mnuJobOptions")->isEnabled()) << "no options for a global image";
    prompter.told.clear();
    QTest::keyClick(window.get(), Qt::Key_F6);
    // The wait lets the refusal be told before the discs are compared.
    QTest::qWait(200);
    EXPECT_EQ(prompter.told, (std::vector<std::string>{std::string(app::kMsgNotAnImage)}));
    EXPECT_TRUE(app::test::readBytes(blank1) == before1 && app::test::readBytes(blank2) == before2) << "nothing written";

    // The global image, written by both recorders at once.
    job->findChild<QComboBox*>("cmbImageFile")->setEditText(QString::fromStdString((dir / "disc.gi").string()));
    EXPECT_TRUE(job->kindText().startsWith("データCD")) << job->kindText().toStdString();
    // The test expects 0 here for a global image and -1 further down for a track image.
    EXPECT_EQ(program->jobs().record(slot).isTrackImage, 0);
    prompter.told.clear();
    QTest::keyClick(window.get(), Qt::Key_F6);
    // Two minutes at most; on failure the window's status text is printed.
    EXPECT_EQ(waitForJob(slot, 120), app::kFinished) << job->statusText().toStdString();
    const auto iso = app::test::readBytes(dir / "disc.iso");
    for (const auto& disc : {blank1, blank2}) {
        SCOPED_TRACE(disc.string());
        const auto exported = dir / (disc.filename().string() + ".iso");
        // Each disc's data track is exported as an ISO and has to equal the ISO built from the
        // same job.
        ASSERT_EQ(runProgram({(bin / "QoHelper").string(), "disc", "export", disc.string(), "--iso", exported.string()}, &out), 0)
            << out;
        const auto bytes = app::test::readBytes(exported);
        EXPECT_EQ(bytes.size(), iso.size());
        EXPECT_TRUE(bytes == iso) << "the disc differs from the ISO";
    }

    // A track image shows its kind and opens the options.
    job->findChild<QComboBox*>("cmbImageFile")->setEditText(QString::fromStdString((dir / "disc.IMAGE").string()));
    // The kind text is taken from the file's extension; the file itself is not created by this
    // test.
    EXPECT_EQ(job->kindText().toStdString(), ".IMAGE ﾄﾗｯｸｲﾒｰｼﾞ");
    EXPECT_EQ(program->jobs().record(slot).isTrackImage, -1);
    EXPECT_TRUE(findAction(window.get(), "mnuJobOptions")->isEnabled());
    // For a track image the options command opens its own dialog, which is then closed.
    EXPECT_EQ(modalsDuring([&] { trigger("mnuJobOptions"); }, true), (std::vector<std::string>{"frmOtherImageOptions"}));
}

}  // namespace
}  // namespace vardo::gui
