// The image windows: the disc image options, the file finder on a folder with a link loop
// and a FIFO, and the image builder run in its window on the real engine, its images read
// back by outside tools and written to emulated recorders.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>

#include "gui_app.h"
#include "service_bus.h"
#include "tools/build_image_dialog.h"
#include "tools/file_finder_dialog.h"
#include "tools/image_options_dialog.h"
#include "vardo/app/drive_engine.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/folder_scanner.h"
#include "vardo/app/job_builder.h"
#include "vardo/app/job_file.h"
#include "vardo/app/qo_bindings.h"

namespace vardo::gui {
namespace {

using app::test::runProgram;
using app::test::TempDir;

// A window's picture, kept with the build's artefacts for a person to look at.
void keepPicture(QWidget& w, const char* name) {
    const auto folder = app::test::binDir().parent_path() / "artefacts";
    std::filesystem::create_directories(folder);
    w.adjustSize();
    EXPECT_TRUE(w.grab().save(QString::fromStdString((folder / (std::string(name) + ".png")).string())));
}

template <class T>
T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// The dialog is built from a job whose write method is 3 and shows it at index 0. Choosing index 1
// is expected to store 4, so the shown index and the stored value differ by 3 in this case.
TEST(ImageOptionsWindow, OkStoresTheChoiceAndCancelNothing) {
    test::app();
    app::JobRecord job;
    job.cdWriteMethod = 3;
    {
        ImageOptionsDialog d(job);
        EXPECT_EQ(d.windowTitle(), "ディスクイメージオプション");
        EXPECT_EQ(child<QComboBox>(d, "cmbWriteMethod")->currentIndex(), 0);
        EXPECT_EQ(child<QComboBox>(d, "cmbMode")->currentText(), "CD Mode1 (Blocking 2048) - DVD");
        child<QComboBox>(d, "cmbMode")->setCurrentIndex(1);
        child<QComboBox>(d, "cmbWriteMethod")->setCurrentIndex(1);
        child<QCheckBox>(d, "chkPostGap")->setChecked(true);
        keepPicture(d, "frmOtherImageOptions");
        // The click is queued with a zero timer so it runs inside the loop that exec starts. A
        // click made before exec would leave exec with nothing to end it.
        QTimer::singleShot(0, child<QPushButton>(d, "cmdOK"), &QPushButton::click);
        d.exec();
        // After OK, store is expected to return true and write the chosen fields into the job.
        EXPECT_TRUE(d.store(job));
    }
    // The test expects mode index 1 to become cdMode 2 with block size 2336, write method index 1
    // to become 4, and the checked post-gap box to be stored as -1.
    EXPECT_EQ(job.cdMode, 2);
    EXPECT_EQ(job.blockSize, 2336u);
    EXPECT_EQ(job.cdWriteMethod, 4);
    EXPECT_EQ(job.checkPostGap, -1);
    // A dialog made from the stored job should read those fields back and select the same entries.
    ImageOptionsDialog again(job);
    EXPECT_EQ(child<QComboBox>(again, "cmbMode")->currentIndex(), 1) << "reopening selects the stored mode";
    child<QComboBox>(again, "cmbMode")->setCurrentIndex(2);
    // Cancel should make store return false and leave the job as it was, so the block size stays
    // 2336 even though mode index 2 was picked.
    QTimer::singleShot(0, child<QPushButton>(again, "cmdCancel"), &QPushButton::click);
    again.exec();
    EXPECT_FALSE(again.store(job));
    EXPECT_EQ(job.blockSize, 2336u);
}

// The folder holds one image file at the top, one image and one non-image in sub, a link from sub
// back to the top, and a FIFO with an image extension. The search must report each image once,
// neither following the loop forever nor touching the FIFO.
TEST(FinderWindow, FindsImagesBesideALinkLoopAndAFifoAndDeletesOnlyTheChosenOne) {
    test::app();
    TempDir dir;
    std::filesystem::create_directories(dir / "disk" / "sub");
    std::ofstream(dir / "disk" / "one.gi") << "not really global";
    std::ofstream(dir / "disk" / "sub" / "two.iso") << "track";
    std::ofstream(dir / "disk" / "sub" / "three.bin") << "neither";
    std::filesystem::create_directory_symlink(dir / "disk", dir / "disk" / "sub" / "loop");
    // The FIFO gets an image extension so that only a check on the file's type, not its name,
    // keeps it out of the results.
    ASSERT_EQ(::mkfifo((dir / "disk" / "fifo.iso").c_str(), 0600), 0);
    app::test::ScriptedPrompter prompter;
    // Exactly one Yes is queued, for the delete confirmation asked further down.
    prompter.answers = {app::Answer::Yes};
    // The describer's callback returns the same fixed text for any path. The test expects only the
    // .gi row to carry it, while the .iso row gets a file-type text.
    auto describe = app::standardDescriber([](const std::string&) { return std::optional<std::string>("無効なディスク"); }, {});
    FileFinderDialog f(app::PickMode::One, app::FinderKind::Images, describe, prompter);
    EXPECT_EQ(f.windowTitle(), "ファイルファインダ (*.gi;*.iso;*.ima;*.img;*.udi;*.image)");
    // The folder is typed into the place box, and the place option is expected to be the one
    // already selected.
    child<QComboBox>(f, "cmbPlace")->setEditText(QString::fromStdString((dir / "disk").string()));
    EXPECT_TRUE(child<QRadioButton>(f, "optPlace")->isChecked());
    // The click is expected to finish the whole search before it returns, because the list and the
    // button's label are checked straight after it.
    child<QPushButton>(f, "cmdFind")->click();
    auto* list = child<QTreeWidget>(f, "lvwFiles");
    // Two rows are expected: the .gi file and the .iso in sub. Neither the .bin file, the FIFO,
    // nor a second copy of the files reached through the loop may be listed.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Sorting by path puts the top folder's one.gi ahead of sub/two.iso, because "o" sorts before
    // "s".
    list->sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), (dir / "disk" / "one.gi").string());
    EXPECT_EQ(list->topLevelItem(0)->text(2), "無効なディスク");
    EXPECT_EQ(list->topLevelItem(1)->text(2), ".ISOファイルタイプ");
    // The five-byte file is shown as 1KB, right-aligned in a field ten characters wide.
    EXPECT_EQ(list->topLevelItem(1)->text(1), "       1KB");
    EXPECT_EQ(child<QPushButton>(f, "cmdFind")->text(), "検索(&F)");
    // With nothing selected, Delete starts disabled.
    EXPECT_FALSE(child<QPushButton>(f, "cmdDelete")->isEnabled());
    f.resize(720, 300);
    keepPicture(f, "frmGCDFinder");

