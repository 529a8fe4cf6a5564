// frmJobAudio and frmJobVideo offscreen, driven by their control names: the timeline of
// lvwAList in each write method, the mixed-mode rules, the editing commands and their
// states while a job runs, the track dialogs, the hidden speed list, and the VideoCD list's
// 32-track limit and MPEG check.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

#include "jobs/audio_job_window.h"
#include "jobs/capacity_bar.h"
#include "jobs/cdtext_dialogs.h"
#include "jobs/track_list_model.h"
#include "jobs/video_job_window.h"
#include "job_windows_fixture.h"
#include "modal_helpers.h"
#include "service_bus.h"
#include "vardo/app/track_list.h"

using namespace vardo;

namespace {

using gui::test::Fixture;
using gui::test::onNextModal;

// The audio library's probe as the tests script it: ".wav" files are CD audio of 10 s,
// anything else is not audio.
int32_t tenSecondWavs(const char* path, int32_t* kind, int32_t* valid, int32_t* channels, int32_t* rate, int32_t* sectors) {
    // Only the extension decides. The files the tests add are empty, yet every ".wav" passes as
    // 750 sectors, which is 10 s at 75 sectors a second.
    const bool wav = std::string_view(path).ends_with(".wav");
    *kind = wav ? 4 : 2;
    *valid = wav ? 1 : 0;
    *channels = 2;
    *rate = 44100;
    *sectors = wav ? 750 : 0;
    // Returns the same kind it wrote through `kind`.
    return *kind;
}

// An audio or VideoCD job's window with its pickers answered by the test.
template <typename Window>
struct TrackWindow {
    Fixture f;
    int slot = 0;
    Window* w = nullptr;
    QStringList picked;

