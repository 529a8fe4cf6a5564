// The disc tool windows offscreen: the disc picture against a reference rendering, the
// confirmation countdown, and the disc explorer on the drive service's pressed CD-Extra with
// its layout printed to PDF and read back by pdftotext.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>

#include "gui_app.h"
#include "service_bus.h"
#include "tools/disc_explorer_window.h"
#include "tools/disc_picture.h"
#include "tools/show_speed_dialog.h"
#include "tools/tool_commands.h"
#include "vardo/app/erase_session.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/settings.h"
#include "vardo/app/startup.h"

namespace vardo::gui {
namespace {

namespace fs = std::filesystem;

// Keeps the test images and PDFs in an artefacts folder beside the build output, creating it when
// needed, so they survive the test run.
fs::path artefacts() {
    const fs::path dir = fs::path(VARDO_BIN_DIR).parent_path() / "artefacts";
    fs::create_directories(dir);
    return dir;
}

// Draws the disc picture into a fixed 240 by 200 image; the reference rendering and the pixel
// checks assume this size.
QImage discImage(int32_t medium, int32_t speed, int64_t written) {
    QImage image(240, 200, QImage::Format_RGB32);
    QPainter p(&image);
    drawDiscPicture(p, image.rect(), medium, speed, written);
    return image;
}

// Pixels that differ by more than a little in any channel.
double differingShare(const QImage& a, const QImage& b) {
    // Images of different sizes count as differing everywhere.
    if (a.size() != b.size()) return 1.0;
    int64_t differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // A pixel counts as different when any channel is off by more than 24, which tolerates
            // small rendering differences between font and antialiasing setups.
            if (std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24 || std::abs(qBlue(p) - qBlue(q)) > 24) ++differ;
        }
    return double(differ) / double(a.width() * a.height());
}

TEST(DiscPicture, AudioAndDataCdMatchesItsReferenceRendering) {
    test::app();
    // A CD-R holding an audio session and a data session: 180000 of 360000 sectors written.
    const QImage image = discImage(5, 0, 180000);
    ASSERT_TRUE(image.save(QString::fromStdString((artefacts() / "disc_picture_cdr.png").string())));
    const QImage reference(QString(VARDO_SOURCE_DIR) + "/app/gui/tests/reference/disc_picture_cdr.png");
    ASSERT_FALSE(reference.isNull()) << "reference rendering missing";
    // Both images are converted to one format so that pixel() compares like with like; fewer than
    // 2% of pixels may differ.
    EXPECT_LT(differingShare(image.convertToFormat(QImage::Format_RGB32), reference.convertToFormat(QImage::Format_RGB32)), 0.02);
    // The colours where they belong: the written ring, the unwritten edge, the hole.
    const QPoint c(120, 100);
    // 60 pixels right of the centre lies in the written part of the disc, and 86 pixels down lies
    // in the unwritten outer part.
    EXPECT_EQ(image.pixelColor(c + QPoint(60, 0)), QColor(255, 192, 128)) << "written ring";
    EXPECT_EQ(image.pixelColor(c + QPoint(0, 86)), QColor(255, 255, 192)) << "unwritten disc";
    // Medium 6 at speed 4 must change more than 10% of the picture, so the picture really depends
    // on the medium.
    EXPECT_GT(differingShare(image, discImage(6, 4, 180000)), 0.1) << "another medium draws differently";
}

TEST(ShowSpeed, CountsDownToAcceptUnlessTouched) {
    test::app();
    SpeedConfirmation c;
    c.chosenSpeed = "Max";
    c.usedSpeed = 16;
    c.action = "書き込み";
    c.estimatedSeconds = 125;
    c.medium = 5;
    c.sectors = 100000;
    c.jobTitle = "データCDジョブ1";
    // With 125 estimated seconds the time label reads 2:05, and the button starts its count at 5.
    ShowSpeedDialog d(c);
    EXPECT_EQ(d.windowTitle(), "データCDジョブ1 - 確認");
    auto* ok = d.findChild<QPushButton*>("btnOK");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "作成 (5)");
    EXPECT_EQ(d.findChild<QLabel*>("lblTime")->text(), "2:05");
    // Four ticks take the count from 5 to 1; the fifth accepts the dialog.
    for (int i = 0; i < 4; ++i) d.countDown();
    EXPECT_EQ(ok->text(), "作成 (1)");
    d.countDown();
    EXPECT_EQ(d.result(), QDialog::Accepted);

