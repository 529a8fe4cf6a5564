// The audio editor's dialogs driven by their control names: bad values keep them open with
// their message, good ones come back normalised; CD-TEXT rows are edited and stored.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

#include "gui_app.h"
#include "modal_helpers.h"
#include "jobs/audio_dialogs.h"
#include "jobs/cdtext_dialogs.h"

using namespace vardo;
using namespace vardo::gui;

namespace {

using test::app;
using test::keepPicture;
using test::onNextModal;

// Answers the next message box with OK and keeps its text.
void closeNextMessage(QString* text) {
    // A failed ASSERT_TRUE only leaves the lambda, so a widget that is not a message box fails the
    // test without being closed here.
    onNextModal([text](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_TRUE(box);
        *text = box->text();
        box->accept();
    });
}

// Finds a control by object name; a missing one records a failure naming it and returns nullptr.
template <typename T>
T* child(QWidget* parent, const char* name) {
    T* w = parent->findChild<T*>(name);
    EXPECT_TRUE(w) << name;
    return w;
}

TEST(AudioTrackDialog, RefusesBadPregapAndIsrcAndNormalises) {
    app();
    // Opened with pregap 150 and an empty ISRC, as the field check below confirms.
    AudioTrackDialog d(150, "");
    EXPECT_EQ(d.objectName(), "frmAudioOptionTrack");
    keepPicture(&d, "frmAudioOptionTrack.png");
    auto* pregap = child<QLineEdit>(&d, "txtPregap");
    auto* isrc = child<QLineEdit>(&d, "txtISRC");
    EXPECT_EQ(pregap->text(), "150");
    QString message;
    // 4501 and -1 sit just outside the accepted range, whose top value 4500 is accepted further
    // down; the empty text is refused the same way.
    for (const char* bad : {"4501", "-1", ""}) {
        pregap->setText(bad);
        closeNextMessage(&message);
        // Accepting with a bad value shows the message and leaves the dialog's result Rejected
        // instead of closing it.
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Rejected) << bad;
        EXPECT_TRUE(message.startsWith("0 から 4500 までのプリギャップ値")) << bad;
    }
    pregap->setText("4500");
    // A hyphenated code is refused; the lowercase one without hyphens is then taken and handed
    // back uppercased.
    isrc->setText("JP-AB0012345");
    closeNextMessage(&message);
    d.accept();
    EXPECT_TRUE(message.startsWith("有効な ISRC を入力してください。")) << message.toStdString();
    isrc->setText("jpabc0012345");
    // No message is expected now, so no handler is queued.
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.pregap(), 4500);
    EXPECT_EQ(d.isrc(), "JPABC0012345");
}

TEST(AudioOptionsDialog, UpcIsThirteenDigitsOrNone) {
    app();
    app::JobRecord job;
    // Stored method 2 shows as the second item; choosing index 2 below stores 3, so the stored
    // value is the index plus one.
    job.cdWriteMethod = 2;
    AudioOptionsDialog d(job);
    keepPicture(&d, "frmAudioOptions.png");
    auto* method = child<QComboBox>(&d, "cmbWriteMethod");
    EXPECT_EQ(method->count(), 4);
    EXPECT_EQ(method->currentText(), "トラックアットワンス(追記可)");
    auto* upc = child<QLineEdit>(&d, "txtUPC");
    // Twelve digits are refused; the thirteen-digit code afterwards is accepted unchanged.
    upc->setText("400638133393");
    QString message;
    closeNextMessage(&message);
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(message.startsWith("有効な UPC を入力してください。"));
    upc->setText("4006381333931");
    method->setCurrentIndex(2);
    child<QCheckBox>(&d, "chkPostGap")->setChecked(true);
    d.accept();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    d.store(job);
    EXPECT_EQ(job.cdWriteMethod, 3);
    EXPECT_EQ(job.upc, "4006381333931");
    // The checked post-gap box is stored as -1; pre-emphasis, left alone, stays 0.
    EXPECT_EQ(job.checkPostGap, -1);
    EXPECT_EQ(job.preEmphasis, 0);
}

TEST(CdTextDialogs, RowsAreEditedCopiedToAllTracksAndStored) {
    app();
    app::JobRecord job;
    job.trackCount = 2;
    job.tracks[0].source = "/music/First Song.wav";
    job.tracks[1].source = "/music/second.mp3";
    // One disc row keyed DISC followed by one row per track (the second track's key is 02T); the
    // true argument gives the editable form, compared with the false one at the end.
    CdTextShowDialog d(CdTextShowDialog::rowsOf(job), true);
    auto* list = child<QTreeWidget>(&d, "lvwCDText");
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->data(0, Qt::UserRole).toString(), "DISC");
    EXPECT_EQ(list->topLevelItem(2)->data(0, Qt::UserRole).toString(), "02T");

    // Titles come from the source file names without folder or extension.
    d.titlesFromFileNames();
    EXPECT_EQ(list->topLevelItem(1)->text(1), "First Song");
    EXPECT_EQ(list->topLevelItem(2)->text(1), "second");

    // The disc row: title and performer, the performer copied to every track.
    onNextModal([](QWidget* w) {
        // Runs for the edit dialog that editRow opens; ticking chkAllPerformer makes the performer
        // reach the track rows too.
        ASSERT_EQ(w->objectName(), "frmCDTextEdit");
        w->findChild<QLineEdit*>("txtTitle")->setText("Album");
        w->findChild<QLineEdit*>("txtPerformer")->setText("Band");
        w->findChild<QCheckBox*>("chkAllPerformer")->setChecked(true);
        static_cast<QDialog*>(w)->accept();
    });
    d.editRow(0);
    // Column 1 holds the title and column 2 the performer.
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Album");
    EXPECT_EQ(list->topLevelItem(2)->text(2), "Band");
    keepPicture(&d, "frmCDTextShow.png");

    CdTextShowDialog::store(d.rows(), job);
    // Each block is stored as title, performer and an empty third line, each ending in CRLF.
    EXPECT_EQ(job.cdText, "Album\r\nBand\r\n\r\n");
    EXPECT_EQ(job.tracks[1].cdText, "second\r\nBand\r\n\r\n");
    EXPECT_EQ(app::cdTextState(job), app::CdTextState::Complete);

    // With every row cleared, storing leaves the disc block and each track block empty.
    d.clearAll();
    CdTextShowDialog::store(d.rows(), job);
    EXPECT_TRUE(job.cdText.empty());
    EXPECT_TRUE(job.tracks[0].cdText.empty()) << "every block empty: no CD-TEXT at all";

    // Read-only, as the disc explorer shows a disc: no edit buttons.
    CdTextShowDialog shown(CdTextShowDialog::rowsOf(job), false);
    // The false argument gives a view without the edit and cancel buttons.
    EXPECT_FALSE(shown.findChild<QWidget*>("btnEdit"));
    EXPECT_FALSE(shown.findChild<QWidget*>("btnCancel"));
}

}  // namespace