    explicit TrackWindow(app::JobKind kind) {
        // The expected cells show sector counts in parentheses and were written with this setting
        // on.
        f.program.settings().sizesInSectors = app::kOn;
        slot = f.jobs.newJob(kind);
        w = qobject_cast<Window*>(f.jobs.window(slot));
        // A window of another type leaves `w` null; each test asserts on `w` before using it.
        if (!w) return;
        gui::TrackWindowHooks hooks;
        // The picker hands back whatever `picked` holds at that moment, which `add` fills just
        // before pressing the button.
        hooks.pickFiles = [this](const QString&, const QString&) { return picked; };
        hooks.audioInfo = tenSecondWavs;
        w->setHooks(std::move(hooks));
        w->setPrompter(f.prompter);
    }
    // Files of the test's folder (made empty when missing), added by the toolbar's add button.
    void add(std::initializer_list<const char*> names) {
        picked.clear();
        for (const char* n : names) {
            const auto path = f.dir.path() / n;
            // Missing files are made empty, since only their names matter to the scripted probe.
            if (!std::filesystem::exists(path)) app::test::writeBytes(path, {});
            picked << QString::fromStdString(path.string());
        }
        // The add goes through the toolbar action, the same path a user's click takes.
        button("btbAdd")->trigger();
    }
    // `template` is needed because `w` depends on the template parameter.
    QAction* button(const char* key) const { return w->template findChild<QAction*>(key); }
    QTreeView* list() const { return w->template findChild<QTreeView*>(); }
    std::string cell(int row, int column) const {
        return list()->model()->index(row, column).data().toString().toStdString();
    }
    std::vector<std::string> column(int c) const {
        std::vector<std::string> out;
        // `r + 1 < rowCount` leaves out the last row, the end row, which is no track.
        for (int r = 0; r + 1 < list()->model()->rowCount(); ++r) out.push_back(cell(r, c));
        return out;
    }
    void select(int row) { w->selectTrack(row); }
    // The text of the capacity bar holds the track count and the total length.
    std::string totals() const { return w->template findChild<gui::CapacityBar*>("pctUsed")->text().toStdString(); }
    std::string path(const char* name) const { return (f.dir.path() / name).string(); }
};

TEST(AudioJobWindow, TimelineFollowsTheWriteMethod) {
    struct Case {
        uint32_t method;
        std::vector<std::string> pregaps, starts;
        const char* totals;
    };
    // For Disc-at-once the starts are 0, 750 and 1500, and the total is 3 × 750 = 2250, shown as
    // 0:30.00.
    const Case cases[] = {
        // Disc-at-once: the pregaps are the tracks' own (0), after the first's 150.
        {3,
         {"0:02.00 (000150)", "0:00.00 (000000)", "0:00.00 (000000)"},
         {"0:00.00 (000000)", "0:10.00 (000750)", "0:20.00 (001500)"},
         "3トラック - 合計の長さ: 0:30.00 (002250)"},
        // Track-at-once: 150 before every track and 2 run-out sectors after all but the last.
        {1,
         {"0:02.00 (000150)", "0:02.00 (000150)", "0:02.00 (000150)"},
         {"0:00.00 (000000)", "0:12.02 (000902)", "0:24.04 (001804)"},
         "3トラック - 合計の長さ: 0:34.04 (002554)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        TrackWindow<gui::AudioJobWindow> t(app::JobKind::Audio);
        ASSERT_TRUE(t.w);
        EXPECT_EQ(t.list()->objectName().toStdString(), "lvwAList");
        EXPECT_TRUE(t.w->findChild<QLabel*>("lblDropHint")->isVisibleTo(t.w)) << "an empty job shows the hint";
        t.f.program.jobs().record(t.slot).cdWriteMethod = c.method;
        // The write method is set before the add, so the timeline is laid out for that method.
        t.add({"a.wav", "b.wav", "c.wav"});
        ASSERT_EQ(t.f.program.jobs().record(t.slot).trackCount, 3);
        EXPECT_EQ(t.column(2), c.pregaps);
        EXPECT_EQ(t.column(3), c.starts);
        // Each track is 750 sectors, 0:10.00, whatever the method.
        EXPECT_EQ(t.column(4), std::vector<std::string>(3, "0:10.00 (000750)"));
        EXPECT_EQ(t.totals(), c.totals);
        EXPECT_FALSE(t.w->findChild<QLabel*>("lblDropHint")->isVisibleTo(t.w));
        EXPECT_EQ(t.cell(0, 0), "01 - " + t.path("a.wav"));
        EXPECT_EQ(t.cell(0, 1), "Wave 44.1 KHz 16 ビットステレオ");
        // The grey end row after the last track.
        const QModelIndex end = t.list()->model()->index(3, 0);
        EXPECT_EQ(end.data().toString().toStdString(), "  <<< >>> ");
        EXPECT_EQ(end.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::gray));
        // The job's title gains " *" once it has changed.
        EXPECT_NE(t.f.title(t.slot).find(" *"), std::string::npos) << "adding marks the job changed";
    }
}

TEST(AudioJobWindow, MixedModeKeepsTheIsoFirstAndItsPregap) {
    TrackWindow<gui::AudioJobWindow> t(app::JobKind::Audio);
    ASSERT_TRUE(t.w);
    // 300 sectors of 2048 bytes, so the length shows as 600KB (000300).
    app::test::writeBytes(t.f.dir.path() / "data.iso", std::vector<uint8_t>(2048 * 300));
    t.f.program.jobs().record(t.slot).cdWriteMethod = 3;
    t.add({"data.iso", "a.wav"});
    const app::JobRecord& rec = t.f.program.jobs().record(t.slot);
    ASSERT_EQ(rec.trackCount, 2);
    EXPECT_EQ(t.cell(0, 1), "ISO イメージファイル");
    EXPECT_EQ(t.cell(0, 4), "600KB (000300)") << "an ISO's length is a size";
    // The ISO's track follows from row 0 being an ISO and from the first told message being
    // kMsgMixedMode.
    EXPECT_EQ(t.cell(1, 2), "0:02.00 (000150)") << "the pregap after a data track is 150 in every method";

    // The WAV may not go above the ISO, by the button or by the "-" key.
    t.select(1);
    QTest::keyClick(t.list(), Qt::Key_Minus);
    // Both attempts to raise the WAV are refused, each with a message, so two messages are told
    // and the ISO stays track 0.
    t.button("btbUp")->trigger();
    EXPECT_EQ(rec.tracks[0].sourceKind, app::kTrackIso);
    ASSERT_EQ(t.f.prompter.told.size(), 2u);
    EXPECT_EQ(t.f.prompter.told[0], app::kMsgMixedMode);
    // A second ISO, or one at the end, is refused the same way and nothing is added.
    t.select(2);
    // Selecting the end row and adding would put a second ISO at the end; it is refused with a
    // third message and the count stays at 2.
    t.add({"data.iso"});
    EXPECT_EQ(rec.trackCount, 2);
    EXPECT_EQ(t.f.prompter.told.size(), 3u);
}

TEST(AudioJobWindow, EditingCommandsAndTheirStates) {
    TrackWindow<gui::AudioJobWindow> t(app::JobKind::Audio);
    ASSERT_TRUE(t.w);
    const app::JobRecord& rec = t.f.program.jobs().record(t.slot);
    t.add({"a.wav", "b.wav", "c.wav"});
    EXPECT_FALSE(t.w->commandEnabled(gui::EditCommand::Delete)) << "nothing selected";
    EXPECT_TRUE(t.w->commandEnabled(gui::EditCommand::DeleteAll));

    // "+" moves the selected track down and keeps it selected; the end row never moves.
    t.select(0);
    // "+" on row 0 turns a, b, c into b, a, c, and the moved track stays selected at row 1.
    QTest::keyClick(t.list(), Qt::Key_Plus);
    EXPECT_EQ(t.column(0), (std::vector<std::string>{"01 - " + t.path("b.wav"), "02 - " + t.path("a.wav"),
                                                     "03 - " + t.path("c.wav")}));
    EXPECT_EQ(t.w->selectedTracks(), std::vector<int32_t>{1});
    t.select(2);
    // Down is disabled on the last track, so a track never goes below the end row.
    EXPECT_FALSE(t.w->commandEnabled(gui::EditCommand::Down)) << "the last track stays above the end row";
    t.select(3);
    // Row 3 is the end row; selecting it selects no track.
    EXPECT_TRUE(t.w->selectedTracks().empty()) << "the end row is no track";

    // Adding with a row selected inserts before it.
    t.select(0);
    // The new track goes in before the selected row 0, giving d, b, a, c.
    t.add({"d.wav"});
    EXPECT_EQ(rec.tracks[0].source, t.path("d.wav"));

    // Pregap and ISRC for two selected tracks through frmAudioOptionTrack.
    t.w->selectTrack(1);
    // Row 2 is added to the selection by the selection model, so rows 1 and 2 are both selected
    // for the dialog.
    t.list()->selectionModel()->select(t.list()->model()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // `onNextModal` is set up before the trigger, because the dialog's loop blocks until the
    // handler clicks OK.
    onNextModal([](QWidget* d) {
        ASSERT_EQ(d->objectName().toStdString(), "frmAudioOptionTrack");
        d->findChild<QLineEdit*>("txtPregap")->setText("75");
        d->findChild<QLineEdit*>("txtISRC")->setText("jpabc0012345");
        d->findChild<QPushButton*>("btnOK")->click();
    });
    t.button("btbPregap")->trigger();
    EXPECT_EQ(rec.tracks[1].pregap, 75u);
    // The ISRC is kept in capitals, and its cell shows it after a space.
    EXPECT_EQ(rec.tracks[2].isrc, "JPABC0012345");
    EXPECT_EQ(t.cell(2, 5), " JPABC0012345");
    EXPECT_EQ(rec.tracks[0].isrc, "") << "unselected tracks keep theirs";

    // Delete selects the row at the last removed place; delete all asks first.
    t.select(1);
    // Deleting row 1 leaves three tracks and selects row 1 again.
    t.button("btbDelete")->trigger();
    EXPECT_EQ(rec.trackCount, 3);
    EXPECT_EQ(t.w->selectedTracks(), std::vector<int32_t>{1});
    t.f.prompter.answers = {app::Answer::No};
    // The question is answered No, so no track is removed.
    t.w->runCommand(gui::EditCommand::DeleteAll);
    EXPECT_EQ(rec.trackCount, 3) << "No keeps the tracks";
    ASSERT_EQ(t.f.prompter.asked.size(), 1u);
    EXPECT_EQ(t.f.prompter.asked[0], "このジョブを消去しますか?");

    // While the job runs nothing edits: commands, toolbar, drops.
    t.w->showToolbarState(app::JobToolbar::Running);
    // Every one of these commands is disabled while the toolbar shows Running.
    for (auto c : {gui::EditCommand::Add, gui::EditCommand::Delete, gui::EditCommand::DeleteAll, gui::EditCommand::Pregap,
                   gui::EditCommand::CDText, gui::EditCommand::Options, gui::EditCommand::Up})
        EXPECT_FALSE(t.w->commandEnabled(c)) << int(c);
    EXPECT_FALSE(t.w->findChild<QToolBar*>("tbEdit")->isEnabled());
    app::test::writeBytes(t.path("e.wav"), {});
    // The lambda sends a drag-enter and then a drop to the list's viewport. An accepted enter
    // means a drop effect is shown.
    auto drop = [&t] {
        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(t.path("e.wav")))});
        const QPoint at = t.list()->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(t.list()->viewport(), &enter);
        QDropEvent event(QPointF(at), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(t.list()->viewport(), &event);
        return enter.isAccepted();
    };
    // While the job runs the enter is refused and the drop adds nothing.
    EXPECT_FALSE(drop()) << "a drag during the run shows no drop effect";
    EXPECT_EQ(rec.trackCount, 3) << "a drop during the run is ignored";
    t.w->showToolbarState(app::JobToolbar::Ready);
    EXPECT_TRUE(drop());
    EXPECT_EQ(rec.trackCount, 4) << "once ready, a drop adds";
    t.f.prompter.answers = {app::Answer::Yes};
    // With Yes every track goes, and the capacity text becomes empty.
    t.w->runCommand(gui::EditCommand::DeleteAll);
    EXPECT_EQ(rec.trackCount, 0);
    EXPECT_EQ(t.totals(), "");
}