    ShowSpeedDialog touched(c);
    // What a click on the window, a label or the picture does (a synthetic pointer device
    // would outlive the test application at exit).
    touched.stopCountdown();
    // Once stopped, further ticks neither accept nor bring back the count, so the button shows its
    // bare caption.
    for (int i = 0; i < 8; ++i) touched.countDown();
    EXPECT_EQ(touched.findChild<QPushButton*>("btnOK")->text(), "作成");
    EXPECT_NE(touched.result(), QDialog::Accepted);
}

TEST(ToolCommands, EraseAsksFirstAndTuningWaitsForTheJobs) {
    test::app();
    // The bindings are left unloaded; the user declines, so erasing stops before any call into
    // them and reports 0.
    app::QoBindings none;
    std::vector<app::DriveRecord> drives(2);
    app::test::ScriptedPrompter prompter;
    prompter.answers = {app::Answer::No};
    const int selected[] = {0, 1};
    EXPECT_EQ(eraseSelectedDrives(none, drives, selected, 1, prompter, nullptr), 0);
    EXPECT_EQ(prompter.asked, (std::vector<std::string>{app::kMsgEraseAsk}));
    EXPECT_TRUE(prompter.told.empty()) << "declined: no dialog, no message";
    // With true as the first argument, the tuning window is refused and the user is told to stop
    // the jobs first.
    showDriveTuning(true, prompter, nullptr);
    EXPECT_EQ(prompter.told, (std::vector<std::string>{kMsgStopJobsFirst}));
}

class ExplorerWindow : public app::test::ServiceBusTest {
protected:
    void SetUp() override {
        // The case is skipped, not failed, when the helper, the libraries or the external tools
        // are not available.
        if (!built({"QoHelper", "libQo.so", "libQoMas.so", "libQoWave.so"})) GTEST_SKIP() << "libraries missing";
        for (const char* tool : {"sox", "genisoimage", "pdftotext"})
            if (!app::test::haveProgram(tool)) GTEST_SKIP() << tool << " missing";
        // Loads each library into the test process up front with all symbols resolved at once.
        for (const char* lib : {"libQo.so", "libQoMas.so", "libQoWave.so"}) ::dlopen((bin / lib).c_str(), RTLD_NOW);
    }
    void TearDown() override {
        // The engine is ended before the base TearDown runs, while the service it talks to still
        // exists.
        if (engine) engine->end();
        app::test::ServiceBusTest::TearDown();
    }
    app::QoBindings qo;
    std::unique_ptr<app::DriveEngine> engine;
};