    // Selecting the .iso row is what makes Delete act on that file alone.
    list->topLevelItem(1)->setSelected(true);
    child<QPushButton>(f, "cmdDelete")->click();
    // The prompter records the single question asked, and it answers it with the queued Yes.
    EXPECT_EQ(prompter.asked, std::vector<std::string>{"警告!選択したファイルはハードディスクから完全に削除されます。よろしいですか?"});
    EXPECT_FALSE(std::filesystem::exists(dir / "disk" / "sub" / "two.iso"));
    EXPECT_TRUE(std::filesystem::exists(dir / "disk" / "one.gi"));
    EXPECT_TRUE(std::filesystem::exists(dir / "disk" / "sub" / "three.bin"));
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "disk" / "fifo.iso"));
    // The deleted file's row leaves the list and the other row stays.
    ASSERT_EQ(list->topLevelItemCount(), 1);

    // The remaining row is the .gi file, so Select should return exactly its path.
    list->topLevelItem(0)->setSelected(true);
    child<QPushButton>(f, "cmdSelect")->click();
    EXPECT_EQ(f.picked(), QStringList{QString::fromStdString((dir / "disk" / "one.gi").string())});
}

// The engine on the drive service's two emulated recorders, as the program brings it up.
class BuildWindow : public app::test::ServiceBusTest {
protected:
    // The bindings are loaded from the build folder in SetUp. TearDown checks Qo_End before
    // calling it, so it also works when loading never happened.
    app::QoBindings qo;
    // Zero means no context was made. TearDown frees the context only when it is positive.
    int32_t ctx = 0;
    std::filesystem::path source;
    // The history is seeded in SetUp with one earlier path at index 0, so the test can see a new
    // image push it down.
    app::History history{};