TEST(AudioJobWindow, UnusableFilesAreToldAndCancelStopsTheAdd) {
    TrackWindow<gui::AudioJobWindow> t(app::JobKind::Audio);
    ASSERT_TRUE(t.w);
    // One answer per refused file: Ok for "one.mp3" skips it and moves on, and Cancel for
    // "two.ogg" stops the add before "b.wav".
    t.f.prompter.answers = {app::Answer::Ok, app::Answer::Cancel};
    t.add({"one.mp3", "a.wav", "two.ogg", "b.wav"});
    const app::JobRecord& rec = t.f.program.jobs().record(t.slot);
    ASSERT_EQ(rec.trackCount, 1) << "OK skips the file, Cancel ends the add";
    EXPECT_EQ(rec.tracks[0].source, t.path("a.wav"));
    ASSERT_EQ(t.f.prompter.asked.size(), 2u);
    // The question must begin with this text; `rfind` from 0 tests for a prefix.
    EXPECT_EQ(t.f.prompter.asked[0].rfind("ファイル「" + t.path("one.mp3") + "」は、適切なオーディオファイルではありません。", 0), 0u)
        << t.f.prompter.asked[0];
}

TEST(AudioJobWindow, CdTextMissingADiscPerformerAsksBeforeKeeping) {
    TrackWindow<gui::AudioJobWindow> t(app::JobKind::Audio);
    ASSERT_TRUE(t.w);
    t.add({"a.wav"});
    const app::JobRecord& rec = t.f.program.jobs().record(t.slot);
    // The disc's title only: the question comes, No keeps the dialog open, Yes keeps the text.
    t.f.prompter.answers = {app::Answer::No, app::Answer::Yes};
    // The handler opens the editor for row 0, whose own handler sets only the title and confirms.
    onNextModal([&t](QWidget* d) {
        ASSERT_EQ(d->objectName().toStdString(), "frmCDTextShow");
        onNextModal([](QWidget* edit) {
            edit->findChild<QLineEdit*>("txtTitle")->setText("Album");
            edit->findChild<QPushButton*>("btnOK")->click();
        });
        static_cast<gui::CdTextShowDialog*>(d)->editRow(0);
        // First OK: the question about the missing performer comes, No is answered, and the dialog
        // stays open with nothing stored.
        d->findChild<QPushButton*>("btnOK")->click();
        EXPECT_TRUE(d->isVisible()) << "No returns to the dialog";
        EXPECT_TRUE(t.f.program.jobs().record(t.slot).cdText.empty());
        // Second OK: Yes is answered and the text is kept.
        d->findChild<QPushButton*>("btnOK")->click();
    });
    t.button("btbCDText")->trigger();
    EXPECT_EQ(t.f.prompter.asked.size(), 2u);
    // The title with empty fields after it, joined by CR LF.
    EXPECT_EQ(rec.cdText, "Album\r\n\r\n\r\n");
    EXPECT_EQ(app::cdTextState(rec), app::CdTextState::Incomplete) << "kept, though it will not be written";
}

