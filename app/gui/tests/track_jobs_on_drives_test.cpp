// Audio and VideoCD jobs composed in their windows on the program with its engine on the
// drive service's emulated drives, then run from tbJob's Go with write and verify: the
// written discs, exported by the service's tool, read back in cdrdao, cd-info and vcd-info
// as composed. Bad sources are told in the window and nothing of them is added.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <chrono>
#include <thread>

#include "jobs/audio_checks.h"
#include "jobs/audio_job_window.h"
#include "jobs/videocd_checks.h"
#include "jobs/cdtext_dialogs.h"
#include "jobs/video_job_window.h"
#include "job_windows_fixture.h"
#include "modal_helpers.h"
#include "vardo/app/event_log.h"
#include "vardo/app/job_host.h"
#include "vardo/app/track_list.h"

using namespace vardo;

namespace {

using gui::test::onNextModal;

class TrackJobsOnDrives : public app::test::JobOnServiceTest {
protected:
    void SetUp() override {
        JobOnServiceTest::SetUp();
        // The base SetUp may already have skipped this test; returning here keeps the file check
        // below from running after that.
        if (IsSkipped()) return;
        // Both tests need the audio library and the VideoCD template in the built program, so a
        // build without either skips the whole fixture instead of failing.
        if (!built({"libQoWave.so", "Vcd.dta"})) GTEST_SKIP() << bin << " lacks the audio library or the VideoCD template";
    }
    // The program, started on the service; its job windows answer to the scripted prompter.
    gui::test::Fixture& start() {
        // Each test calls this only after newDisc and serve, so the drives exist before the
        // program starts; calling it again replaces the earlier program.
        program = std::make_unique<gui::test::Fixture>(bin);
        EXPECT_EQ(program->program.start("", {}), app::StartOutcome::Running);
        // Temporary files (the disc track read before the write, the VideoCD tracks) stay here.
        program->program.settings().tempFolder = dir.path().string();
        return *program;
    }
    template <typename Window>
    Window* newWindow(app::JobKind kind, QStringList* picked) {
        const int slot = program->jobs.newJob(kind);
        auto* w = qobject_cast<Window*>(program->jobs.window(slot));
        if (!w) return nullptr;
        w->setPrompter(program->prompter);
        gui::TrackWindowHooks hooks;
        // The lambda keeps the pointer, not a copy, so a test can reassign `picked` between btbAdd
        // triggers and each trigger sees the new list.
        hooks.pickFiles = [picked](const QString&, const QString&) { return *picked; };
        w->setHooks(std::move(hooks));
        return w;
    }
    // The drive of the program's list whose name holds `product`.
    int driveNamed(const std::string& product) const {
        const auto& drives = program->program.drives().drives;
        // The first match wins; -1 when no description holds the text.
        for (size_t i = 0; i < drives.size(); ++i)
            if (drives[i].description.find(product) != std::string::npos) return int(i);
        return -1;
    }
    // Recorders and action chosen, then Go; waits for the run's end and gives the log's codes.
    std::vector<int32_t> run(gui::JobWindow& w, std::vector<int> recorders) {
        app::JobRecord& rec = w.record();
        rec.recorderCount = int32_t(recorders.size());
        // The recorders are written straight into the record, so the list must not be longer than
        // rec.recorders can hold.
        for (size_t i = 0; i < recorders.size(); ++i) rec.recorders[i] = recorders[i];
        w.refreshFromDrives();
        auto* action = w.findChild<QComboBox*>("cmbAction");
        action->setCurrentIndex(action->findData(4));  // "作成とベリファイ"
        // The log's size before Go; only entries added after it are returned, so lines logged at
        // startup or by earlier steps do not count.
        const size_t logged = program->program.log().entries().size();
        QTest::mouseClick(w.findChild<QToolButton*>("btbGo"), Qt::LeftButton);
        using Clock = std::chrono::steady_clock;
        bool started = false;
        // Polls for up to 240 seconds, giving Qt 50 ms of events per turn plus a 10 ms sleep, so
        // the job's signals and timers run on this thread.
        for (auto until = Clock::now() + std::chrono::seconds(240); Clock::now() < until;) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            const auto state = app::toolbarStateOf(w.run());
            // started latches once the toolbar leaves Ready; without it the loop would see Ready
            // at once, before the job has begun, and stop.
            started = started || state != app::JobToolbar::Ready;
            if (started && state == app::JobToolbar::Ready) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(started) << "the job never started";
        std::vector<int32_t> codes;
        const auto& entries = program->program.log().entries();
        // Heads are parsed as base-10 numbers; empty heads are skipped, and a head with no leading
        // digits gives 0.
        for (size_t i = logged; i < entries.size(); ++i)
            if (!entries[i].head.empty()) codes.push_back(int32_t(std::strtol(entries[i].head.c_str(), nullptr, 10)));
        return codes;
    }
    // A thin forward for the lambda in the audio test, which captures `this` to reach exportDisc.
    void exportTo(const std::filesystem::path& disc, const char* format, const std::filesystem::path& out) {
        exportDisc(disc, format, out);
    }
    std::unique_ptr<gui::test::Fixture> program;
};

void selectOnly(gui::TrackJobWindow& w, int row) { w.selectTrack(row); }

// frmAudioOptionTrack for the selected tracks.
void setPregapAndIsrc(gui::AudioJobWindow& w, int row, const char* pregap, const char* isrc) {
    selectOnly(w, row);
    onNextModal([pregap, isrc](QWidget* d) {
        d->findChild<QLineEdit*>("txtPregap")->setText(pregap);
        d->findChild<QLineEdit*>("txtISRC")->setText(isrc);
        d->findChild<QPushButton*>("btnOK")->click();
    });
    w.runCommand(gui::EditCommand::Pregap);
}

// One row of frmCDTextShow through frmCDTextEdit.
void editCdTextRow(QWidget* show, int row, const char* title, const char* performer) {
    onNextModal([title, performer](QWidget* edit) {
        edit->findChild<QLineEdit*>("txtTitle")->setText(QString::fromUtf8(title));
        edit->findChild<QLineEdit*>("txtPerformer")->setText(QString::fromUtf8(performer));
        edit->findChild<QPushButton*>("btnOK")->click();
    });
    static_cast<gui::CdTextShowDialog*>(show)->editRow(row);
}

TEST_F(TrackJobsOnDrives, AudioJobComposedInItsWindowIsWrittenAndVerifiedOnTwoClasses) {
    if (IsSkipped()) return;
    for (const char* tool : {"sox", "ffmpeg", "cd-info", "cdrdao"})
        if (!app::test::haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    // A non-empty result fails here and is printed as the reason.
    ASSERT_EQ(app::test::makeComposedSources(dir.path(), bin), "");
    // Bad sources: noise named .mp3, and a WAV whose chunk sizes point past its end.
    std::vector<uint8_t> noise(40000);
    // A fixed, repeatable byte pattern with no audio header, saved under an .mp3 name.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919 >> 3);
    app::test::writeBytes(dir / "damaged.mp3", noise);
    auto wav = app::test::readBytes(dir / "one.wav");
    ASSERT_GT(wav.size(), 44u);
    // The four bytes at offset 16, where a canonical WAV holds its fmt chunk size, become
    // little-endian 0x7FFFFFF0, far past the file's real length.
    for (size_t at : {size_t(16)}) wav[at] = 0xF0, wav[at + 1] = 0xFF, wav[at + 2] = 0xFF, wav[at + 3] = 0x7F;
    app::test::writeBytes(dir / "lying.wav", wav);
    newDisc("a.disc");
    newDisc("b.disc");
    serve(app::test::composedBus(dir.path()));
    auto& f = start();
    QStringList picked;
    auto* w = newWindow<gui::AudioJobWindow>(app::JobKind::Audio, &picked);
    ASSERT_TRUE(w);
    const app::JobRecord& rec = w->record();

    // Both bad files go in one pick: each must be refused with its own question, and no track may
    // be added.
    picked = {QString::fromStdString((dir / "damaged.mp3").string()), QString::fromStdString((dir / "lying.wav").string())};
    w->findChild<QAction*>("btbAdd")->trigger();
    EXPECT_EQ(rec.trackCount, 0) << "nothing of the bad files is added";
    ASSERT_EQ(f.prompter.asked.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(f.prompter.asked[i].rfind("ファイル「" + picked[qsizetype(i)].toStdString() + "」は、適切なオーディオファイルではありません。", 0), 0u)
            << f.prompter.asked[i];

    // Cleared and refilled in place, because the pick hook reads this list through its pointer.
    picked.clear();
    for (const char* n : {"one.wav", "two.mp3", "three.wma"}) picked << QString::fromStdString((dir / n).string());
    w->findChild<QAction*>("btbAdd")->trigger();
    ASSERT_EQ(rec.trackCount, 3);
    // Each source must have been measured when added, giving more than 140 sectors rather than an
    // empty length.
    for (int i = 0; i < 3; ++i) EXPECT_GT(rec.tracks[size_t(i)].lengthSectors, 140) << "track " << i + 1 << " is measured";
    EXPECT_EQ(rec.tracks[1].sourceKind, app::kTrackMp3);
    EXPECT_EQ(rec.tracks[2].sourceKind, app::kTrackWma);

    // The pressed disc's track through the picker over the reader's disc.
    const int reader = driveNamed("9100c");
    ASSERT_GE(reader, 0);
    // Registered before the trigger, because the track picker opens modally and the trigger does
    // not return until the handler closes it. Choosing the reader must list exactly one track.
    onNextModal([reader](QWidget* d) {
        ASSERT_EQ(d->objectName().toStdString(), "frmCDTracks");
        d->findChild<QComboBox*>("cmbDrive")->setCurrentIndex(reader);
        EXPECT_EQ(d->findChild<QTreeWidget*>("lvwTracks")->topLevelItemCount(), 1);
        d->findChild<QPushButton*>("btnOK")->click();
    });
    w->findChild<QAction*>("btbAddTrackFromCD")->trigger();
    ASSERT_EQ(rec.trackCount, 4);
    EXPECT_EQ(rec.tracks[3].sourceKind, app::kTrackFromCd);
    EXPECT_EQ(rec.tracks[3].lengthSectors, 375);
    EXPECT_EQ(rec.tracks[3].source.rfind("トラック01のディスクシリアル:", 0), 0u) << rec.tracks[3].source;

    onNextModal([](QWidget* d) {
        d->findChild<QComboBox*>("cmbWriteMethod")->setCurrentIndex(2);  // disc-at-once: the pregaps are the job's own
        d->findChild<QLineEdit*>("txtUPC")->setText("4006381333931");
        d->findChild<QPushButton*>("btnOK")->click();
    });
    w->findChild<QAction*>("btbOptions")->trigger();
    // Tracks 1 to 3 each get a pregap in sectors and an ISRC, with track 2's ISRC left empty; the
    // fourth track, read from disc, is not edited.
    setPregapAndIsrc(*w, 0, "150", "jpabc0012345");
    setPregapAndIsrc(*w, 1, "75", "");
    setPregapAndIsrc(*w, 2, "225", "USXYZ9900001");
    // Row 0 is the disc and rows 1 to 4 are the tracks; each row's edit dialog is answered inside
    // the show dialog's handler, which presses OK only after all five edits.
    onNextModal([](QWidget* d) {
        editCdTextRow(d, 0, "Album Title", "The Band");
        const char* titles[] = {"First Song", "Second Song", "Third Song", "Fourth Song"};
        for (int i = 0; i < 4; ++i) editCdTextRow(d, i + 1, titles[i], "");
        d->findChild<QPushButton*>("btnOK")->click();
    });
    w->findChild<QAction*>("btbCDText")->trigger();
    // rec.cdText is expected to hold the disc row's title and performer, each followed by CR LF,
    // and then one empty line.
    EXPECT_EQ(rec.cdText, "Album Title\r\nThe Band\r\n\r\n");
    EXPECT_EQ(app::cdTextState(rec), app::CdTextState::Complete);
    gui::test::keepPicture(w, "frmJobAudio.png");

    // Only messages told from here on are compared, and the run must tell exactly the one success
    // message.
    const size_t told = f.prompter.told.size();
    // Two recorders, found by product name, write the same job, so both a.disc and b.disc are
    // checked afterwards.
    const auto codes = run(*w, {driveNamed("PX-W8432T"), driveNamed("MP8040A")});
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 109), 1) << "the disc is logged as made";
    EXPECT_EQ(std::vector<std::string>(f.prompter.told.begin() + long(told), f.prompter.told.end()),
              std::vector<std::string>{"オーディオCDジョブ 正常に終了しました."});
    for (const char* disc : {"a", "b"})
        app::test::expectComposedDisc(dir.path(), disc, [this](const auto& d, const char* fmt, const auto& o) { exportTo(d, fmt, o); });
}

TEST_F(TrackJobsOnDrives, VideoCdComposedInItsWindowReadsBackAsTheStreams) {
    if (IsSkipped()) return;
    for (const char* tool : {"ffmpeg", "vcd-info", "vcdxrip"})
        if (!app::test::haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    ASSERT_EQ(app::test::makeVideoCdStreams(dir.path(), 1), "");
    QStringList picked;
    // 8000 bytes of the letter n: a text file with a .mpg name, placed second among the picks.
    app::test::writeBytes(dir / "notes.mpg", std::vector<uint8_t>(8000, 'n'));
    newDisc("blank.disc");
    // One SCSI recorder over blank.disc is the only device, so drive index 0 below is that drive.
    serve("[adapter 1]\nbus = scsi\n" +
          app::test::busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank.disc").string()));
    auto& f = start();
    auto* w = newWindow<gui::VideoJobWindow>(app::JobKind::VideoCd, &picked);
    ASSERT_TRUE(w);
    const app::JobRecord& rec = w->record();
    for (const char* n : {"a.mpg", "notes.mpg", "b.mpg", "c.mpg"}) picked << QString::fromStdString((dir / n).string());
    w->findChild<QAction*>("btbAdd")->trigger();
    ASSERT_EQ(rec.trackCount, 3) << "the text file is skipped";
    ASSERT_EQ(f.prompter.asked.size(), 1u);
    // find rather than a prefix match: only the file name and the refusal text after it must
    // appear.
    EXPECT_NE(f.prompter.asked[0].find("notes.mpg」は適切なVideoCD形式でないため"), std::string::npos) << f.prompter.asked[0];
    gui::test::keepPicture(w, "frmJobVideo.png");

    const size_t told = f.prompter.told.size();
    const auto codes = run(*w, {0});
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 109), 1) << "the disc is logged as made";
    EXPECT_EQ(std::vector<std::string>(f.prompter.told.begin() + long(told), f.prompter.told.end()),
              std::vector<std::string>{"VideoCDジョブ 正常に終了しました."});

    // The written disc is exported as a cue sheet, which expectVideoCdDisc reads back against the
    // streams.
    const auto cue = dir / "written.cue";
    exportDisc(dir / "blank.disc", "--cue", cue);
    app::test::expectVideoCdDisc(dir.path(), cue);
}

}  // namespace