    void SetUp() override {
        test::app();
        // GTEST_SKIP in SetUp skips the test body when the engine or either outside tool is
        // missing.
        if (!built({"QoHelper", "libQo.so", "libQoMas.so", "vardo"})) GTEST_SKIP() << "the engine is not built";
        for (const char* tool : {"osirrox", "isoinfo"})
            if (!app::test::haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
        // Each blank disc file backs one of the two emulated recorders configured next.
        newDisc("blank1.disc");
        newDisc("blank2.disc");
        // The drive service gets one ATAPI adapter carrying two identical CD recorders, at 0:0 and
        // 0:1, each on its own disc file.
        serve("[adapter 0]\nbus = atapi\n" +
              app::test::busDevice(0, 0, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank1.disc").string()) +
              app::test::busDevice(0, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank2.disc").string()));
        // The three libraries are loaded into the process with every symbol resolved at once. The
        // results are not checked; the assertion on qo.load follows.
        for (const char* lib : {"libQo.so", "libQoMas.so", "libQoWave.so"}) ::dlopen((bin / lib).c_str(), RTLD_NOW);
        std::string error;
        ASSERT_TRUE(qo.load(bin, &error)) << error;
        // Init must not fail, and the scan must find at least the two emulated recorders.
        ASSERT_GE(qo.Qo_Init(2), 0);
        ASSERT_GE(qo.Qo_ScanDrives(), 2);
        ctx = qo.Qo_NewContext();
        ASSERT_GT(ctx, 0);
        // The sample tree mixes Japanese folder and file names, a nested folder and a 200000-byte
        // binary file, so the read-back checks cover names and data alike.
        source = dir / "sample";
        std::filesystem::create_directories(source / "書類" / "深い");
        std::ofstream(source / "readme.txt") << "VardoCD image\n";
        std::ofstream(source / "書類" / "深い" / "日本語.txt") << "こんにちは\n";
        std::vector<uint8_t> bytes(200000);
        // The pattern keeps the low eight bits of i*13 + i/97. For example, i = 100 gives 1300 + 1
        // = 1301, which is stored as 21.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + i / 97);
        app::test::writeBytes(source / "書類" / "data.bin", bytes);
        history[0] = "/earlier/disc.gi";
    }

    // The context is freed before Qo_End. SOURCE_DATE_EPOCH is cleared so no later test inherits a
    // fixed time, and the base class's TearDown runs last.
    void TearDown() override {
        if (ctx > 0) qo.Qo_FreeContext(ctx);
        if (qo.Qo_End) qo.Qo_End();
        ::unsetenv("SOURCE_DATE_EPOCH");
        ServiceBusTest::TearDown();
    }

    // Each call builds a fresh job from a spec whose only source is the sample folder, then gives
    // it a fixed volume label that isoinfo checks later.
    app::JobRecord job() {
        app::JobSpec request;
        request.sources = {source.string()};
        auto j = app::buildJob(request);
        EXPECT_TRUE(j);
        j->volumeLabel = "VARDO_IMAGE";
        return *j;
    }

    // The engine is made on first use and kept in the fixture. Every environment is handed
    // *engine, so it must outlive the env call and each dialog that uses it.
    std::unique_ptr<app::BuildEngine> engine = nullptr;
    app::BuildEnvironment env(app::Prompter& prompter) {
        if (!engine) engine = app::makeQoBuildEngine(qo);
        app::BuildEnvironment e(*engine, ctx, prompter);
        // The environment gets a factory that makes a mastering target for a tree handle from the
        // same bindings.
        e.masteringTarget = [this](int32_t tree) { return app::makeQoMasteringTarget(qo, tree); };
        // Each test's temporary folder is created here. The tests later check that a build leaves
        // it empty or free of its work file.
        e.tempFolder = (dir / "tmp").string();
        std::filesystem::create_directories(e.tempFolder);
        // The environment points at the fixture's history, so a finished build can record its
        // image there.
        e.history = &history;
        return e;
    }

    // Builds in the window; true when it reports success.
    bool build(app::BuildKind kind, const std::filesystem::path& target, app::Prompter& prompter,
               bool cancel = false) {
        // The window title follows the build kind, one text for a global image and another for a
        // track image.
        BuildImageDialog d(env(prompter), job(), {kind, 1, target.string(), 0},
                           kind == app::BuildKind::GlobalImage ? "グローバルイメージの作成" : "トラックイメージの作成");
        EXPECT_EQ(d.objectName(), "frmBuildImage");
        d.setTickInterval(20);
        // When cancelling, the Cancel click is queued so it lands once run's loop is going.
        // Otherwise the queued callback saves a picture of the running window.
        if (cancel) QTimer::singleShot(0, child<QPushButton>(d, "cmdCancel"), &QPushButton::click);
        else QTimer::singleShot(0, &d, [&d] { keepPicture(d, "frmBuildImage"); });
        // run returns true only when the build reports success.
        return d.run();
    }
};

TEST_F(BuildWindow, AnIsoAndAGlobalImageOfADataJobReadBackAndWriteToTwoRecorders) {
    // Both builds lay the tree out at the same moment, so their data tracks are the same bytes.
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    app::test::ScriptedPrompter prompter;
    const auto iso = dir / "disc.iso", gi = dir / "disc.gi";
    // If the build fails, the first message the prompter was told, if any, is shown.
    ASSERT_TRUE(build(app::BuildKind::TrackImage, iso, prompter)) << (prompter.told.empty() ? "" : prompter.told[0]);
    ASSERT_TRUE(build(app::BuildKind::GlobalImage, gi, prompter)) << prompter.told.back();
    // Each successful build tells exactly one message, the same text both times.
    EXPECT_EQ(prompter.told, (std::vector<std::string>{"正常に終了しました。", "正常に終了しました。"}));
    // The global image now heads the history and the seeded earlier path has moved to the second
    // place. The track image is not expected to appear in the history.
    EXPECT_EQ(history[0], gi.string());
    EXPECT_EQ(history[1], "/earlier/disc.gi");
    // The engine's work file in the temporary folder must be gone after the builds.
    EXPECT_FALSE(std::filesystem::exists(dir / "tmp" / "~QoJ1DB.tmp"));
    // The drive pane's description of drive -1: the image as the disc it holds.
    auto drives = app::makeQoDriveEngine(qo);
    // Describing the global image should succeed with result 1. The same call on the ISO returns
    // the text asking for a valid image instead.
    const auto described = app::describeImage(*drives, ctx, gi.string(), {});
    EXPECT_EQ(described.result, 1);
    EXPECT_TRUE(described.text.starts_with("データCDMode1 ﾃﾞｨｽｸｱｯﾄﾜﾝｽ (CD D1), 1トラック, ")) << described.text;
    EXPECT_EQ(app::describeImage(*drives, ctx, iso.string(), {}).text,
              "有効なグローバルイメージかその他のディスクイメージを選択してください。");

    std::string out;
    // With -d, isoinfo prints the volume descriptors, which must show the job's label and a Joliet
    // level.
    ASSERT_EQ(runProgram({"isoinfo", "-d", "-l", "-J", "-i", iso.string()}, &out), 0) << out;
    EXPECT_NE(out.find("Volume id: VARDO_IMAGE"), std::string::npos) << out;
    EXPECT_NE(out.find("Joliet with UCS level"), std::string::npos) << out;
    // With -d isoinfo stops after the descriptors; the Joliet listing is a call of its own.
    ASSERT_EQ(runProgram({"isoinfo", "-l", "-J", "-i", iso.string()}, &out), 0) << out;
    EXPECT_NE(out.find("Directory listing of /sample/"), std::string::npos) << out;
    EXPECT_NE(out.find("readme.txt"), std::string::npos) << out;
    // osirrox extracts the whole ISO into fromiso, where the sample folder should appear as a
    // subfolder.
    ASSERT_EQ(runProgram({"osirrox", "-indev", iso.string(), "-extract", "/", (dir / "fromiso").string()}, &out), 0) << out;
    // The extracted tree is made writable by its owner so it can be removed along with the
    // temporary folder.
    runProgram({"chmod", "-R", "u+w", (dir / "fromiso").string()});
    // A zero exit from diff -r means the extracted tree matches the source in names and contents,
    // the Japanese names included.
    EXPECT_EQ(runProgram({"diff", "-r", source.string(), (dir / "fromiso" / "sample").string()}, &out), 0) << out;

    // The global image as an image job for both recorders.
    ASSERT_EQ(vardo({"job", "new", "image", "-o", (dir / "image.qoj").string(), "--source", gi.string(), "--recorders",
                     "0,1", "--action", "2"},
                    &out),
              0)
        << out;
    ASSERT_EQ(vardo({"run", (dir / "image.qoj").string(), "--time-scale-permille", "0"}, &out), 0) << out;
    // Each recorder's disc, exported as an ISO, must match the track image byte for byte. This
    // relies on both builds having been laid out at the fixed time.
    const auto isoBytes = app::test::readBytes(iso);
    for (const char* disc : {"blank1.disc", "blank2.disc"}) {
        SCOPED_TRACE(disc);
        const auto exported = dir / (std::string(disc) + ".iso");
        // QoHelper exports the disc file's data track to an ISO beside it.
        ASSERT_EQ(runProgram({(bin / "QoHelper").string(), "disc", "export", (dir / disc).string(), "--iso",
                              exported.string()},
                             &out),
                  0)
            << out;
        const auto bytes = app::test::readBytes(exported);
        EXPECT_EQ(bytes.size(), isoBytes.size());
        EXPECT_TRUE(bytes == isoBytes) << "the disc differs from the ISO";
    }
}

// The request's last field is 8 here instead of the 0 used by build. The described image is
// expected to report medium 8 and a DVD tag.
TEST_F(BuildWindow, ADvdJobIsBuiltAsADvd) {
    app::test::ScriptedPrompter prompter;
    const auto gi = dir / "dvd.gi";
    BuildImageDialog d(env(prompter), job(), {app::BuildKind::GlobalImage, 1, gi.string(), 8}, "グローバルイメージの作成");
    d.setTickInterval(20);
    ASSERT_TRUE(d.run());
    EXPECT_EQ(d.builder().masteringFlagsUsed() & 0x8, 0x8) << "a DVD image carries its UDF bridge";
    auto drives = app::makeQoDriveEngine(qo);
    const auto described = app::describeImage(*drives, ctx, gi.string(), {});
    EXPECT_NE(described.text.find("(DVD D1)"), std::string::npos) << described.text;
    EXPECT_EQ(described.facts.medium, 8);
}

TEST_F(BuildWindow, ACancelledBuildLeavesNoFileAndNoHistory) {
    // Big enough that the engine is still at it when the cancel reaches it.
    std::ofstream(source / "big.bin").seekp(96 << 20) << 'x';
    app::test::ScriptedPrompter prompter;
    const app::History before = history;
    std::filesystem::create_directories(dir / "out");
    // A cancelled build makes run return false.
    EXPECT_FALSE(build(app::BuildKind::GlobalImage, dir / "out" / "cancelled.gi", prompter, true));
    // A cancelled build tells the user nothing.
    EXPECT_TRUE(prompter.told.empty()) << prompter.told[0];
    // A cancelled build leaves the history exactly as it was.
    EXPECT_EQ(history, before);
    // A cancelled build leaves neither a partial image in the target folder nor work files in the
    // temporary folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

}  // namespace
}  // namespace vardo::gui