TEST(AudioJobWindow, OptionsAndTheHiddenSpeedList) {
    TrackWindow<gui::AudioJobWindow> t(app::JobKind::Audio);
    ASSERT_TRUE(t.w);
    const app::JobRecord& rec = t.f.program.jobs().record(t.slot);
    onNextModal([](QWidget* d) {
        ASSERT_EQ(d->objectName().toStdString(), "frmAudioOptions");
        // Index 2 of the write-method combo is stored as write method 3.
        d->findChild<QComboBox*>("cmbWriteMethod")->setCurrentIndex(2);
        d->findChild<QLineEdit*>("txtUPC")->setText("4006381333931");
        d->findChild<QPushButton*>("btnOK")->click();
    });
    t.button("btbOptions")->trigger();
    EXPECT_EQ(rec.cdWriteMethod, 3u);
    EXPECT_EQ(rec.upc, "4006381333931");

    auto* speed = t.w->findChild<QComboBox*>("cmbSpeed");
    auto* label = t.w->findChild<QLabel*>("lblSpeed");
    ASSERT_TRUE(speed && label);
    // A double-click with Shift alone leaves the list at one entry.
    QTest::mouseDClick(label, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(speed->count(), 1) << "Shift alone shows nothing new";
    // Shift and Ctrl together fill the list with speeds from 16x down to 1x.
    QTest::mouseDClick(label, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
    QStringList shown;
    for (int i = 0; i < speed->count(); ++i) shown << speed->itemText(i);
    EXPECT_EQ(shown.join(",").toStdString(), "16x,14x,12x,10x,8x,6x,4x,2x,1x");
    EXPECT_EQ(speed->currentIndex(), 0);
    // The first entry, 16x, is selected and stored as speed 16.
    EXPECT_EQ(rec.writeSpeed, 16u);
}

TEST(VideoJobWindow, ThirtyTwoTracksAtMostAndOnlyVideoCdStreams) {
    // ffmpeg makes a real VideoCD stream for the test, so the test is skipped without it.
    if (!app::test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    TrackWindow<gui::VideoJobWindow> t(app::JobKind::VideoCd);
    ASSERT_TRUE(t.w);
    EXPECT_EQ(t.list()->objectName().toStdString(), "lvwVList");
    std::string out;
    ASSERT_EQ(app::test::runProgram({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=duration=1:size=352x240", "-f", "lavfi", "-i", "sine=duration=1", "-target",
                                     "ntsc-vcd", t.path("clip.mpg")},
                                    &out),
              0)
        << out;
    // A file named ".mpg" that holds no MPEG data, to be refused by the check.
    app::test::writeBytes(t.path("text.mpg"), std::vector<uint8_t>(5000, 'x'));

    // The invalid file is asked about and skipped, and the clip is added, so the job has one
    // track.
    t.add({"text.mpg", "clip.mpg"});
    app::JobRecord& rec = t.f.program.jobs().record(t.slot);
    ASSERT_EQ(rec.trackCount, 1);
    ASSERT_EQ(t.f.prompter.asked.size(), 1u);
    EXPECT_EQ(t.f.prompter.asked[0].rfind("ファイル「" + t.path("text.mpg") + "」は適切なVideoCD形式でないため", 0), 0u);
    EXPECT_EQ(t.cell(0, 1), "VideoCDトラック");
    EXPECT_GT(rec.tracks[0].lengthSectors, 0);
    EXPECT_EQ(t.cell(0, 2).rfind("0:01", 0), 0u) << t.cell(0, 2);
    EXPECT_NE(t.cell(0, 3).find("KB"), std::string::npos) << t.cell(0, 3);
    EXPECT_NE(t.totals().find("1トラック - 合計の長さ: "), std::string::npos);

    // 31 tracks and three more: one is added, then the limit is told.
    for (int i = 1; i < 31; ++i) rec.tracks[size_t(i)] = rec.tracks[0];
    // Copies of the first track fill slots 1 to 30 directly in the record, bringing the job to 31
    // tracks without adding files one by one.
    rec.trackCount = 31;
    // Of three clips only one fits, making 32; the limit is told once and the rest are not added.
    t.add({"clip.mpg", "clip.mpg", "clip.mpg"});
    EXPECT_EQ(rec.trackCount, 32);
    ASSERT_EQ(t.f.prompter.told.size(), 1u);
    EXPECT_EQ(t.f.prompter.told[0], "VideoCDで使用可能なトラックの最大数は32です。これ以上トラックを追加することはできません。");
    // The last track moves up; the end row stays last.
    t.select(31);
    // Row 31 is the last track; moving it up selects row 30, and row 32 is still the end row.
    t.button("btbUp")->trigger();
    EXPECT_EQ(t.w->selectedTracks(), std::vector<int32_t>{30});
    EXPECT_EQ(t.cell(32, 0), "  <<< >>> ");
}

}  // namespace