TEST_F(ExplorerWindow, ListsTheCdExtraAndPrintsItsLayout) {
    test::app();
    const std::string d = dir.path().string();
    std::string out;
    // Makes a data tree with one file, a 2 second 440 Hz stereo WAV and an ISO image with volume
    // label EXTRA.
    ASSERT_EQ(app::test::runProgram({"sh", "-c", "cd '" + d + "' && mkdir -p tree && echo hello > tree/readme.txt"
                                     " && sox -n -r 44100 -c 2 -b 16 a.wav synth 2 sine 440"
                                     " && genisoimage -quiet -J -r -V EXTRA -o extra.iso tree"},
                                    &out),
              0)
        << out;
    // The cue sheet puts the audio track in session 1 and the data track in session 2, which is
    // what makes the disc a CD-Extra.
    std::ofstream(dir / "extra.cue") << "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                        "REM SESSION 02\nFILE \"extra.iso\" BINARY\n  TRACK 02 MODE1/2048\n    INDEX 01 00:00:00\n";
    ASSERT_EQ(app::test::runProgram({(bin / "QoHelper").string(), "disc", "press", (dir / "extra.cue").string(), "-o",
                                     (dir / "extra.disc").string()},
                                    &out),
              0)
        << out;
    // Configures the service with one ATAPI CD writer holding the pressed disc.
    serve("[adapter 0]\nbus = atapi\n[device 0 0]\nvendor = HP\nproduct = CD-Writer+ 9100c\nrevision = 1.0a\ntype = optical\n"
          "reads = cd\nwrites = cd\nspin-up = 0\nmedium = " + (dir / "extra.disc").string() + "\n");
    std::string error;
    ASSERT_TRUE(qo.load(bin, &error)) << error;
    engine = app::makeQoDriveEngine(qo);
    app::test::ScriptedPrompter prompter;
    app::BringUpOptions options;
    options.diagnosticStart = true;
    auto state = app::bringUpEngine(*engine, options, prompter, app::BringUpUi{[](std::string_view) {}, {}, {}});
    ASSERT_TRUE(state);
    // Only the drive list from start-up is needed, so the main context is freed at once.
    engine->freeContext(state->mainContext);
    auto drives = state->drives.drives;
    ASSERT_EQ(drives.size(), 1u);
    app::Settings settings = app::defaultSettings();
    // With sector counts off, sizes show as times, which is why the 2 second audio track appears
    // as 0:02 in the printed layout.
    settings.sizesInSectors = app::kOff;
    {
        DiscExplorerWindow w(qo, drives[0], settings, prompter, "VardoCD");
        w.resize(640, 560);
        w.ensurePolished();
        w.showPane(DiscExplorerWindow::Pane::TrackImage);
        // The open window marks the drive as in use with the value 3; the check after the block
        // shows the mark is cleared when the window is destroyed.
        EXPECT_EQ(drives[0].usage, 3);
        // One watch tick reads the disc and fills the tree.
        w.watchTick();
        auto* list = w.findChild<QTreeWidget*>("lvwDisc");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 1);
        QTreeWidgetItem* disc = list->topLevelItem(0);
        EXPECT_TRUE(disc->text(0).startsWith("CD-Extra")) << disc->text(0).toStdString();
        ASSERT_EQ(disc->childCount(), 2) << "two sessions";
        // The session caption ends in three spaces, and the test compares the full text.
        EXPECT_EQ(disc->child(0)->text(0), "セッション1   ");
        ASSERT_EQ(disc->child(1)->childCount(), 1);
        QTreeWidgetItem* data = disc->child(1)->child(0);
        EXPECT_TRUE(data->text(0).contains("EXTRA")) << data->text(0).toStdString();
        ASSERT_EQ(data->childCount(), 1);
        EXPECT_EQ(data->child(0)->text(0), "readme.txt");
        QApplication::processEvents();
        const QPixmap shot = w.grab();
        shot.save(QString::fromStdString((artefacts() / "disc_explorer.png").string()));

        // Selecting the audio and the data track together refuses the extraction.
        disc->child(0)->child(0)->setSelected(true);
        data->setSelected(true);
        w.findChild<QComboBox*>("cmbFile")->setEditText(QString::fromStdString((dir / "song.wav").string()));
        w.convertTracks();
        ASSERT_EQ(prompter.told.size(), 1u);
        EXPECT_EQ(prompter.told[0], app::kMsgPickTracks);
        // The refusal comes before any file is written.
        EXPECT_FALSE(fs::exists(dir / "song.wav"));

        const fs::path pdf = artefacts() / "disc_layout.pdf";
        ASSERT_TRUE(w.printLayoutTo(QString::fromStdString(pdf.string())));
        std::string text;
        ASSERT_EQ(app::test::runProgram({"pdftotext", "-layout", pdf.string(), "-"}, &text), 0) << text;
        // Each expected text must appear somewhere in pdftotext's layout output: the title passed
        // to the window, the heading, the drive line and the track lines.
        for (const char* expected : {"VardoCD", "ディスク情報をプリントアウトします", "ドライブ: CD-RW - HP CD-Writer+ 9100c 1.0a",
                                     "CD-Extra", "セッション1", "01 - オーディオトラック", "0:02", "02 - データトラック Mode1 - EXTRA"})
            EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    EXPECT_EQ(drives[0].usage, 0) << "the mark goes with the window";
}

}  // namespace
}  // namespace vardo::gui
